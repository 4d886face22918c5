#pragma once
// The projectM preset library's rules about names and places, as plain functions: which pack
// slugs may name a folder, how a catalogue preset's name becomes a file name, where a single
// download lies, the texture key of a texture archive, relative and absolute preset paths,
// where a preset comes from, and the scan of a folder for presets. Any thread.
//
// The library root <pm> is <engine data folder>/projectm:
//   presets/                the presets shipped with the program
//   textures/               the textures shipped with the program
//   user/                   imported presets and images
//   single/<pack>/<path>    presets downloaded one by one ("_" for no pack)
//   packs/<slug>/           installed packs (".installed" stamp, ".packname")
//   packtex/<key>/          texture bundles shared by packs (".installed", ".users")
//   packnames.json          pack slug -> display name

#include <QString>
#include <QStringList>
#include <optional>

struct PresetInfo;

namespace preset_paths {

// A slug names a folder: letters, digits, ".", "_" and "-" only, and not dots alone.
bool isValidSlug(const QString& slug);
// Characters a file name can't hold (/ \ : * ? " < > |) become "_".
QString sanitize(const QString& name);
bool isMilk(const QString& path);  // ends with ".milk", any case
// The SHA-1 of the address's bytes, 40 lowercase hex digits.
QString textureKey(const QString& url);

// Relative to the root when below it, else unchanged; absolute: a relative path joined to
// the root, an absolute one unchanged.
QString relOf(const QString& root, const QString& path);
QString absOf(const QString& root, const QString& rel);

// The path of a catalogue preset's single download, relative to the root: single/<pack
// part>/<its path or name>, with every segment sanitised and ".", ".." and empty segments
// dropped.
QString singleRel(const PresetInfo& preset);

// Where a preset comes from, for the banner: kind "pack", "bundled", "user", "single" or
// empty; label the pack's slug (the caller turns it into a name); folder the pack folder
// it lies in, when any.
struct Origin {
  QString kind;
  std::optional<QString> label;
  std::optional<QString> folder;
  bool operator==(const Origin&) const = default;
};
Origin originOf(const QString& rel);

// Every ".milk" file below dir (links not followed below it), absolute, sorted by code
// unit; empty when dir does not exist.
QStringList scanMilk(const QString& dir);
// Every file below dir whose name ends with ".milk", as scanMilk, with its size.
struct MilkFile {
  QString path;
  qint64 bytes = 0;
};
QList<MilkFile> scanMilkSized(const QString& dir);
bool hasMilk(const QString& dir);

// The title a preset file shows: its last path segment without a final ".milk".
QString presetTitle(const QString& path);

// The presets shipped with the program appear under <root>/presets: a link to the system's
// preset folder, made once. Any thread; failures are logged and leave the folder absent.
void linkBundledPresets(const QString& root);
QString systemPresetsDir();

}  // namespace preset_paths
