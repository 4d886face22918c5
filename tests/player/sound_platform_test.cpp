// Which platform picture stands for a track.
#include "player/sound_platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Each row feeds a backend, path and platform name to platformAssetFor and names only the id of
// the expected picture. The loop adds the folder and the .png, so "c64" is compared as
// "assets/placeholders/c64.png".
TEST(SoundPlatform, PlaceholderChoice) {
  struct Case {
    const char* backend;
    const char* path;
    const char* platformName;
    const char* asset;  // id
  };
  const Case cases[] = {
      {nullptr, nullptr, nullptr, "quaven"},
      // The platform name wins over the file.
      {"libsidplayfp", "song.sid", "Amiga", "amiga"},
      // An extension that two engines read differently.
      {"kss", "song.MUS", nullptr, "msx"},
      {"libsidplayfp", "song.mus", nullptr, "c64"},
      {"openmpt", "song.mus", nullptr, "c64"},
      {nullptr, "Tune.SNDH?download=1", nullptr, "atarist"},
      {nullptr, "https://h.example/x/MDAT.Intro", nullptr, "amiga"},  // prefix naming
      {nullptr, "/music/mod.Tune", nullptr, "amiga"},
      {nullptr, "sid", nullptr, "c64"},  // a bare extension
      {nullptr, "song.", nullptr, "quaven"},
      {nullptr, "a.b/readme", nullptr, "quaven"},  // a dot in a folder is no prefix
      {nullptr, "x.minipsf2", nullptr, "playstation"},
      {nullptr, "x.2sf", nullptr, "nds"},
      {nullptr, nullptr, "Game Boy Advance", "gba"},
      {nullptr, nullptr, "Game Boy Color", "gameboy"},
      {nullptr, nullptr, "Super Famicom", "snes"},
      {nullptr, nullptr, "Sega Genesis", "segagenesis"},
      {nullptr, nullptr, "Sega Mega Drive", "segagenesis"},
      {nullptr, nullptr, "NES", "nes"},
      {nullptr, nullptr, "Famicom Disk System", "nes"},
      {nullptr, nullptr, "PC-98", "pc98"},
      {nullptr, nullptr, "IBM PC", "adlib"},
      {nullptr, nullptr, "ZX Spectrum 128", "zxspectrum"},
      {nullptr, nullptr, "Atari 8bit", "atari8"},
      {nullptr, nullptr, "Commodore 64", "quaven"},  // the keyword is "c64"
      {nullptr, "x.hes", "   ", "pcengine"},         // a blank name falls through
  };
  for (const Case& c : cases) {
    const QString expected = QStringLiteral("assets/placeholders/") + QString::fromLatin1(c.asset) +
                             QStringLiteral(".png");
    // QString::fromLatin1 turns a null pointer into a null QString, so a nullptr in a row reaches
    // the function as an absent value.
    EXPECT_EQ(platformAssetFor(QString::fromLatin1(c.backend), QString::fromLatin1(c.path),
                               QString::fromLatin1(c.platformName)),
              expected)
        << (c.path ? c.path : "-") << " / " << (c.platformName ? c.platformName : "-");
  }
}

TEST(SoundPlatform, EveryPictureIsCompiledInAndSquare) {
  for (const SoundPlatform p : allSoundPlatforms()) {
    // QImage::fromData gives a null image both for empty bytes and for bytes it cannot decode, so
    // the next check covers a picture that is absent as well as one that is damaged.
    const QImage img = QImage::fromData(placeholderBytes(platformAssetForPlatform(p)));
    // This has to come before the size comparison: a null image is 0 by 0 and would pass as
    // square.
    ASSERT_FALSE(img.isNull()) << platformId(p).toStdString();
    EXPECT_EQ(img.width(), img.height()) << platformId(p).toStdString();
  }
  EXPECT_TRUE(placeholderBytes(QStringLiteral("assets/placeholders/none.png")).isEmpty());
}

TEST(SoundPlatform, PictureFilesAreWrittenOnceEach) {
  QTemporaryDir tmp;
  // The folder does not exist yet, so the first call has to create it as well as fill it.
  const QString folder = tmp.filePath(QStringLiteral("media_art"));
  const PlaceholderFiles first = writePlaceholderFiles(folder);
  EXPECT_TRUE(first.error.isEmpty());
  // The map is keyed by asset path, so two platforms sharing one picture would make it smaller
  // than the platform count.
  ASSERT_EQ(first.byAsset.size(), qsizetype(kSoundPlatformCount));
  const QString c64 = first.byAsset.value(QStringLiteral("assets/placeholders/c64.png"));
  EXPECT_EQ(c64, folder + QStringLiteral("/c64.png"));
  // A file already there is kept as it is.
  QFile mark(c64);
  // WriteOnly truncates, so the picture's bytes are gone and the file holds just the four written
  // below. Closing it flushes them before the size is read.
  ASSERT_TRUE(mark.open(QIODevice::WriteOnly));
  mark.write("kept");
  mark.close();
  EXPECT_TRUE(writePlaceholderFiles(folder).error.isEmpty());
  // Four bytes is the length of "kept"; a second call that rewrote the picture would change the
  // size.
  EXPECT_EQ(QFileInfo(c64).size(), 4);
  // A folder that cannot be made is reported, not hidden.
  QFile blocker(tmp.filePath(QStringLiteral("file")));
  // Opening for writing creates a regular file, and no folder can be made beneath one, so the path
  // below must fail.
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  const PlaceholderFiles failed =
      writePlaceholderFiles(blocker.fileName() + QStringLiteral("/art"));
  EXPECT_FALSE(failed.error.isEmpty());
  EXPECT_TRUE(failed.byAsset.isEmpty());
}

}  // namespace
