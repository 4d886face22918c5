/*
 * Works out which sound platform a track belongs to and supplies that platform's placeholder
 * picture as an asset path, as bytes or as a file on disk. platformAssetFor is the widest lookup:
 * it tries the catalogue name, then the engine's reading of the extension, then the path, moving
 * on when a step finds nothing. Path lookups end in platformForExt, which searches one extension
 * table. platformId turns the result into the id that the asset path is built from, so the enum,
 * kIds and the picture names must stay in step.
 */
#include "player/sound_platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <initializer_list>
#include <string_view>

// The pictures live in this library's resource file; a static archive drops its
// initialiser unless something names it.
static void initPlaceholderResources() { Q_INIT_RESOURCE(placeholders); }

namespace {

using P = SoundPlatform;

struct ExtEntry {
  std::string_view ext;
  P platform;
};

// Searched from the top, so the first match wins. Keys must be lower-case ASCII without a dot,
// because platformForExt strips and lowers its argument before comparing.
constexpr ExtEntry kExtensions[] = {
    {"sid", P::c64},           {"psid", P::c64},
    {"mus", P::c64},           {"nsf", P::nes},
    {"nsfe", P::nes},          {"spc", P::snes},
    {"rsn", P::snes},          {"snsf", P::snes},
    {"minisnsf", P::snes},     {"gbs", P::gameboy},
    {"gsf", P::gba},           {"minigsf", P::gba},
    {"2sf", P::nds},           {"mini2sf", P::nds},
    {"ncsf", P::nds},          {"minincsf", P::nds},
    {"usf", P::n64},           {"miniusf", P::n64},
    {"mod", P::amiga},         {"med", P::amiga},
    {"okt", P::amiga},         {"digi", P::amiga},
    {"dbm", P::amiga},         {"ahx", P::amiga},
    {"thx", P::amiga},         {"hvl", P::amiga},
    {"tfmx", P::amiga},        {"mdat", P::amiga},
    {"cust", P::amiga},        {"hip", P::amiga},
    {"fc", P::amiga},          {"fc13", P::amiga},
    {"fc14", P::amiga},        {"sfx", P::amiga},
    {"aon", P::amiga},         {"dw", P::amiga},
    {"prt", P::amiga},         {"sndh", P::atariST},
    {"sc68", P::atariST},      {"snd", P::atariST},
    {"4v", P::atariST},        {"sap", P::atari8},
    {"kss", P::msx},           {"mgs", P::msx},
    {"bgm", P::msx},           {"mpk", P::msx},
    {"mbm", P::msx},           {"opx", P::msx},
    {"ay", P::zxSpectrum},     {"ym", P::zxSpectrum},
    {"vtx", P::zxSpectrum},    {"pt3", P::zxSpectrum},
    {"pt2", P::zxSpectrum},    {"stc", P::zxSpectrum},
    {"psg", P::zxSpectrum},    {"asc", P::zxSpectrum},
    {"stp", P::zxSpectrum},    {"chp", P::amstradCpc},
    {"cpc", P::amstradCpc},    {"m", P::pc98},
    {"m2", P::pc98},           {"mz", P::pc98},
    {"opi", P::pc98},          {"ovi", P::pc98},
    {"ozi", P::pc98},          {"s98", P::pc98},
    {"mdx", P::x68000},        {"eup", P::fmTowns},
    {"gym", P::segaGenesis},   {"sgc", P::segaGenesis},
    {"ssf", P::segaSaturn},    {"minissf", P::segaSaturn},
    {"dsf", P::segaDreamcast}, {"minidsf", P::segaDreamcast},
    {"hes", P::pcEngine},      {"wsr", P::wonderswan},
    {"psf", P::playstation},   {"minipsf", P::playstation},
    {"psf2", P::playstation},  {"minipsf2", P::playstation},
    {"d00", P::adlib},         {"hsc", P::adlib},
    {"cmf", P::adlib},         {"rol", P::adlib},
    {"a2m", P::adlib},         {"a2t", P::adlib},
    {"dro", P::adlib},         {"adl", P::adlib},
    {"bam", P::adlib},         {"rad", P::adlib},
    {"rix", P::adlib},         {"lds", P::adlib},
    {"laa", P::adlib},         {"imf", P::adlib},
    {"ksm", P::adlib},         {"mid", P::midi},
    {"midi", P::midi},         {"kar", P::midi},
    {"rmi", P::midi},
};

// Extensions whose meaning depends on the engine that plays them.
struct BackendEntry {
  std::string_view ext;
  std::string_view backend;
  P platform;
};
// The back-end is compared exactly, case included. An extension needs an entry here when one of
// its engines disagrees with kExtensions, as kss does for mus.
constexpr BackendEntry kBackends[] = {{"mus", "kss", P::msx}, {"mus", "libsidplayfp", P::c64}};

// One keyword found anywhere in the name is enough. Keywords must hold just a to z and 0 to 9,
// since platformForName removes everything else, spaces included, before the search.
struct NameRule {
  std::initializer_list<std::string_view> keywords;
  P platform;
};
// Order matters: the more specific names come before the ones they contain
// ("gameboyadvance" before "gameboy", "snes" and "genesis" before "nes").
const NameRule kNameRules[] = {
    {{"amiga"}, P::amiga},
    {{"atarist"}, P::atariST},
    {{"atari8bit", "atari5200", "atari7800"}, P::atari8},
    {{"c64"}, P::c64},
    {{"x68000"}, P::x68000},
    {{"pc98", "pc88"}, P::pc98},
    {{"fmtowns"}, P::fmTowns},
    {{"zxspectrum"}, P::zxSpectrum},
    {{"amstradcpc"}, P::amstradCpc},
    {{"msx"}, P::msx},
    {{"gameboyadvance"}, P::gba},
    {{"gameboy"}, P::gameboy},
    {{"nintendo64"}, P::n64},
    {{"nintendods"}, P::nds},
    {{"snes", "superfamicom", "supernintendo"}, P::snes},
    {{"genesis"}, P::segaGenesis},
    {{"nes", "famicom"}, P::nes},
    {{"dreamcast"}, P::segaDreamcast},
    {{"saturn"}, P::segaSaturn},
    {{"megadrive", "mastersystem", "gamegear", "segacd", "sg1000", "sc3000", "32x"},
     P::segaGenesis},
    {{"pcengine", "supergrafx", "turbografx"}, P::pcEngine},
    {{"wonderswan"}, P::wonderswan},
    {{"playstation"}, P::playstation},
    {{"ibmpc"}, P::adlib},
};

// Indexed by the enum's value, so the order must be that of the declaration. An id missing at the
// end would still compile and give an empty string.
constexpr std::string_view kIds[kSoundPlatformCount] = {
    "quaven",   "c64",        "nes",         "snes",       "gameboy",
    "gba",      "nds",        "n64",         "amiga",      "atarist",
    "atari8",   "msx",        "zxspectrum",  "amstradcpc", "pc98",
    "x68000",   "fmtowns",    "segagenesis", "segasaturn", "segadreamcast",
    "pcengine", "wonderswan", "playstation", "adlib",      "midi"};

// Lower-cased ASCII of a short token; false when it holds anything else (no table key does).
bool asciiLower(QStringView s, std::string& out) {
  // On a false return out holds the characters before the rejected one, so callers may use it only
  // after true.
  out.clear();
  out.reserve(std::size_t(s.size()));
  for (const QChar ch : s) {
    const char16_t c = ch.unicode();
    if (c >= 0x80) return false;
    out.push_back(char(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c));
  }
  return true;
}

}  // namespace

