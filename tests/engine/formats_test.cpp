/*
 * Checks how a file name leads to the decoders that claim it. The extension is cut from the name
 * and lower-cased, then looked up in sets: one per decoder family, and unions built from those
 * families. The tables pin the size of each family and the order of the unions, so a change to an
 * extension list has to be repeated here. The last test covers paths, where the name of a folder
 * decides instead of the extension.
 */
#include "engine/formats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// Dots in folder names do not count, with either kind of slash as separator, so
// "/music/dir.v2/readme" has no extension. A dot at the end gives an empty text, and a name that
// starts with its only dot, like ".mod", is all extension.
TEST(Formats, ExtensionIsTheLowerCasedTextAfterTheLastDotOfTheName) {
  const std::pair<const char*, const char*> cases[] = {
      {"SONG.MOD", "mod"},
      {"/music/a.b/Tune.Xm", "xm"},
      {"/music/dir.v2/readme", ""},
      {"name.", ""},
      {".mod", "mod"},
      {"archive.tar.GZ", "gz"},
      {"C:\\data\\T.S3M", "s3m"},
      {"noext", ""},
      {"", ""},
  };
  for (const auto& [name, ext] : cases)
    EXPECT_EQ(fileExtension(QString::fromUtf8(name)), QString::fromUtf8(ext)) << name;
}

TEST(Formats, MembershipOfFilesInTheUnions) {
  struct Case {
    const char* name;
    bool all, pattern, stream;
  };
  // Extensions may hold digits and punctuation, as in "mod15_st-iv" and "!PM!", and are still
  // matched after lower-casing. One with a letter outside ASCII is simply not found.
  const Case cases[] = {
      {"SONG.MOD", true, true, false},       {"tune.sndh", true, false, false},
      {"track.ape", true, false, true},      {"readme.md", true, false, false},
      {"x.m", true, false, false},           {"song.FLAC", true, false, true},
      {"a.sunvox", true, true, false},       {"a.ttt", true, true, false},
      {"notes.txt", false, false, false},    {"Makefile", false, false, false},
      {"x.mod15_st-iv", true, false, false}, {"y.!PM!", true, false, false},
      {"z.mödule", false, false, false},
  };
  for (const Case& c : cases) {
    const QString name = QString::fromUtf8(c.name);
    EXPECT_EQ(hasExtensionIn(kAllDecoderExts, name), c.all) << c.name;
    EXPECT_EQ(hasExtensionIn(kPatternExts, name), c.pattern) << c.name;
    EXPECT_EQ(hasExtensionIn(kStreamAudioExts, name), c.stream) << c.name;
  }
  EXPECT_TRUE(hasExtensionIn(kOpenMptExts, QStringLiteral("SONG.MOD")));
  EXPECT_TRUE(hasExtensionIn(kHivelySndhExts, QStringLiteral("tune.sndh")));
  EXPECT_TRUE(hasExtensionIn(kPmdExts, QStringLiteral("x.m")));
  EXPECT_TRUE(hasExtensionIn(kUadeExts, QStringLiteral("readme.md")));
  // Membership itself is exact: callers lower-case first.
  EXPECT_FALSE(kOpenMptExts.contains(QStringLiteral("MOD")));
  // The empty text is no member, so files without an extension match nothing.
  EXPECT_FALSE(kAllDecoderExts.contains(QString()));
}

