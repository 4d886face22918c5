#include "shell/engine_settings_wiring.h"

#include <QCoro/QCoroTask>
#include <optional>

#include "settings/engine_pages.h"
#include "settings/mt32_rom_manager.h"
#include "settings/settings_page.h"
#include "settings/soundfont_manager.h"
#include "shell/app_shell.h"

namespace {

std::optional<QCoro::Task<void>> gSoundfontStart;

}  // namespace

void wireEngineSettings(const QString& dataDir, QuavenAudio* engine) {
  SoundfontManager::instance().init(dataDir, engine);
  Mt32RomManager::instance().init(dataDir, engine);
}

void openEngineSettingsPage(const QString& engineId, FilePicker* files) {
  AppShell* shell = AppShell::current();
  auto context = std::make_shared<SettingsContext>();
  context->files = files;
  const std::optional<SettingsPageSpec> spec = enginepages::pageFor(engineId, context);
  if (!shell || !spec) return;
  shell->pushOnTab(QStringLiteral("engine-settings:") + engineId,
                   [spec]() -> QWidget* { return new SettingsPage(spec->title, spec->rows()); });
}

void applyEngineManagersAtStart() {
  gSoundfontStart.emplace(SoundfontManager::instance().applyStartup());
  Mt32RomManager::instance().applyStartup();
}
