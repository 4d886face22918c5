#pragma once
// The sound platform a track was written for, chosen from the catalogue's platform name, the
// engine back-end that plays the file and the file's extension or prefix; each platform has
// a placeholder picture ("assets/placeholders/<id>.png", compiled in as a Qt resource under
// the same path) shown when a track has no artwork. Constant tables, no state; any thread.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringView>
#include <array>

enum class SoundPlatform {
  quaven,  // the application's own picture; also "unknown"
  c64,
  nes,
  snes,
  gameboy,
  gba,
  nds,
  n64,
  amiga,
  atariST,
  atari8,
  msx,
  zxSpectrum,
  amstradCpc,
  pc98,
  x68000,
  fmTowns,
  segaGenesis,
  segaSaturn,
  segaDreamcast,
  pcEngine,
  wonderswan,
  playstation,
  adlib,
  midi,
};

inline constexpr std::size_t kSoundPlatformCount = 25;
// Every value in declaration order.
const std::array<SoundPlatform, kSoundPlatformCount>& allSoundPlatforms();

// The value's name in lower case ("atarist" for atariST).
QString platformId(SoundPlatform p);
// "assets/placeholders/" + id + ".png".
QString platformAssetForPlatform(SoundPlatform p);

SoundPlatform platformForName(QStringView name);  // catalogue platform name
SoundPlatform platformForExt(QStringView ext);    // "sid", ".SID"
SoundPlatform platformForPath(QStringView path);  // file name, path or address
QString platformAssetForPath(QStringView path);
// The platform name wins, then the back-end's reading of the extension, then the path.
QString platformAssetFor(QStringView backend, QStringView path, QStringView platformName);

// The Qt resource path of an asset path (":/" + asset).
QString placeholderResource(const QString& assetPath);
// The bytes of a placeholder picture; empty for an asset that does not exist.
QByteArray placeholderBytes(const QString& assetPath);

// The pictures as files in a folder, for services that take a picture by its file (the
// media session): each written when missing, in the platforms' order. A failure stops the
// writing; the files written so far stay listed. Any thread.
struct PlaceholderFiles {
  QHash<QString, QString> byAsset;  // asset path -> file
  QString error;                    // empty when every picture is there
};
PlaceholderFiles writePlaceholderFiles(const QString& folder);
