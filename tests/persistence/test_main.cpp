// Test entry: a core application for event loops, settings and standard paths.
#include <QCoreApplication>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include "support/test_entries.h"

QUAVEN_TEST_MAIN(int argc, char** argv) {
  QStandardPaths::setTestModeEnabled(true);
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName("quaven-persistence-test");
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
