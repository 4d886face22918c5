// Settings tests: one QApplication, paths in test mode (emptied first), settings in memory,
// the library database opened once.
#include <QApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include "l10n/app_localizations.h"
#include "persistence/local_db.h"
#include "persistence/user_settings.h"
#include "ui/app_snack.h"
#include "ui/theme.h"

int main(int argc, char** argv) {
  QStandardPaths::setTestModeEnabled(true);
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("quaven-settings-test"));
  for (auto where : {QStandardPaths::AppDataLocation, QStandardPaths::CacheLocation})
    QDir(QStandardPaths::writableLocation(where)).removeRecursively();
  Theme::apply(&app, ColorScheme::fromSeed(Theme::seed(), Brightness::Dark));
  UserSettings::initInMemory();
  setCurrentAppLocale(AppLocale::fromTag(u"en"));
  if (!QCoro::waitFor(LocalDb::instance()->initialize())) return 1;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
