// Test entry: a core application for event loops and standard paths in test mode.
#include <QCoreApplication>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include "support/test_entries.h"

QUAVEN_TEST_MAIN(int argc, char** argv) {
  QStandardPaths::setTestModeEnabled(true);
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName("quaven-sync-test");
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
