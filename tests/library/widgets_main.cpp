// Library screen tests: one QApplication, settings in memory, paths in test mode.
#include <QApplication>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include "support/test_entries.h"

#include "persistence/user_settings.h"

QUAVEN_TEST_MAIN(int argc, char** argv) {
  QStandardPaths::setTestModeEnabled(true);
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("quaven-library-test"));
  UserSettings::initInMemory();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
