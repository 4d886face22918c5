// Search screen tests: one QApplication with the application's theme, settings in memory,
// standard folders in test mode.
#include <QApplication>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include "support/test_entries.h"

#include "persistence/user_settings.h"
#include "ui/app_snack.h"
#include "ui/theme.h"

QUAVEN_TEST_MAIN(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("quaven-browse-test"));
  QStandardPaths::setTestModeEnabled(true);
  Theme::apply(&app, ColorScheme::fromSeed(Theme::seed(), Brightness::Dark));
  UserSettings::initInMemory();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
