#pragma once
// The artwork reference of the track the player controller holds now, as every player
// surface (the screen, the mini player, the flash) shows it. UI thread.

#include "player/artwork_resolver.h"

class PlayerController;

ArtworkRef currentTrackArtwork(const PlayerController& controller, bool priority);
