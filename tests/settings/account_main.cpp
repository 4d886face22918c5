// Account page tests: one QApplication with the application's theme and standard folders in
// test mode.
#include <QApplication>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include "support/test_entries.h"

#include "ui/theme.h"

QUAVEN_TEST_MAIN(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("quaven-account-screens-test"));
  QStandardPaths::setTestModeEnabled(true);
  Theme::apply(&app, ColorScheme::fromSeed(Theme::seed(), Brightness::Light));
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
