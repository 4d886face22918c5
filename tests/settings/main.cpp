// Settings tests: one QApplication, paths in test mode (emptied first), settings in memory,
// the library database opened once, and the pages' inset and engine managers the
// application's root would make (a case wanting its own makes it).
#include <QApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include "support/test_entries.h"

#include "l10n/app_localizations.h"
#include "persistence/local_db.h"
#include "persistence/user_settings.h"
#include "settings/mt32_rom_manager.h"
#include "settings/settings_context.h"
#include "settings/soundfont_manager.h"
#include "ui/app_snack.h"
#include "ui/theme.h"

QUAVEN_TEST_MAIN(int argc, char** argv) {
  QStandardPaths::setTestModeEnabled(true);
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("quaven-settings-test"));
  for (auto where : {QStandardPaths::AppDataLocation, QStandardPaths::CacheLocation})
    QDir(QStandardPaths::writableLocation(where)).removeRecursively();
  Theme::apply(&app, ColorScheme::fromSeed(Theme::seed(), Brightness::Dark));
  UserSettings::initInMemory();
  setCurrentAppLocale(AppLocale::fromTag(u"en"));
  if (!QCoro::waitFor(LocalDb::instance()->initialize())) return 1;
  SettingsInset inset;
  SoundfontManager soundfonts;
  Mt32RomManager roms;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
