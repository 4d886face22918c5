#include "shell/engine_settings_wiring.h"

#include <QCoro/QCoroTask>
#include <optional>

#include "settings/engine_pages.h"
#include "settings/mt32_rom_manager.h"
#include "settings/settings_page.h"
#include "settings/soundfont_manager.h"
#include "player/player_sheet_hooks.h"
#include "shell/app_shell.h"

namespace {

std::optional<QCoro::Task<void>> gSoundfontStart;

}  // namespace

void wireEngineSettings(const QString& dataDir, QuavenAudio* engine,
                        std::shared_ptr<const SettingsContext> context) {
  SoundfontManager::instance().init(dataDir, engine);
  Mt32RomManager::instance().init(dataDir, engine);
  // The player's tile: the playing engine's page on the current tab; nothing for an engine
  // without options.
  PlayerSheetHooks::openEngineSettings = [context](const QString& engineId) {
    AppShell* shell = AppShell::current();
    const std::optional<SettingsPageSpec> spec = enginepages::pageFor(engineId, context);
    if (!shell || !spec) return;
    shell->pushOnTab(QStringLiteral("engine-settings:") + engineId,
                     [spec]() -> QWidget* { return new SettingsPage(spec->title, spec->rows()); });
  };
}

void applyEngineManagersAtStart() {
  gSoundfontStart.emplace(SoundfontManager::instance().applyStartup());
  Mt32RomManager::instance().applyStartup();
}
