/*
 * Carries out the settings pages' moves in two ways: some screens are opened directly, the others
 * through ShellHooks slots. A slot that is still empty makes its move do nothing.
 */
#include "shell/settings_router.h"

#include "screens/home_sections_order_screen.h"
#include "settings/engine_formats_screen.h"
#include "settings/settings_page.h"
#include "shell/app_shell.h"
#include "ui/shell_hooks.h"
#include "visualizers/preset_screen.h"

// The hook routes are looked up at each call, so an answer can turn from false to true once the
// slot is filled.
bool SettingsRouter::can(Route route) const {
  switch (route) {
    case Route::Presets:
    case Route::EngineFormats:
    case Route::HomeSectionsOrder:
      return true;
    case Route::Account:
      return bool(ShellHooks::openAccountScreen);
    case Route::Onboarding:
      return bool(ShellHooks::replayOnboarding);
    case Route::ReleaseNotes:
      return bool(ShellHooks::showReleaseNotes);
    case Route::LocalPaths:
      return bool(ShellHooks::openLocalPaths);
    default:
      return false;
  }
}

void SettingsRouter::openPresetTab(QWidget* from, int tab) {
  // The tab is captured by value, so the screen can be built without relying on this call's
  // arguments.
  AppShell::pushPage(from, QStringLiteral("presets"), [tab] { return new PresetScreen(tab); });
}

void SettingsRouter::openEngineFormats(QWidget* from) {
  openSettingsPage(from, engineformats::page());
}

// The leading :: picks the free function; without it the method would call itself without end.
void SettingsRouter::openHomeSectionsOrder(QWidget* from) { ::openHomeSectionsOrder(from); }

void SettingsRouter::openAccount(QWidget* context) {
  if (ShellHooks::openAccountScreen) ShellHooks::openAccountScreen(context);
}

void SettingsRouter::replayOnboarding(QWidget* context) {
  if (ShellHooks::replayOnboarding) ShellHooks::replayOnboarding(context);
}

void SettingsRouter::showReleaseNotes(QWidget* context) {
  if (ShellHooks::showReleaseNotes) ShellHooks::showReleaseNotes(context);
}

void SettingsRouter::openLocalPaths(const QStringList& paths) {
  if (ShellHooks::openLocalPaths) ShellHooks::openLocalPaths(paths);
}
