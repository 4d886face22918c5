#pragma once
// The engine settings in the shell: the player's way to an engine's page, pushed on the
// current tab. GUI thread.

#include <QString>

struct AppContext;

// The engine's page on the current tab, its sound-font and ROM imports through the context's
// file panels; nothing for an engine without options.
void openEngineSettingsPage(const QString& engineId, const AppContext& ctx);
