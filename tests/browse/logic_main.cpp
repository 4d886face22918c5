// Search logic tests: an event loop for the coroutines, no widgets.
#include <QCoreApplication>
#include <gtest/gtest.h>

#include "support/test_entries.h"

QUAVEN_TEST_MAIN(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
