#pragma once
// The engine's data folder ("quaven_data" in the application's support folder) kept in step
// with the engine assets the application ships: files missing from the folder are copied
// back one at a time; when the version marker ".assets_version" does not hold exactly "7",
// every packaged file is written again, files the package no longer holds are removed from
// the folders it writes into, and the marker is written. Folders that hold only sub-folders,
// the single-file folders and the managers' folders (sound fonts, MT-32 ROMs) are never
// cleaned. Blocking file work: run it off the UI thread.

#include <QString>
#include <QStringList>

namespace engineassets {

inline constexpr char kVersion[] = "7";
inline constexpr char kMarker[] = ".assets_version";

// The assets the application ships, under root, as keys "assets/" + their path below root
// (sorted: the package's manifest order).
struct Package {
  QString root;
  QStringList keys;
  static Package at(const QString& root);
  // The folder beside the executable (or the build setting's), as installed.
  static Package installed();
};

struct Result {
  int copied = 0;
  int removed = 0;
  bool forced = false;
};

// Prepares dataDir from the package. The six single files are copied first, in their fixed
// order, when the package holds them (this build ships none: the C64 and sound-chip ROMs may
// not be redistributed); then the trees of uade, sc68 and projectm, whose files named with a
// leading "." are never copied. Throws std::runtime_error when a file cannot be written; a
// stale file that cannot be removed is left.
Result prepareDataDir(const QString& dataDir, const Package& package);

}  // namespace engineassets
