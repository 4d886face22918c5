// Archive member extraction: the row's folder is searched first (exact path, name, stem,
// sibling, the one file of the wanted format), then the archive is fetched and unpacked
// under the folder's lock by the engine's extractor in a worker process, and when the
// advertised member is absent the most plausible playable file is chosen by rank and by
// the engine's own verdict.
#include "catalogue/utf8_literal.h"
#include "catalogue/quaven_db.h"

#include "catalogue/off_thread.h"

#include "catalogue/catalogue_timing.h"
#include "engine/quaven_audio.h"

#include <QCoreApplication>
#include <QCoro/QCoroProcess>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <algorithm>
#include <array>
#include <string_view>

using catalogue::L;

namespace {

constexpr qint64 kExtractTimeoutMs = 120'000;
constexpr qint64 kTextStubMaxBytes = 65'536;
constexpr int kEngineVerdicts = 8;

// Chip-music formats: files of many songs that count as playable members.
constexpr std::array<std::string_view, 17> kChipMusicExts = {
    "ay",   "bgm", "gbs",  "hes",  "kss", "mbm", "mgs", "mpk", "nsf",
    "nsfe", "opx", "psid", "rsid", "sap", "sid", "vgm", "vgz"};

// Streamed game-audio containers (sorted for binary search).
constexpr std::array<std::string_view, 705> kStreamedGameAudioExts = {
    "2dx",       "2dx9",       "3do",       "3ds",      "9tav",      "a3c",       "aa3",
    "aac",       "aaf",        "aax",       "abc",      "abk",       "ac3",       "acb",
    "acm",       "acx",        "ad",        "adc",      "adm",       "adm2",      "adp",
    "adpcm",     "adpcmx",     "ads",       "adw",      "adx",       "afc",       "afs2",
    "agsc",      "ahv",        "ahx",       "ai",       "aif",       "aifc",      "aiff",
    "aix",       "akb",        "al",        "al2",      "amb",       "ams",       "amx",
    "an2",       "ao",         "ap",        "apc",      "apm",       "as4",       "asbin",
    "asd",       "asf",        "asr",       "ast",      "at3",       "at9",       "atsl",
    "atsl3",     "atsl4",      "atslx",     "atx",      "aud",       "audio",     "audio_data",
    "audiopkg",  "aus",        "awa",       "awb",      "awc",       "awd",       "awx",
    "b1s",       "baa",        "baf",       "baka",     "bank",      "bao",       "bar",
    "bcstm",     "bcv",        "bcwav",     "bdm",      "bfstm",     "bfwav",     "bg00",
    "bgm",       "bgw",        "bigrp",     "bik",      "bika",      "binka",     "bk2",
    "bkh",       "bkr",        "blk",       "bms",      "bnk",       "bnm",       "bns",
    "bnsf",      "bo2",        "brstm",     "brstmspm", "brwav",     "brwsd",     "bsnd",
    "btsnd",     "bvg",        "bwav",      "bx",       "cads",      "caf",       "cat",
    "cbd2",      "cbx",        "cd",        "cfn",      "chd",       "chk",       "ckb",
    "ckd",       "cks",        "cnk",       "cpk",      "cps",       "crd",       "csa",
    "csb",       "csmp",       "cvs",       "cwav",     "cxb",       "cxk",       "cxs",
    "d2",        "da",         "dax",       "dbm",      "dcs",       "dct",       "ddsp",
    "de2",       "dec",        "dic",       "diva",     "dmsg",      "drm",       "ds2",
    "dsb",       "dsf",        "dsp",       "dspw",     "dtk",       "dty",       "dvi",
    "dyx",       "e4x",        "eam",       "eas",      "eda",       "emff",      "enm",
    "eno",       "ens",        "esf",       "exa",      "ezw",       "fag",       "fda",
    "filp",      "fish",       "flac",      "flx",      "fsb",       "fsv",       "fwav",
    "fwse",      "g1l",        "gbts",      "gca",      "gcm",       "gcub",      "gcw",
    "ged",       "genh",       "gin",       "gmd",      "gms",       "grn",       "gsf",
    "gsp",       "gtd",        "gwb",       "gwm",      "h4m",       "hab",       "hbd",
    "hca",       "hd",         "hd2",       "hd3",      "hdt",       "his",       "hps",
    "hsf",       "hvqm",       "hwas",      "hwb",      "hwd",       "hwx",       "hx2",
    "hx3",       "hxc",        "hxd",       "hxg",      "hxx",       "iab",       "iadp",
    "iap",       "idmsf",      "idsp",      "idvi",     "idwav",     "idxma",     "ifs",
    "ikm",       "ild",        "ilf",       "ilv",      "ima",       "imc",       "imf",
    "imx",       "int",        "is14",      "isb",      "isd",       "ish",       "isws",
    "itl",       "ivag",       "ivaud",     "ivb",      "ivs",       "ixa",       "joe",
    "jstm",      "k2sb",       "ka1a",      "kat",      "kces",      "kcey",      "km9",
    "kma",       "kmx",        "kno",       "kns",      "koe",       "kovs",      "kraw",
    "ktac",      "ktsl2asbin", "ktss",      "kvs",      "kwa",       "l00",       "laac",
    "lac3",      "ladpcm",     "laif",      "laifc",    "laiff",     "lasf",      "lbin",
    "ldat",      "ldt",        "lep",       "lflac",    "lin",       "lm0",       "lm1",
    "lm2",       "lm3",        "lm4",       "lm5",      "lm6",       "lm7",       "lmp2",
    "lmp3",      "lmp4",       "lmpc",      "logg",     "lopus",     "lp",        "lpcm",
    "lpk",       "lps",        "lrmh",      "lse",      "lsf",       "lstm",      "lwav",
    "lwd",       "lwma",       "m4a",       "m4v",      "mab",       "mad",       "mc3",
    "mca",       "mcadpcm",    "mcg",       "mds",      "mdsp",      "med",       "mhk",
    "mi4",       "mib",        "mic",       "mio",      "mjh",       "mogg",      "mon",
    "mov",       "move",       "mp2",       "mp3",      "mp4",       "mpc",       "mpds",
    "mpdsp",     "mpf",        "mps",       "ms",       "msa",       "msb",       "msd",
    "mse",       "msf",        "msh",       "mss",      "msv",       "msvp",      "msx",
    "mta",       "mta2",       "mtaf",      "mtt",      "mul",       "mups",      "mus",
    "musc",      "musx",       "mvb",       "mwa",      "mwv",       "mxst",      "myspd",
    "n64",       "naac",       "ndp",       "nds",      "nfx",       "nlsd",      "no",
    "nop",       "nps",        "npsf",      "nsa",      "nsopus",    "nub",       "nub2",
    "nus3audio", "nus3bank",   "nusnub",    "nwa",      "nwav",      "nxa",       "nxms",
    "nxopus",    "nxse",       "oga",       "ogg",      "ogg_",      "ogl",       "ogs",
    "ogv",       "oma",        "omu",       "oor",      "opu",       "opus",      "opusnx",
    "opusx",     "oto",        "ovb",       "owp",      "p04",       "p08",       "p16",
    "p1d",       "p2a",        "p2bt",      "p3d",      "paf",       "past",      "patch3audio",
    "pcm",       "pdt",        "phd",       "pk",       "pona",      "ps3",       "psb",
    "psf",       "psh",        "psn",       "pth",      "pwb",       "qwv",       "rac",
    "rad",       "rak",        "ras",       "rda",      "res",       "rkv",       "rof",
    "rpgmvo",    "rrds",       "rsd",       "rsf",      "rsm",       "rsnd",      "rsoundast",
    "rsoundsnd", "rsp",        "rstm",      "rvw",      "rvws",      "rwar",      "rwav",
    "rws",       "rwsd",       "rwx",       "rxx",      "s14",       "s3s",       "s3v",
    "sab",       "sad",        "saf",       "sag",      "sam",       "sap",       "sb0",
    "sb1",       "sb2",        "sb3",       "sb4",      "sb5",       "sb6",       "sb7",
    "sbin",      "sbk",        "sbr",       "sbv",      "sc",        "scd",       "sch",
    "sd9",       "sdd",        "sdf",       "sdl",      "sdp",       "sdt",       "sdx",
    "se",        "se3",        "seb",       "sed",      "seg",       "sem",       "sf0",
    "sfa",       "sfl",        "sfs",       "sfx",      "sgb",       "sgd",       "sgt",
    "shaa",      "shsa",       "sig",       "skx",      "slb",       "sli",       "sm0",
    "sm1",       "sm2",        "sm3",       "sm4",      "sm5",       "sm6",       "sm7",
    "smh",       "smk",        "smp",       "smv",      "sn0",       "snb",       "snd",
    "snds",      "sng",        "sngw",      "snr",      "sns",       "snu",       "snz",
    "sod",       "son",        "sounds",    "spc",      "sph",       "spk",       "spm",
    "sps",       "spsd",       "spsis14",   "spsis22",  "spt",       "spw",       "srcd",
    "sre",       "srsa",       "ss2",       "ssd",      "ssf",       "ssm",       "ssp",
    "sspr",      "sss",        "ster",      "sth",      "stm",       "str",       "stream",
    "strm",      "sts",        "sts_cp3",   "stv",      "stx",       "svag",      "svg",
    "svs",       "swag",       "swar",      "swav",     "swd",       "switch",    "switch_audio",
    "sx",        "sxd",        "sxd2",      "sxd3",     "szd",       "szd1",      "szd3",
    "tad",       "tgq",        "tgv",       "thp",      "tmx",       "tra",       "trk",
    "trs",       "tsdse3",     "tsdse4",    "tun",      "txth",      "txtp",      "u0",
    "ue4opus",   "ueba",       "ueopus",    "ulw",      "um3",       "usm",       "utk",
    "uv",        "v0",         "v1",        "va3",      "vab",       "vag",       "vai",
    "vam",       "vas",        "vb",        "vbk",      "vbx",       "vca",       "vcb",
    "vdm",       "vds",        "vgi",       "vgm",      "vgmstream", "vgs",       "vgv",
    "vh",        "vid",        "vig",       "vis",      "vm4",       "vms",       "vmu",
    "voi",       "vp6",        "vpk",       "vs",       "vsf",       "vsv",       "vxn",
    "waa",       "wac",        "wad",       "waf",      "wam",       "was",       "wav",
    "wavc",      "wave",       "wavebatch", "wavm",     "wavx",      "wax",       "way",
    "wb",        "wb2",        "wbd",       "wbk",      "wd",        "wem",       "wic",
    "wiive",     "wip",        "wlv",       "wmw",      "wp2",       "wpd",       "wsd",
    "wsi",       "wst",        "wua",       "wv2",      "wv6",       "wvd",       "wve",
    "wvp",       "wvs",        "wvx",       "wxh",      "wxv",       "x360audio", "xa",
    "xa2",       "xa30",       "xag",       "xai",      "xau",       "xav",       "xb",
    "xbw",       "xen",        "xhd",       "xma",      "xma2",      "xmd",       "xms",
    "xmu",       "xmv",        "xnb",       "xopus",    "xps",       "xse",       "xsew",
    "xsf",       "xsh",        "xss",       "xst",      "xvag",      "xwav",      "xwb",
    "xwc",       "xwm",        "xwma",      "xws",      "xwv",       "ydsp",      "ymf",
    "zic",       "zsd",        "zsm",       "zss",      "zwv",
};

// What an unsupported archive is described by, when it holds nothing else.
const QStringList& nonMusicExts() {
  static const QStringList s{L("txt"), L("diz"), L("nfo"),  L("md"),  L("readme"), L("url"),
                             L("ini"), L("cfg"), L("log"),  L("jpg"), L("jpeg"),   L("png"),
                             L("gif"), L("bmp"), L("webp"), L("pdf"), L("doc")};
  return s;
}

template <std::size_t N>
bool inSorted(const std::array<std::string_view, N>& set, const QString& ext) {
  if (ext.isEmpty() || ext.size() > 24) return false;
  const QByteArray latin = ext.toLatin1();
  return std::binary_search(set.begin(), set.end(),
                            std::string_view(latin.constData(), std::size_t(latin.size())));
}

bool hookSays(const std::function<bool(const QString&)>& f, const QString& ext) {
  return f && f(ext);
}

QString extOf(const QString& name) {
  const int dot = name.lastIndexOf(QLatin1Char('.'));
  return dot < 0 ? QString() : name.mid(dot + 1).toLower();
}

QString prefixOf(const QString& name) {
  const int dot = name.indexOf(QLatin1Char('.'));
  return dot < 0 ? QString() : name.left(dot).toLower();
}

QString stemOf(const QString& name) {
  const int dot = name.lastIndexOf(QLatin1Char('.'));
  return dot <= 0 ? name : name.left(dot);
}

bool reservedName(const QString& name) {
  return name.startsWith(QLatin1String("_tmp_archive")) ||
         name.startsWith(QLatin1String("artwork."));
}

// A folder named "instruments" between dir and the file holds a module's companion data.
bool belowInstruments(const QString& dir, const QString& path) {
  const QString rel = QDir(dir).relativeFilePath(path);
  const QStringList parts = rel.split(QLatin1Char('/'));
  for (qsizetype i = 0; i + 1 < parts.size(); ++i)
    if (parts[i].compare(QLatin1String("instruments"), Qt::CaseInsensitive) == 0) return true;
  return false;
}

// Plain files below dir (links never followed, hidden files left out), in path order.
QStringList listFiles(const QString& dir, bool recursive) {
  QStringList out;
  QDirIterator it(dir, QDir::Files | QDir::NoSymLinks,
                  recursive ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
  while (it.hasNext()) out << it.next();
  std::sort(out.begin(), out.end());
  return out;
}

// The engine's verdict on this thread's binding; a binding or call that fails accepts.
bool engineCanPlay(const QString& path) {
  try {
    return QuavenAudio::instance().canPlay(path);
  } catch (...) {
    return true;
  }
}

QString gExtractorProgram;

}  // namespace

ExtractedFormats& ExtractedFormats::hook() {
  static ExtractedFormats h;
  return h;
}

// ---------------------------------------------------------------- format sets

bool QuavenDb::isExtractedAudioExt(const QString& ext) {
  return inSorted(kChipMusicExts, ext) || inSorted(kStreamedGameAudioExts, ext) ||
         hookSays(ExtractedFormats::hook().isDecoderFormat, ext);
}

int QuavenDb::formatTier(const QString& ext) {
  if (ext.isEmpty()) return -1;
  const ExtractedFormats& f = ExtractedFormats::hook();
  if (hookSays(f.isPatternFormat, ext)) return 0;
  if (hookSays(f.isStreamAudio, ext)) return 2;
  if (hookSays(f.isDecoderFormat, ext)) return 1;
  if (inSorted(kStreamedGameAudioExts, ext)) return 2;
  return -1;
}

// ---------------------------------------------------------------- scans

bool QuavenDb::isTextStub(const QString& path, qint64 size) {
  if (size <= 0 || size > kTextStubMaxBytes) return false;
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return false;
  const QByteArray bytes = f.read(kTextStubMaxBytes + 1);
  qint64 odd = 0;
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == 0) return false;
    if (c != 9 && c != 10 && c != 13 && (c < 32 || c > 126)) ++odd;
  }
  return odd * 20 <= bytes.size();
}

