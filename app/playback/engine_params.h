#pragma once
// The engine parameter push: every decoder option, preferred plugin, the crossfade and the
// visualizer frame cap copied from the settings into the engine in one fixed pass. Run by
// the shell at start and after every settings change, from the typed settings (their
// ranges and one-time rules included). Stateless; UI thread.

class PlayerEngine;
class UserSettings;

void applyPlaybackLibraryPrefs(PlayerEngine& engine, const UserSettings& settings);
