// The QApplication must outlive every test and die before Qt's own statics:
// a static instance crashes at exit, so it lives on main's stack.

#include <QApplication>

#include <gtest/gtest.h>

#include "support/test_entries.h"

QUAVEN_TEST_MAIN(int argc, char** argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