bool QuavenDb::isTrackerSourceOnly(const QString& path, const QString& ext) {
  if (ext != QLatin1String("sng")) return false;
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return false;
  return f.read(3) == "GTS";
}

std::optional<QString> QuavenDb::findByStem(const QString& dir, const QString& fileName) {
  const QString given =
      stemOf(fileName.section(QLatin1Char('/'), -1).section(QLatin1Char('\\'), -1));
  const QString stem = given.toLower();
  if (stem.isEmpty()) return std::nullopt;
  QStringList found;
  for (const QString& p : listFiles(dir, true)) {
    const QString name = QFileInfo(p).fileName();
    if (reservedName(name) || belowInstruments(dir, p)) continue;
    const QString ext = extOf(name);
    if (stemOf(name).toLower() == stem && !ext.isEmpty() && isExtractedAudioExt(ext)) found << p;
  }
  if (found.isEmpty()) return std::nullopt;
  if (found.size() == 1) return found.first();
  std::sort(found.begin(), found.end(), [](const QString& a, const QString& b) {
    const auto da = a.count(QLatin1Char('/')), db = b.count(QLatin1Char('/'));
    return da != db ? da < db : a < b;
  });
  log(QStringLiteral("[extract] radical \u00ab %1 \u00bb pr\u00e9sent %2\u00d7 \u2192 %3")
          .arg(given)
          .arg(found.size())
          .arg(found.first()));
  return found.first();
}

