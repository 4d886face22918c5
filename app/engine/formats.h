#pragma once
// The playable file extensions, one set per decoder family, their unions and
// the companion-folder rule. Members are lower-case extensions without the dot,
// kept in their listed order (a union in order of first insertion). All sets
// are constant-initialised, so they may be used from any thread and from other
// static initialisers.

#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstddef>
#include <span>
#include <string_view>

class ExtensionSet {
public:
  constexpr ExtensionSet(std::span<const std::string_view> ordered,
                         std::span<const std::string_view> sorted)
      : ordered_(ordered), sorted_(sorted) {}

  // Exact membership: pass an already lower-cased extension (fileExtension).
  bool contains(std::string_view ext) const;
  bool contains(QStringView ext) const;
  bool contains(const QString& ext) const { return contains(QStringView(ext)); }

  std::size_t size() const { return ordered_.size(); }
  auto begin() const { return ordered_.begin(); }
  auto end() const { return ordered_.end(); }
  QStringList toStringList() const;

private:
  std::span<const std::string_view> ordered_;
  std::span<const std::string_view> sorted_;
};

// The decoder families, in the order kAllDecoderExts takes them.
extern const ExtensionSet kOpenMptExts;
extern const ExtensionSet kXmpExts;
extern const ExtensionSet kFurnaceExts;
extern const ExtensionSet kZxTuneExts;
extern const ExtensionSet kUadeExts;
extern const ExtensionSet kVgmExts;
extern const ExtensionSet kSidExts;
extern const ExtensionSet kGmeExts;
extern const ExtensionSet kKssExts;
extern const ExtensionSet kPsfExts;
extern const ExtensionSet kGsfExts;
extern const ExtensionSet k2sfExts;
extern const ExtensionSet kNcsfExts;
extern const ExtensionSet kSnsfExts;
extern const ExtensionSet kApeExts;
extern const ExtensionSet kV2mExts;
extern const ExtensionSet kMidiExts;
extern const ExtensionSet kAsapExts;
extern const ExtensionSet kAdplugExts;
extern const ExtensionSet kHivelySndhExts;
extern const ExtensionSet kUsfExts;
extern const ExtensionSet kWsrExts;
extern const ExtensionSet kQsfExts;
extern const ExtensionSet kSsfDsfExts;
extern const ExtensionSet kPt3Exts;
extern const ExtensionSet kOrganyaExts;
extern const ExtensionSet kPxToneExts;
extern const ExtensionSet kPmdExts;
extern const ExtensionSet kMdxExts;
extern const ExtensionSet kFmpExts;
extern const ExtensionSet kEupExts;
extern const ExtensionSet kSc68Exts;
extern const ExtensionSet kSunVoxExts;
extern const ExtensionSet kTiaTrackerExts;
extern const ExtensionSet kMiniaudioExts;

// Every family above, each extension once at the place of its first family.
extern const ExtensionSet kAllDecoderExts;
// The formats that carry pattern data.
extern const ExtensionSet kPatternExts;
// Compressed and PCM audio.
extern const ExtensionSet kStreamAudioExts;
// Folder names that hold a module's companion data rather than music.
extern const ExtensionSet kCompanionDirNames;

// The text after the last "." of the file name (the part after the last "/"
// or "\"), lower-cased; empty when the name has no dot.
QString fileExtension(QStringView fileNameOrPath);
bool hasExtensionIn(const ExtensionSet& set, QStringView fileNameOrPath);

// True when a folder of the path (never the last piece, the file name) is a
// companion folder; "/" and "\" both separate.
bool isInCompanionDir(QStringView path);
