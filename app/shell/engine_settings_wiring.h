#pragma once
// The engine settings in the shell: the player's way to an engine's page, pushed on the
// current tab. GUI thread.

#include <QString>

class FilePicker;

// The engine's page on the current tab, its sound-font and ROM imports through files; nothing
// for an engine without options.
void openEngineSettingsPage(const QString& engineId, FilePicker* files);
