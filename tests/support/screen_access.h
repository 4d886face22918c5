#pragma once
// Test programs' way into the memories the player, visualizer and settings screens keep for
// the process (see catalogue_access.h for the pattern).

#include <QString>

#include "player/artwork_palette.h"
#include "player/player_art_tint.h"
#include "settings/about_screen.h"

template <class> struct TestAccess;

template <>
struct TestAccess<ArtworkPalette> {
  static void forgetAll() { ArtworkPalette::forgetAll(); }
};

template <>
struct TestAccess<PlayerArtTint> {
  static void forgetMemos() { PlayerArtTint::forgetMemos(); }
};

template <>
struct TestAccess<aboutlinks::SiteAddress> {
  static void set(const QString& address) { aboutlinks::SiteAddress::set(address); }
};
