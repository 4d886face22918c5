/*
 * Looks up an engine's page and pushes it on the shell's current tab.
 */
#include "shell/engine_settings_wiring.h"

#include <optional>

#include "settings/engine_pages.h"
#include "settings/settings_page.h"
#include "shell/app_shell.h"

void openEngineSettingsPage(const QString& engineId, const AppContext& ctx) {
  AppShell* shell = AppShell::current();
  auto context = std::make_shared<SettingsContext>();
  // Only the address is stored, so ctx must outlive the context.
  context->app = &ctx;
  const std::optional<SettingsPageSpec> spec = enginepages::pageFor(engineId, context);
  if (!shell || !spec) return;
  // The spec is captured by value, so the factory does not depend on this call's locals.
  shell->pushOnTab(QStringLiteral("engine-settings:") + engineId,
                   [spec]() -> QWidget* { return new SettingsPage(spec->title, spec->rows()); });
}