bool QuavenDb::dirHoldsPlayableFile(const QString& dir) {
  for (const QString& p : listFiles(dir, true)) {
    const QString name = QFileInfo(p).fileName();
    if (reservedName(name) || belowInstruments(dir, p)) continue;
    const QString ext = extOf(name);
    if (!ext.isEmpty() && isExtractedAudioExt(ext)) return true;
  }
  return false;
}

std::optional<QString> QuavenDb::findExtractedAudio(const QString& dir, const QString& wantIn,
                                                    const std::optional<QString>& preferStem,
                                                    bool uniqueOnly) {
  const QString want = wantIn.toLower();
  const bool anyFormat = want.isEmpty() || isArchiveExtension(want);
  const std::optional<QString> stem =
      preferStem ? std::optional<QString>(preferStem->toLower()) : std::nullopt;
  struct Candidate {
    QString path;
    qint64 size;
    bool stemMatch;
    int tier;
  };
  std::vector<Candidate> candidates;
  int exactCount = 0;
  QString exact;
  for (const QString& p : listFiles(dir, true)) {
    const QString name = QFileInfo(p).fileName();
    if (name.startsWith(QLatin1String("_tmp_archive"))) continue;
    const QString ext = extOf(name);
    const QString prefix = prefixOf(name);
    if (!anyFormat && (ext == want || prefix == want)) {
      if (!uniqueOnly) return p;
      ++exactCount;
      exact = p;
    }
    if (belowInstruments(dir, p)) continue;
    if (!isExtractedAudioExt(ext) && (prefix.isEmpty() || !isExtractedAudioExt(prefix))) continue;
    const qint64 size = QFileInfo(p).size();
    if (isTextStub(p, size) || isTrackerSourceOnly(p, ext)) continue;
    int tier = formatTier(ext);
    if (tier < 0) tier = formatTier(prefix);
    if (tier < 0) tier = 2;
    candidates.push_back({p, size, stem && stemOf(name).toLower() == *stem, tier});
  }
  if (uniqueOnly) return exactCount == 1 ? std::optional<QString>(exact) : std::nullopt;
  if (candidates.empty()) return std::nullopt;
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    if (a.stemMatch != b.stemMatch) return a.stemMatch;
    if (a.tier != b.tier) return a.tier < b.tier;
    if (a.size != b.size) return a.size > b.size;
    return a.path < b.path;
  });
  const int asked = std::min<int>(kEngineVerdicts, int(candidates.size()));
  for (int i = 0; i < asked; ++i) {
    if (!engineCanPlay(candidates[size_t(i)].path)) continue;
    if (i > 0)
      log(QStringLiteral("[extract] %1 refus\u00e9 par le moteur \u2192 %2")
              .arg(QFileInfo(candidates[0].path).fileName(),
                   QFileInfo(candidates[size_t(i)].path).fileName()));
    return candidates[size_t(i)].path;
  }
  return candidates.front().path;
}