// The casts need enum values that run from 0 to kSoundPlatformCount - 1 without gaps. The array is
// filled once, on the first call, and initialisation of a local static is thread-safe.
const std::array<SoundPlatform, kSoundPlatformCount>& allSoundPlatforms() {
  static const std::array<SoundPlatform, kSoundPlatformCount> all = [] {
    std::array<SoundPlatform, kSoundPlatformCount> a{};
    for (std::size_t i = 0; i < kSoundPlatformCount; ++i) a[i] = SoundPlatform(i);
    return a;
  }();
  return all;
}

QString platformId(SoundPlatform p) {
  const std::string_view id = kIds[std::size_t(p)];
  return QString::fromLatin1(id.data(), qsizetype(id.size()));
}

QString platformAssetForPlatform(SoundPlatform p) {
  return QStringLiteral("assets/placeholders/") + platformId(p) + QStringLiteral(".png");
}

// Reduces the name to lower-case letters and digits, then takes the first rule with a keyword
// inside it. Super Famicom becomes superfamicom and hits the snes rule before famicom, further
// down, could make it nes. A name without a known keyword gives quaven.
SoundPlatform platformForName(QStringView name) {
  std::string norm;
  for (const QChar ch : name.trimmed()) {
    const QChar c = ch.toLower();
    if ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
        (c >= QLatin1Char('0') && c <= QLatin1Char('9')))
      norm.push_back(char(c.unicode()));
  }
  if (norm.empty()) return P::quaven;
  for (const NameRule& rule : kNameRules)
    for (const std::string_view kw : rule.keywords)
      if (norm.find(kw) != std::string::npos) return rule.platform;
  return P::quaven;
}

