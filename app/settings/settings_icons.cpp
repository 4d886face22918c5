/*
 * Draws an icon by its code point in two steps: a path of its own when kDrawn holds one, otherwise
 * the shared set, with the code first translated through kAliases. Both public functions start
 * with the same lookup, and a drawn QIcon is painted by paint itself, so the two give the same
 * shape. A code found in neither table goes to AppIcons unchanged, which is how ordinary shared
 * code points pass through.
 */
#include "settings/settings_icons.h"

#include <QHash>
#include <QPainter>
#include <QPixmap>

#include "ui/app_icons.h"
#include "ui/icon_paths.h"

namespace {

using namespace SettingsIcon;

struct Drawn {
  uint code;
  const char* path;
};

// Own paths for the icons the shared set lacks; aliases for the rest.
constexpr Drawn kDrawn[] = {
    {Tune, "+R4 5 16 2 R4 11 16 2 R4 17 16 2 R7 3 3 6 R14 9 3 6 R9 15 3 6"},
    {Eye, "M12 5C7 5 3 9 2 12c1 3 5 7 10 7s9-4 10-7c-1-3-5-7-10-7z O12 12 3.6 O12 12 1.8"},
    {SettingsIcon::Chip,  // the widget class of that name is in scope too
     "R6 6 12 12 R9 9 6 6 R8 2 2 4 R14 2 2 4 R8 18 2 4 R14 18 2 4 R2 8 4 2 R2 14 4 2 R18 8 4 2 "
     "R18 14 4 2"},
    {Database, "R4 3 16 5 R4 10 16 5 R4 17 16 5"},
    {Upload, "M11 16V7.8L7.4 11.4 6 10l6-6 6 6-1.4 1.4L13 7.8V16z R4 18 16 2"},
    {DownloadBox, "M11 4v8.2L7.4 8.6 6 10l6 6 6-6-1.4-1.4L13 12.2V4z R4 18 16 2"},
    {Storage, "R3 5 18 6 R3 13 18 6 O7 8 1 O7 16 1"},
    {Badge, "R3 5 18 14 O9 11 2.5 R13 9 6 1.6 R13 13 6 1.6 M5 17c0-2 2-3 4-3s4 1 4 3z"},
    {Broom, "+M13 2h2v9h-2z M6 11h12l2 10H4z"},
    {Mail, "R3 5 18 14 M4 6.5 12 12.5l8-6 .9 1.2L12 14.5 3.1 7.7z"},
    {Globe,
     "O12 12 10 O12 12 8.4 M12 3.6c2.6 2.2 3.6 5.2 3.6 8.4s-1 6.2-3.6 8.4c-2.6-2.2-3.6-5.2-3.6-8.4"
     "s1-6.2 3.6-8.4z M12 5.8c-1.6 1.8-2 4-2 6.2s.4 4.4 2 6.2c1.6-1.8 2-4 2-6.2s-.4-4.4-2-6.2z"},
    {Heart,
     "M12 21l-1.5-1.4C5.4 15 2 12 2 8.3 2 5.3 4.4 3 7.4 3c1.7 0 3.4.8 4.6 2.1C13.2 3.8 14.9 3 "
     "16.6 3 19.6 3 22 5.3 22 8.3c0 3.7-3.4 6.7-8.5 11.3z"},
    {Floppy, "M4 3h13l3 3v15H4z R7 3 9 6 R7 13 10 8"},
    {Cartridge, "M5 3h14v13l-2 2v3H7v-3l-2-2z R8 6 8 6"},
    {Box, "+R3 8 18 13 R2 4 20 4"},
    {Window, "R3 4 18 16 R5 8 14 10"},
    {Reorder, "R4 6 16 2 R4 11 16 2 R4 16 16 2"},
    {Palette, "O12 12 9 O7.5 11 1.5 O10 7 1.5 O15 7 1.5 O17 11.5 1.5 O13 16 2.2"},
    {Glass, "O12 12 9 O12 12 7 M8 9c1-1.5 2.4-2.2 4-2.2v1.6c-1.1 0-2 .5-2.7 1.4z"},
    {Layers, "R7 3 14 10 R3 11 14 10"},
    {Hourglass, "M6 2h12v2l-5 8 5 8v2H6v-2l5-8-5-8z"},
    {Sun, "+O12 12 4.5 R11 1 2 3.5 R11 19.5 2 3.5 R1 11 3.5 2 R19.5 11 3.5 2"},
    {Moon,
     "M14 3c-5 0-9 4-9 9s4 9 9 9c2 0 3.8-.6 5.3-1.7C13.6 18.6 11 15.6 11 12s2.6-6.6 8.3-7.3"
     "C17.8 3.6 16 3 14 3z"},
    {Contrast, "O12 12 9 M12 4.6v14.8c-4.1 0-7.4-3.3-7.4-7.4S7.9 4.6 12 4.6z"},
};

struct Alias {
  uint code;
  uint shared;
};
// Each SettingsIcon value needs an entry here or in kDrawn: without one its code, past the Unicode
// range, would reach AppIcons as it stands. Sparkle, for example, is drawn as shared 0xE65F.
constexpr Alias kAliases[] = {
    {Sparkle, 0xE65F}, {Restore, 0xF053},   {Chevron, 0xE15F},   {OpenInNew, 0xE89E},
    {Person, 0xE7FD},  {PlayCircle, 0xE1C4}, {Image, 0xF120},    {Folder, 0xE1CB},
    {MusicNote, 0xE415}, {Grid, 0xE9B0},    {Star, 0xE838},      {Explore, 0xE67C},
    {Delete, 0xE1BB},  {Warning, 0xE238},   {History, 0xE889},   {Groups, 0xF233},
    {Edit, 0xE15B},    {Play, 0xE037},      {Checked, 0xE86C},   {Unchecked, 0xE836},
    {Close, 0xE168},   {Info, 0xE88E},      {Download, 0xEFF2},
};

// Answers null for a code without a path of its own. The table is parsed once, at the first call,
// and never changed afterwards, so the pointers into it stay valid for the rest of the run.
const QPainterPath* ownPath(uint code) {
  static const QHash<uint, QPainterPath> paths = [] {
    QHash<uint, QPainterPath> h;
    for (const Drawn& d : kDrawn) h.insert(d.code, parseIconPath(d.path));
    return h;
  }();
  auto it = paths.constFind(code);
  return it == paths.cend() ? nullptr : &*it;
}

uint sharedCode(uint code) {
  for (const Alias& a : kAliases)
    if (a.code == code) return a.shared;
  return code;
}

}  // namespace

namespace settingsicons {

void paint(QPainter& p, const QRectF& r, uint codePoint, const QColor& color) {
  if (const QPainterPath* path = ownPath(codePoint))
    AppIcons::fillPath(p, r, *path, color);
  else
    AppIcons::paint(p, r, sharedCode(codePoint), color);
}

// Takes the shared set's icon where there is no own path; otherwise the lambda copies the code and
// colour, so that it can paint after this call has returned.
QIcon icon(uint codePoint, const QColor& color, int size) {
  if (!ownPath(codePoint)) return AppIcons::icon(sharedCode(codePoint), color, size);
  return AppIcons::paintedIcon(size, [codePoint, color](QPainter& p, const QRectF& square) {
    paint(p, square, codePoint, color);
  });
}

}  // namespace settingsicons
