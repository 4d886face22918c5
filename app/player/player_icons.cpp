/*
 * Paints the player's icons by code point. paint asks ownPath for a shape from the table here;
 * when there is none, aliasOf swaps the number where the application's table uses another, and
 * AppIcons draws it. icon wraps paint in a QIcon, so both ways of drawing give the same shape.
 * Parsed shapes are kept in a static hash.
 */
#include "player/player_icons.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include "ui/app_icons.h"
#include "ui/icon_paths.h"

namespace {

struct Entry {
  uint codePoint;
  const char* path;
};

// Searched from the top up to the first match, so a code point added twice would draw its first
// entry. This table comes before kAliases: a number listed in both is drawn from here.
constexpr Entry kIcons[] = {
    {0xE259, "R6 6 2 12 M9.5 12 18 6v12z"},                                    // previous
    {0xE258, "R16 6 2 12 M6 6l8.5 6L6 18z"},                                   // next
    {0xE4CB, "M8 5v14l11-7z"},                                                 // play
    {0xE040, "M7 7h10v3l4-4-4-4v3H5v6h2z M17 17H7v-3l-4 4 4 4v-3h12v-6h-2z"},  // loop
    {0xE041, "M7 7h10v3l4-4-4-4v3H5v6h2z M17 17H7v-3l-4 4 4 4v-3h12v-6h-2z R11 9.5 2 5"},
    {0xE6C5,
     "M3 9h4l5-5v16l-5-5H3z M15.2 9.6 16.6 8.2 19 10.6l2.4-2.4 1.4 1.4L20.4 12l2.4 2.4-1.4 "
     "1.4L19 13.4l-2.4 2.4-1.4-1.4 2.4-2.4z"},  // sound off
    {0xE6C4,
     "+M3 9h4l5-5v16l-5-5H3z M14 8.5c1.8.6 3 2 3 3.5s-1.2 2.9-3 3.5z M14 4v2.1c3 .9 5 3.2 5 "
     "5.9s-2 5-5 5.9V20c4.1-.9 7-4 7-8s-2.9-7.1-7-8z"},  // sound on
    {0xE2FF,
     "+M12 3C7 3 3 7 3 12v7c0 1.1.9 2 2 2h2v-8H5v-1c0-3.9 3.1-7 7-7s7 3.1 7 7v1h-2v8h2c1.1 0 "
     "2-.9 2-2v-7c0-5-4-9-9-9z"},                                                      // solo
    {0xF48B, "M2 6h14v12H2z M16 10.5 22 7v10l-6-3.5z M3.4 2 2 3.4 20.6 22 22 20.6z"},  // no video
    {0xE2CB, "M5 14H3v7h7v-2H5z M3 10h2V5h5V3H3z M19 19h-5v2h7v-7h-2z M14 3v2h5v5h2V3z"},
    {0xE2CC, "M3 16h5v5h2v-7H3z M8 8H3v2h7V3H8z M14 21h2v-5h5v-2h-7z M16 8V3h-2v7h7V8z"},
    {0xF2A5, "M2 4h20v16H2z R4 6 16 12 R12 11 7 5"},                   // mini window
    {0xE236, "R4 10 2 4 R8 6 2 12 R12 3 2 18 R16 7 2 10 R20 10 2 4"},  // visualizer
    {0xE4F4, "M16 9V4h1V2H7v2h1v5c0 1.7-1.3 3-3 3v2h6v7l1 1 1-1v-7h6v-2c-1.7 0-3-1.3-3-3z"},
    {0xF2D7,
     "M16 9V4h1V2H7v2h1v5c0 1.7-1.3 3-3 3v2h6v7l1 1 1-1v-7h6v-2c-1.7 0-3-1.3-3-3z "
     "M14 4v5c0 1.1.4 2.2 1 3H9c.6-.8 1-1.9 1-3V4z"},  // pin, outlined
    {0xE45B,
     "M21 3h-7v2h3.6L13 9.6 14.4 11 19 6.4V10h2z M3 21h7v-2H6.4l4.6-4.6L9.6 13 5 17.6V14H3z"},
    {0xE376, "M4 6H2v16h16v-2H4z M8 2h14v14H8z M13 13.2 9.8 10l1.4-1.4 1.8 1.8 5.6-5.6 1.4 1.4z"},
    {0xE375, "M4 6H2v16h16v-2H4z M8 2h14v14H8z M14 5h2v3h3v2h-3v3h-2v-3h-3V8h3z"},
    {0xF15F, "M4 6H2v16h16v-2H4z M8 2h14v14H8z R10 4 10 10 M14 5h2v3h3v2h-3v3h-2v-3h-3V8h3z"},
    {0xF231, "R3 5 18 2 R3 9 18 2 R3 13 12 2 R3 17 12 2"},                          // notes
    {0xE4D2, "R3 6 12 2 R3 10 12 2 R3 14 8 2 M17 10h2v4h4v2h-4v4h-2v-4h-4v-2h4z"},  // to playlist
    {0xE683,
     "R3 17 6 2 R13 17 8 2 R9 15 2 6 R3 5 10 2 R17 5 4 2 R13 3 2 6 R3 11 4 2 R11 11 10 2 "
     "R7 9 2 6"},                                        // engine settings
    {0xE1BB, "M6 7h12l-1 14H7z M4 4h16v2H4z R9 2 6 2"},  // delete
};

// Code points drawn by the application's table under another number.
constexpr std::pair<uint, uint> kAliases[] = {
    {0xE3DB, 0xE322},  // chip
    {0xE45C, 0xE89E},  // open externally
    {0xE16A, 0xE168},  // close
    {0xF1F5, 0xE02C},  // production
    {0xE2EE, 0xF233},  // group
    {0xEE67, 0xE019},  // album
    {0xF2DE, 0xE8EF},  // subsongs
    {0xE497, 0xE7FD},  // artist
    {0xE514, 0xF053},  // download again
};

// Returns null for a code point without an entry, which is how paint knows to go to AppIcons. The
// pointer leads into the hash, whose values may move when another shape is inserted, so use it
// before the next call and do not keep it.
const QPainterPath* ownPath(uint cp) {
  // No lock guards the hash, so painting through here belongs on one thread.
  static QHash<uint, QPainterPath> parsed;
  if (auto it = parsed.constFind(cp); it != parsed.cend()) return &*it;
  for (const Entry& e : kIcons)
    if (e.codePoint == cp) return &*parsed.insert(cp, parseIconPath(e.path));
  return nullptr;
}

// One step only: the new number is not looked up again. 0xE3DB becomes 0xE322 and goes to
// AppIcons; a number not listed comes back as it is.
uint aliasOf(uint cp) {
  for (const auto& [from, to] : kAliases)
    if (from == cp) return to;
  return cp;
}

}  // namespace

namespace PlayerIcons {

void paint(QPainter& p, const QRectF& r, uint cp, const QColor& color) {
  const QPainterPath* path = ownPath(cp);
  if (!path) {
    AppIcons::paint(p, r, aliasOf(cp), color);
    return;
  }
  AppIcons::fillPath(p, r, *path, color);
}

QIcon icon(uint cp, const QColor& color, int size) {
  // Both values are captured by copy, so the function stays valid after icon has returned.
  return AppIcons::paintedIcon(
      size, [cp, color](QPainter& p, const QRectF& square) { paint(p, square, cp, color); });
}

}  // namespace PlayerIcons