// Drops one leading dot, so .NSF becomes nsf and gives nes. Empty, non-ASCII and unknown
// extensions give quaven.
SoundPlatform platformForExt(QStringView ext) {
  if (ext.startsWith(QLatin1Char('.'))) ext = ext.mid(1);
  std::string key;
  if (ext.isEmpty() || !asciiLower(ext, key)) return P::quaven;
  for (const ExtEntry& e : kExtensions)
    if (e.ext == key) return e.platform;
  return P::quaven;
}

SoundPlatform platformForPath(QStringView path) {
  if (path.isEmpty()) return P::quaven;
  // The query goes first: in tune.spc?v=1.2 the last dot would otherwise be the one inside the
  // query.
  if (const qsizetype q = path.indexOf(QLatin1Char('?')); q >= 0) path = path.left(q);
  const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
  // Without a usable dot the whole text is looked up, so a bare spc gives snes.
  if (dot < 0 || dot == path.size() - 1) return platformForExt(path);
  if (const P p = platformForExt(path.mid(dot + 1)); p != P::quaven) return p;
  // Reached when the extension is unknown. For /music/mdat.Title the name is mdat.Title, its first
  // dot is at 4, and mdat gives amiga. A name that starts with a dot has no prefix and gives
  // quaven.
  const qsizetype slash =
      std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
  const QStringView name = path.mid(slash + 1);
  const qsizetype first = name.indexOf(QLatin1Char('.'));
  if (first > 0) return platformForExt(name.left(first));  // prefix naming: mdat.Title
  return P::quaven;
}

QString platformAssetForPath(QStringView path) {
  return platformAssetForPlatform(platformForPath(path));
}

QString platformAssetFor(QStringView backend, QStringView path, QStringView platformName) {
  if (const P p = platformForName(platformName); p != P::quaven) return platformAssetForPlatform(p);
  if (!backend.isEmpty() && !path.isNull()) {
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    std::string ext;
    if (asciiLower(dot < 0 ? path : path.mid(dot + 1), ext))
      for (const BackendEntry& e : kBackends)
        if (e.ext == ext && backend == QLatin1String(e.backend.data(), qsizetype(e.backend.size())))
          return platformAssetForPlatform(e.platform);
  }
  return platformAssetForPath(path);
}

QString placeholderResource(const QString& assetPath) { return QStringLiteral(":/") + assetPath; }

QByteArray placeholderBytes(const QString& assetPath) {
  // The resource must be registered before the first open. The static does this once, even when
  // several threads arrive together.
  static const bool once = (initPlaceholderResources(), true);
  (void)once;
  QFile f(placeholderResource(assetPath));
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

PlaceholderFiles writePlaceholderFiles(const QString& folder) {
  PlaceholderFiles out;
  if (!QDir().mkpath(folder)) {
    out.error = QStringLiteral("cannot create ") + folder;
    return out;
  }
  for (const SoundPlatform p : allSoundPlatforms()) {
    const QString asset = platformAssetForPlatform(p);
    const QString file = QDir(folder).filePath(QFileInfo(asset).fileName());
    // A file already there is kept without comparing its contents, and is still listed below.
    if (!QFileInfo(file).isFile()) {
      const QByteArray bytes = placeholderBytes(asset);
      // QSaveFile writes to a temporary file and puts it in place on commit, so a failed write
      // leaves no partial picture that the isFile test would accept next time.
      QSaveFile save(file);
      if (bytes.isEmpty() || !save.open(QIODevice::WriteOnly) ||
          save.write(bytes) != bytes.size() || !save.commit()) {
        out.error = QStringLiteral("cannot write ") + file;
        return out;
      }
    }
    out.byAsset.insert(asset, file);
  }
  return out;
}
