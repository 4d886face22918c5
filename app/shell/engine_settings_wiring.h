#pragma once
// The engine settings in the shell: the player's way to an engine's page (pushed on the
// current tab), and the sound-font and MT-32 ROM managers: set up with the data folder
// and the engine before the shell is built, their saved choices applied once the engine has
// started. GUI thread.

#include <QString>
#include <memory>

class QuavenAudio;
struct SettingsContext;

// context: what the engine pages the player opens are given.
void wireEngineSettings(const QString& dataDir, QuavenAudio* engine,
                        std::shared_ptr<const SettingsContext> context);
// Hands the saved sound font and the ROM folder to the engine; the catalogue's default font
// is fetched in the background when none is usable.
void applyEngineManagersAtStart();