// ---------------------------------------------------------------- the worker

void QuavenDb::setExtractorProgram(const QString& path) { gExtractorProgram = path; }

QString QuavenDb::extractorProgram() {
  if (!gExtractorProgram.isEmpty()) return gExtractorProgram;
  return QCoreApplication::applicationDirPath() + L("/quaven_extract");
}

QCoro::Task<ExtractOutcome> QuavenDb::extractArchiveOffThread(QString archivePath,
                                                              QString destDir) {
  QProcess worker;
  worker.setProgram(extractorProgram());
  worker.setArguments({archivePath, destDir});
  worker.setProcessChannelMode(QProcess::SeparateChannels);
  worker.setStandardInputFile(QProcess::nullDevice());
  worker.start(QIODevice::ReadOnly);
  if (!co_await qCoro(worker).waitForStarted(std::chrono::milliseconds(10'000)))
    co_return ExtractOutcome{-1,
                             L("archive extraction worker did not start: ") + worker.errorString()};
  const auto limit = std::chrono::milliseconds(catalogue_timing::scaled(kExtractTimeoutMs));
  if (!co_await qCoro(worker).waitForFinished(limit)) {
    // Stopped and waited for before the caller releases the folder: nothing writes there
    // once this returns.
    worker.kill();
    co_await qCoro(worker).waitForFinished(std::chrono::milliseconds(30'000));
    co_return ExtractOutcome{-1, L("archive extraction timed out")};
  }
  const QString out = QString::fromUtf8(worker.readAllStandardOutput());
  if (worker.exitStatus() != QProcess::NormalExit)
    co_return ExtractOutcome{-1, L("archive extraction worker ended abnormally")};
  if (worker.exitCode() == 0) co_return ExtractOutcome{0, QString()};
  bool ok = false;
  const int code = out.section(QLatin1Char('\n'), 0, 0).toInt(&ok);
  co_return ExtractOutcome{ok && code != 0 ? code : -1,
                           out.section(QLatin1Char('\n'), 1).trimmed()};
}

// ---------------------------------------------------------------- one member

QCoro::Task<void> QuavenDb::unpackFetchedArchive(QString archivePath, QString dir, QString url) {
  QFile f(archivePath);
  const QByteArray head = f.open(QIODevice::ReadOnly) ? f.read(512) : QByteArray();
  f.close();
  if (looksLikeHtml(head))
    throw CatalogueError(
        L("Server returned an HTML page, not an archive (bot check / error page): ") + url);
  const ExtractOutcome rc = co_await extractArchiveOffThread(archivePath, dir);
  if (rc.code != 0)
    throw CatalogueError(QStringLiteral("Archive extraction failed (rc=%1): %2 \u2014 %3")
                             .arg(rc.code)
                             .arg(rc.error, url));
}

QCoro::Task<QString> QuavenDb::downloadAndExtractSingle(SearchResult row, bool bustCache) {
  const QString dir = artworkDirForResult(row);
  QDir().mkpath(dir);
  const QString target = dir + QLatin1Char('/') + fileSegments(row.filename).join(QLatin1Char('/'));
  ensureInsideRoot(target, onlineLibraryDir());
  const std::optional<QString> stem = archiveStem(row);
  const QString title = row.displayTitle();
  const QString url = row.downloadUrl.value_or(QString());

  if (!bustCache) {
    const QString filename = row.filename;
    const QString format = row.formatExt;
    auto job1 = [=]() -> std::optional<QString> {
      if (QFileInfo(target).isFile()) return target;
      const QString name = filename.section(QLatin1Char('/'), -1).toLower();
      if (!name.isEmpty() && name != QLatin1String(".")) {
        for (const QString& p : listFiles(dir, true))
          if (QFileInfo(p).fileName().toLower() == name) return p;
      }
      if (auto s = findByStem(dir, filename)) return s;
      if (stem && QFileInfo(dir).fileName() == *stem) {
        for (const QString& p : listFiles(QFileInfo(dir).absolutePath(), false)) {
          const QString n = QFileInfo(p).fileName();
          if (!reservedName(n) && stemOf(n).toLower() == stem->toLower()) return p;
        }
      }
      if (auto s = findExtractedAudio(dir, format, std::nullopt, true)) {
        log(QStringLiteral("[extract] %1: cache hit %2 (exact wanted: %3)").arg(title, *s, target));
        return s;
      }
      return std::nullopt;
    };
    const std::optional<QString> found = co_await offThread(std::move(job1));
    if (found) co_return *found;
  }

  const auto token =
      DownloadCancelToken::current() ? DownloadCancelToken::current() : ambientCancel();
  const auto lock = co_await lockFolder(dir);
  if (!bustCache && QFileInfo(target).isFile()) co_return target;

  auto fetchAndExtract = [&](bool bust) -> QCoro::Task<void> {
    log(QStringLiteral("[extract] %1: fetching archive into %2 (want %3%4)")
            .arg(title, dir, target, bust ? L(", cache-busted") : QString()));
    ArchiveCopy copy = co_await token->run([&] {
      return fetchArchiveShared(row.mirrorUrl, url, bust, row.fileSize, title + L(" (archive)"));
    });
    co_await unpackFetchedArchive(copy.path, dir, url);
  };

  co_await fetchAndExtract(bustCache);
  const QString filename = row.filename;
  if (!QFileInfo(target).isFile()) {
    auto job2 = [=] { return findByStem(dir, filename); };
    if (auto s = co_await offThread(std::move(job2))) {
      log(QStringLiteral("[extract] %1: exact MISS mais radical trouv\u00e9 \u2192 %2")
              .arg(title, *s));
      co_return *s;
    }
  }
  auto job3 = [=] { return dirHoldsPlayableFile(dir); };
  const bool holds = co_await offThread(std::move(job3));
  if (!QFileInfo(target).isFile()) {
    if (holds) {
      log(QStringLiteral(
              "[extract] %1: exact MISS (%2) mais le dossier contient d\u00e9j\u00e0 des "
              "fichiers jouables \u2014 pas de re-t\u00e9l\u00e9chargement (d\u00e9saccord "
              "de nommage)")
              .arg(title, target));
    } else {
      log(QStringLiteral("[extract] %1: rc=0 but exact MISS (%2) \u2014 retrying with a "
                         "cache-buster")
              .arg(title, target));
      auto job4 = [=] {
        for (const QFileInfo& e : QDir(dir).entryInfoList(QDir::AllEntries | QDir::Hidden |
                                                          QDir::System | QDir::NoDotAndDotDot)) {
          if (e.fileName().startsWith(QLatin1String("artwork."))) continue;
          if (e.isDir() && !e.isSymLink())
            QDir(e.filePath()).removeRecursively();
          else
            QFile::remove(e.filePath());
        }
      };
      co_await offThread(std::move(job4));
      co_await fetchAndExtract(true);
    }
  }
  if (QFileInfo(target).isFile()) co_return target;
  auto job5 = [=] { return findByStem(dir, filename); };
  if (auto s = co_await offThread(std::move(job5))) co_return *s;

  if (row.filename.contains(QLatin1Char('/')))
    throw CatalogueError(QStringLiteral("Extraction produced nothing at the advertised path (%1) "
                                        "\u2014 archive/tracklist mismatch: %2")
                             .arg(row.filename, url));
  if (row.resolvedSubsong && row.trackPosition && !row.subsongCount)
    throw ArchiveEntryMissingException(row.filename, url,
                                       row.songId.section(QLatin1Char('#'), 0, 0), row.subsongIdx);
  if (!row.subsongs.isEmpty())
    throw CatalogueError(QStringLiteral("Container row \"%1\" names no file of its own (%2 listed) "
                                        "\u2014 expand it instead of guessing: %3")
                             .arg(row.filename)
                             .arg(row.subsongs.size())
                             .arg(url));

  log(QStringLiteral("[extract] %1: exact MISS (%2) \u2014 falling back to generic scan")
          .arg(title, target));
  const QString format = row.formatExt;
  auto job6 = [=] { return findExtractedAudio(dir, format, stem); };
  if (auto s = co_await offThread(std::move(job6))) {
    log(QStringLiteral("[extract] %1: generic scan picked %2").arg(title, *s));
    co_return *s;
  }
  struct Seen {
    QString rel;
    qint64 size;
  };
  auto job7 = [=] {
    QList<Seen> out;
    for (const QString& p : listFiles(dir, true)) {
      if (QFileInfo(p).fileName().startsWith(QLatin1String("_tmp_archive"))) continue;
      out.append({QDir(dir).relativeFilePath(p), QFileInfo(p).size()});
    }
    return out;
  };
  const QList<Seen> seen = co_await offThread(std::move(job7));
  std::optional<Seen> largest;
  for (const Seen& s : seen)
    if (!nonMusicExts().contains(extOf(s.rel)) && (!largest || s.size > largest->size)) largest = s;
  QStringList firstThree;
  for (qsizetype i = 0; i < std::min<qsizetype>(3, seen.size()); ++i) firstThree << seen[i].rel;
  QString fileName = row.filename.section(QLatin1Char('/'), -1);
  QString ext;
  if (largest) {
    fileName = largest->rel.section(QLatin1Char('/'), -1);
    ext = extOf(fileName);
  }
  if (ext.isEmpty()) ext = !row.formatExt.isEmpty() ? row.formatExt : extOf(row.filename);
  throw FormatUnsupportedException(
      fileName, ext, row.songId.isEmpty() ? std::nullopt : std::optional<QString>(row.songId),
      row.subsongIdx,
      L("archive holds no supported format (") +
          (firstThree.isEmpty() ? L("empty") : firstThree.join(L(", "))) + QLatin1Char(')'),
      row.downloadUrl);
}
