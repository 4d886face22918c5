#pragma once
// The engine parameter push: the decoder options, preferred plugins, crossfade and
// visualizer frame cap copied from the settings into the engine, from the typed settings
// (their ranges and one-time rules included). At start the whole set goes in one fixed
// pass; afterwards each changed settings key sends only what depends on it, so a slider
// dragged on an engine page costs one call per move. UI thread.

#include <QMetaObject>

class PlayerEngine;
class QObject;
class QString;
class UserSettings;

void applyPlaybackLibraryPrefs(PlayerEngine& engine, const UserSettings& settings);

// What the engine takes from one settings key; nothing for a key it does not use.
void applyEngineSetting(PlayerEngine& engine, const UserSettings& settings, const QString& key);

// Sends every changed key of `settings` to `engine` until `context` goes or the connection
// is dropped.
QMetaObject::Connection followEngineSettings(PlayerEngine& engine, UserSettings& settings,
                                             QObject* context);
