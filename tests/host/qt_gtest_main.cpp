// The QApplication must outlive every test and die before Qt's own statics:
// a static instance crashes at exit, so it lives on main's stack.

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
