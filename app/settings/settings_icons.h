#pragma once
// The icons of the settings, storage and about pages that the shared icon set lacks, drawn
// as paths on the 24-unit grid (see ui/icon_paths.h for the path language). Their code
// points lie past the Unicode range, so they never clash with the shared set's; any other
// code point is drawn by AppIcons. GUI thread.

#include <QColor>
#include <QIcon>

class QPainter;

namespace SettingsIcon {
enum : uint {
  Tune = 0x110000, Eye, Chip, Database, Upload, DownloadBox, Storage, Badge, Broom, Mail, Globe,
  Heart, Floppy, Cartridge, Box, Window, Reorder, Palette, Glass, Layers, Hourglass, Sparkle,
  Restore, Chevron, OpenInNew, Person, PlayCircle, Image, Folder, MusicNote, Grid, Star,
  Explore, Delete, Warning, History, Groups, Edit, Play, Checked, Unchecked, Close, Info,
  Download, Sun, Moon, Contrast,
};
}  // namespace SettingsIcon

namespace settingsicons {
QIcon icon(uint codePoint, const QColor& color, int size = 24);
void paint(QPainter& p, const QRectF& r, uint codePoint, const QColor& color);
}  // namespace settingsicons