TEST(Formats, FamilySizes) {
  // The families are held by pointer, so the sets themselves are checked and not copies. Their
  // sizes add up to 594.
  const std::pair<const ExtensionSet*, std::size_t> sizes[] = {
      {&kOpenMptExts, 31}, {&kXmpExts, 10},       {&kFurnaceExts, 5},   {&kZxTuneExts, 31},
      {&kUadeExts, 364},   {&kVgmExts, 6},        {&kSidExts, 8},       {&kGmeExts, 9},
      {&kKssExts, 7},      {&kPsfExts, 4},        {&kGsfExts, 3},       {&k2sfExts, 3},
      {&kNcsfExts, 3},     {&kSnsfExts, 3},       {&kApeExts, 1},       {&kV2mExts, 2},
      {&kMidiExts, 4},     {&kAsapExts, 13},      {&kAdplugExts, 48},   {&kHivelySndhExts, 4},
      {&kUsfExts, 2},      {&kWsrExts, 1},        {&kQsfExts, 3},       {&kSsfDsfExts, 6},
      {&kPt3Exts, 1},      {&kOrganyaExts, 1},    {&kPxToneExts, 2},    {&kPmdExts, 3},
      {&kMdxExts, 1},      {&kFmpExts, 3},        {&kEupExts, 1},       {&kSc68Exts, 1},
      {&kSunVoxExts, 1},   {&kTiaTrackerExts, 1}, {&kMiniaudioExts, 8},
  };
  std::size_t i = 0;
  // The table holds no names, so a failure is reported by the position of the family, counted from
  // 0.
  for (const auto& [set, size] : sizes) {
    EXPECT_EQ(set->size(), size) << "family " << i;
    // Every member is listed in lower case, without a dot, and is found.
    for (std::string_view ext : *set) {
      EXPECT_TRUE(set->contains(ext)) << ext;
      EXPECT_TRUE(kAllDecoderExts.contains(ext)) << ext;
      // A string_view need not end in a null character, so its length is passed along.
      EXPECT_EQ(QString::fromLatin1(ext.data(), qsizetype(ext.size())).toLower().toStdString(),
                std::string(ext));
    }
    ++i;
  }
}

TEST(Formats, UnionsKeepTheOrderOfFirstInsertion) {
  const QStringList all = kAllDecoderExts.toStringList();
  // The families add up to 594 entries, so 11 are repeats; that agrees with the eleven shared
  // names checked below.
  ASSERT_EQ(all.size(), 583);
  EXPECT_EQ(all.first(), QStringLiteral("mod"));
  EXPECT_EQ(all.last(), QStringLiteral("aif"));
  // Shared members count once, at the place of their first family.
  for (const char* shared :
       {"emod", "mfp", "ay", "pt3", "str", "ahx", "thx", "hvl", "mus", "kss", "sap"})
    EXPECT_EQ(all.count(QString::fromLatin1(shared)), 1) << shared;
  // The first three families fill places 0 to 45, so "ay" at 46 opens the ZXTune family and keeps
  // that place although another family lists it too.
  EXPECT_EQ(all.indexOf(QStringLiteral("ay")), 31 + 10 + 5);
  EXPECT_LT(all.indexOf(QStringLiteral("str")), all.indexOf(QStringLiteral("sid")));

  const QStringList pattern = kPatternExts.toStringList();
  // 31 + 10 + 5 + 1 + 1 entries. The five at places 41 to 45 count in the total, but their order
  // is not compared.
  ASSERT_EQ(pattern.size(), 48);
  EXPECT_EQ(pattern.mid(0, 31), kOpenMptExts.toStringList());
  EXPECT_EQ(pattern.mid(31, 10), kXmpExts.toStringList());
  EXPECT_EQ(pattern.mid(46), QStringList({QStringLiteral("sunvox"), QStringLiteral("ttt")}));

  EXPECT_EQ(kStreamAudioExts.toStringList(),
            QStringList({"mp3", "ogg", "flac", "wav", "opus", "m4a", "aiff", "aif", "ape"}));
}

// The folder name is matched as a whole part of the path, in any case and with either slash. It
// must have something after it: a bare "instruments" is taken as a file name, and "instruments2"
// is a different folder.
TEST(Formats, CompanionFolders) {
  const std::pair<const char*, bool> cases[] = {
      {"/music/Song/Instruments/piano.smp", true},
      {"C:\\data\\INSTRUMENTS\\x.wav", true},
      {"instruments/x.wav", true},
      {"/music/instruments.mod", false},
      {"instruments", false},
      {"/music/instruments2/x.wav", false},
      {"/music//x.wav", false},
      {"", false},
  };
  for (const auto& [path, expected] : cases)
    EXPECT_EQ(isInCompanionDir(QString::fromUtf8(path)), expected) << path;
}

}  // namespace
