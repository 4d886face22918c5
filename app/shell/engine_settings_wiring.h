#pragma once
// The engine settings in the shell: the player's way to an engine's page (pushed on the
// current tab), and the sound-font and MT-32 ROM managers: set up with the data folder
// and the engine before the shell is built, their saved choices applied once the engine has
// started. GUI thread.

#include <QString>

class FilePicker;
class QuavenAudio;

void wireEngineSettings(const QString& dataDir, QuavenAudio* engine);
// The engine's page on the current tab, its sound-font and ROM imports through files; nothing
// for an engine without options.
void openEngineSettingsPage(const QString& engineId, FilePicker* files);
// Hands the saved sound font and the ROM folder to the engine; the catalogue's default font
// is fetched in the background when none is usable.
void applyEngineManagersAtStart();
