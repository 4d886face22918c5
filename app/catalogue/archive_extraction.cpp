/*
 * Runs archive extraction in a separate worker process, turns what the worker answers into result
 * structs, and classifies files by extension or content. extractInto and unpackAlbum both go
 * through runWorker, which counts the call as running, watches the cancel flag and the deadline,
 * and hands back either an exit code with output or an error text. extractToStaging puts a fresh
 * hidden folder around extractInto and gives it to the caller on success; mergeWithoutReplacing
 * can then move its files into place. The running count is shared by all threads, and
 * waitForExtractions blocks on it until it is zero or the time is up.
 */
#include "catalogue/archive_extraction.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <array>
#include <condition_variable>
#include <mutex>
#include <string_view>

#include "engine/formats.h"
#include "platform/app_log.h"
#include "platform/file_ops.h"
#include "platform/folder_removal.h"

namespace archives {

namespace {

// Entries are lower-case ASCII in byte order, because inSorted bisects the list and compares case
// exactly: "ZIP" is not found. A new entry goes in at its sorted place, and the array size changes
// with it.
constexpr std::array<std::string_view, 8> kArchiveExts = {"7z",  "gz",  "lha", "lzh",
                                                          "rar", "tar", "xz",  "zip"};

// bgm, sap and vgm are also in kStreamedGameExts. The lists are tested one after the other, so the
// overlap changes no answer.
constexpr std::array<std::string_view, 17> kChipExts = {"ay",   "bgm", "gbs", "hes",  "kss", "mbm",
                                                        "mgs",  "mpk", "nsf", "nsfe", "opx", "psid",
                                                        "rsid", "sap", "sid", "vgm",  "vgz"};

// Containers of streamed game audio.
constexpr std::array<std::string_view, 705> kStreamedGameExts = {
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

// Bisects a sorted list after narrowing the UTF-16 extension to plain chars in a stack buffer, so
// a lookup allocates nothing. It neither folds case nor strips a dot; the caller passes "zip", not
// ".ZIP".
template <std::size_t N>
bool inSorted(const std::array<std::string_view, N>& set, QStringView ext) {
  // The limit matches the size of buf below. An entry longer than 24 characters could never be
  // found, so both numbers have to grow before such an entry is added.
  if (ext.isEmpty() || ext.size() > 24) return false;
  char buf[24];
  for (qsizetype i = 0; i < ext.size(); ++i) {
    const char16_t c = ext[i].unicode();
    // The lists hold ASCII only, so a wider character cannot match. Leaving here also keeps the
    // narrowing to char from turning it into some other letter.
    if (c >= 0x80) return false;
    buf[i] = char(c);
  }
  // buf has no terminating NUL, so the view is given its length explicitly.
  return std::binary_search(set.begin(), set.end(), std::string_view(buf, size_t(ext.size())));
}

// binary_search on an unsorted range can miss entries that are there. Checking the order at
// compile time makes a misplaced extension a build error instead of a file that is silently not
// recognised.
static_assert(std::is_sorted(kArchiveExts.begin(), kArchiveExts.end()));
static_assert(std::is_sorted(kChipExts.begin(), kChipExts.end()));
static_assert(std::is_sorted(kStreamedGameExts.begin(), kStreamedGameExts.end()));

// Raised and lowered by Running. It is atomic so that runningExtractions can read it without
// taking gRunningLock.
std::atomic_int gRunning{0};
std::mutex gRunningLock;
std::condition_variable gRunningDone;
// Read by workerProgram without a lock, so it has to be set before extractions start on other
// threads.
QString gWorkerProgram;

// Counts a call for waitForExtractions while it runs.
struct Running {
  // No lock is needed to count up: a rising count can never fulfil the condition
  // waitForExtractions sleeps on.
  Running() { ++gRunning; }
  ~Running() {
    {
      // The count falls under the lock the waiter holds while testing it. Without that, the last
      // call could end between the waiter's test and its sleep, and the notification would be
      // lost.
      std::lock_guard lock(gRunningLock);
      --gRunning;
    }
    gRunningDone.notify_all();
  }
};

// What a stopped worker may leave: the engine's half-filled staging folder in dest.
void removeEngineStaging(const QString& dest) {
  // The name starts with a dot, so QDir::Hidden is needed for it to be listed on Unix. Links are
  // left out, so a link that happens to have a matching name is not handed to the recursive
  // removal.
  const QFileInfoList left =
      QDir(dest).entryInfoList({QStringLiteral(".quaven-staging-*")},
                               QDir::Dirs | QDir::Hidden | QDir::NoSymLinks | QDir::NoDotAndDotDot);
  for (const QFileInfo& fi : left) {
    // A failed removal is only logged, and the loop goes on with the next folder. The caller is
    // already reporting why the worker stopped, and an exception here would replace that answer.
    try {
      removeFolderTree(fi.filePath());
    } catch (const std::exception& e) {
      logLine(logCatalogue(),
              QStringLiteral("[extract] staging left behind: ") + QString::fromUtf8(e.what()));
    }
  }
}

}  // namespace

bool isArchiveExt(QStringView ext) { return inSorted(kArchiveExts, ext); }

// Accepts an extension found in any of three sets: the two lists here and the decoders' own set. A
// format a decoder gains is therefore accepted without a change to this file.
bool isExtractedAudioExt(QStringView ext) {
  return inSorted(kChipExts, ext) || inSorted(kStreamedGameExts, ext) ||
         kAllDecoderExts.contains(ext);
}

bool isTextStub(const QString& file, qint64 size) {
  // The size comes from the caller and is tested first, so empty and large files are turned down
  // without being opened.
  if (size <= 0 || size > 65536) return false;
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly)) return false;
  // Bounds the read by itself, at one byte over the cap, in case the file has grown since the
  // caller took its size.
  const QByteArray bytes = f.read(65537);
  qint64 unprintable = 0;
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == 0) return false;
    // Tab, line feed, carriage return and 32 to 126 count as printable. Bytes of 128 and above do
    // not, so an accented letter in UTF-8 counts as two unprintable bytes.
    if (!(c == 9 || c == 10 || c == 13 || (c >= 32 && c <= 126))) ++unprintable;
  }
  // Multiplying by 20 tests for 5 % without fractions: in 100 bytes, 5 unprintable ones give 100
  // <= 100 and pass, while 6 give 120 and fail. The emptiness test is needed because 0 <= 0 would
  // pass a file from which nothing could be read.
  return !bytes.isEmpty() && unprintable * 20 <= bytes.size();
}

void setWorkerProgram(const QString& path) { gWorkerProgram = path; }

// The fallback path is built from the application's folder, which Qt knows only once the
// QCoreApplication exists.
QString workerProgram() {
  if (!gWorkerProgram.isEmpty()) return gWorkerProgram;
  return QCoreApplication::applicationDirPath() + QStringLiteral("/quaven_extract");
}

namespace {

// What one run of the worker came to: its exit code and output, or why it has none.
struct WorkerRun {
  // When false, exitCode and output mean nothing and error says why. A worker that ran to its end
  // with a failure code still counts as finished; its callers read the failure from output.
  bool finished = false;
  int exitCode = -1;
  QByteArray output;
  QString error;
};

// Runs the worker on args; one that outlives the deadline or is cancelled is killed and
// waited for, and the engine's staging folder it may leave in dest removed.
WorkerRun runWorker(const QStringList& args, const QString& dest,
                    std::chrono::milliseconds deadline, const std::atomic_bool* cancel) {
  // Declared first so that it is destroyed last: the call stays counted through each early return
  // and until the QProcess below is gone.
  const Running running;
  WorkerRun out;
  // A call cancelled while it waited for its turn does not start a process at all.
  if (cancel && cancel->load()) {
    out.error = QString::fromLatin1(kCancelled);
    return out;
  }
  QProcess worker;
  worker.setProgram(workerProgram());
  worker.setArguments(args);
  // With the null device as input, a worker that tried to read would get end of file at once
  // instead of waiting for the deadline.
  worker.setStandardInputFile(QProcess::nullDevice());
  worker.start(QIODevice::ReadOnly);
  if (!worker.waitForStarted(10000)) {
    out.error = QStringLiteral("archive extraction worker did not start: ") + worker.errorString();
    return out;
  }
  // The clock starts once the process is up, so the wait of up to 10 seconds for its start is not
  // taken from the deadline. steady_clock keeps a change of the system time from shortening or
  // stretching it.
  const auto until = std::chrono::steady_clock::now() + deadline;
  const char* stopped = nullptr;
  // waitForFinished also returns false when the process has already ended, so the state is checked
  // too; otherwise the loop would spin on to the deadline. The 50 ms slice is roughly how long a
  // cancel can go unnoticed. Cancel is tested first and wins when both apply.
  while (!worker.waitForFinished(50) && worker.state() != QProcess::NotRunning) {
    if (cancel && cancel->load())
      stopped = kCancelled;
    else if (std::chrono::steady_clock::now() >= until)
      stopped = kTimedOut;
    if (stopped) break;
  }
  if (stopped) {
    // Stopped and waited for: nothing writes into dest once this returns.
    worker.kill();
    worker.waitForFinished(30000);
    removeEngineStaging(dest);
    out.error = QString::fromLatin1(stopped);
    return out;
  }
  // After a crash the exit code has no meaning, and the worker had no chance to tidy up, so its
  // staging folder is removed here as after a kill.
  if (worker.exitStatus() != QProcess::NormalExit) {
    removeEngineStaging(dest);
    out.error = QStringLiteral("archive extraction worker ended abnormally");
    return out;
  }
  out.finished = true;
  out.exitCode = worker.exitCode();
  out.output = worker.readAllStandardOutput();
  return out;
}

// The code and error text of a worker that failed (two lines of its output).
void readFailure(const QByteArray& output, int& code, QString& error) {
  const QString said = QString::fromUtf8(output);
  bool ok = false;
  const int c = said.section(QLatin1Char('\n'), 0, 0).toInt(&ok);
  // In the result structs 0 means success, so a failed run must never report it. An unreadable
  // first line or a 0 becomes -1.
  code = ok && c != 0 ? c : -1;
  error = said.section(QLatin1Char('\n'), 1).trimmed();
}

}  // namespace

// The worker gets the two paths as separate arguments, so spaces in them need no quoting. The code
// stays at its default of -1 when the worker did not finish, and output is read only on failure.
Extraction extractInto(const QString& archivePath, const QString& destDir,
                       std::chrono::milliseconds deadline, const std::atomic_bool* cancel) {
  Extraction out;
  const WorkerRun run = runWorker({archivePath, destDir}, destDir, deadline, cancel);
  if (!run.finished) {
    out.error = run.error;
  } else if (run.exitCode == 0) {
    out.code = 0;
  } else {
    readFailure(run.output, out.code, out.error);
  }
  return out;
}

// On success the output starts with a flag line: "1\n" is followed by the raw bytes of the
// playlist, and "0\n" says there is none. An album without a playlist is thus a success with
// playlist unset, which differs from a playlist that is present but empty.
AlbumUnpack unpackAlbum(const QString& archivePath, const QString& albumDir,
                        std::chrono::milliseconds deadline, const std::atomic_bool* cancel) {
  AlbumUnpack out;
  const WorkerRun run =
      runWorker({QStringLiteral("--album"), archivePath, albumDir}, albumDir, deadline, cancel);
  if (!run.finished) {
    out.error = run.error;
  } else if (run.exitCode != 0) {
    readFailure(run.output, out.code, out.error);
  } else if (run.output.startsWith("1\n")) {
    out.code = 0;
    // Skips the two bytes of the flag line. The rest stays a QByteArray, undecoded, because the
    // playlist's text encoding is not known here.
    out.playlist = run.output.mid(2);
  } else if (run.output.startsWith("0\n")) {
    out.code = 0;
  } else {
    // Exit code 0 without a flag line does not count as success; code keeps its default of -1.
    out.error = QStringLiteral("archive extraction worker answered nothing readable");
  }
  return out;
}

Extraction extractToStaging(const QString& archivePath, const QString& parentDir,
                            std::chrono::milliseconds deadline, const std::atomic_bool* cancel) {
  Extraction out;
  if (!QDir().mkpath(parentDir)) {
    out.error = QStringLiteral("cannot create ") + parentDir;
    return out;
  }
  // QTemporaryDir replaces the XXXXXX with a unique suffix, so parallel extractions into the same
  // parent get folders of their own.
  QTemporaryDir staging(QDir(parentDir).filePath(QStringLiteral(".quaven-unpack-XXXXXX")));
  if (!staging.isValid()) {
    out.error = QStringLiteral("cannot create a staging folder in ") + parentDir;
    return out;
  }
  // The folder has to outlive this object, since its path goes to the caller on success. From here
  // on the failure branch below must remove it.
  staging.setAutoRemove(false);
  const QString stagingPath = staging.path();
  out = extractInto(archivePath, stagingPath, deadline, cancel);
  if (out.code == 0) {
    out.staging = stagingPath;
  } else {
    try {
      removeFolderTree(stagingPath);
    } catch (const std::exception& e) {
      logLine(logCatalogue(),
              QStringLiteral("[extract] staging left behind: ") + QString::fromUtf8(e.what()));
    }
  }
  return out;
}

// Walks the staged files one by one and tries free names until each is placed. Only files are
// listed, and folders are made as their files need them, so an empty folder in staging does not
// appear in dest.
bool mergeWithoutReplacing(const QString& staging, const QString& dest, QString* error) {
  bool ok = true;
  // Keeps the first reason only, and only if the caller's string is empty on entry. Later failures
  // still turn the result to false.
  auto fail = [&](const QString& why) {
    ok = false;
    if (error && error->isEmpty()) *error = why;
  };
  if (!QDir().mkpath(dest)) {
    fail(QStringLiteral("cannot create ") + dest);
    return false;
  }
  const QDir from(staging);
  QDirIterator it(staging, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString src = it.next();
    // QDir::Files also lists links to files. They are not carried over and disappear with the
    // staging folder.
    if (it.fileInfo().isSymLink()) continue;
    const QString rel = from.relativeFilePath(src);
    QString target = QDir(dest).filePath(rel);
    if (!QDir().mkpath(QFileInfo(target).absolutePath())) {
      fail(QStringLiteral("cannot create the folder of ") + rel);
      continue;
    }
    bool placed = false;
    // Tries the plain name, then numbered ones from 2 up. If song.mod exists with other content,
    // the next try is fileops::numbered(target, 2). Each turn ends in a move, a dropped duplicate,
    // a failure, or the next number because the name is taken.
    for (int n = 1; !placed; ++n) {
      const QString candidate = n == 1 ? target : fileops::numbered(target, n);
      QString why;
      // The rename itself refuses an existing target. Checking for the file first and renaming
      // afterwards would leave a gap in which another process could create it and have it
      // overwritten.
      if (fileops::renameNoReplace(src, candidate, &why)) {
        placed = true;
      } else if (QFileInfo(candidate).isFile() && fileops::sameContent(src, candidate)) {
        QFile::remove(src);
        // Nothing lies at the candidate name, so the rename failed for another reason, such as
        // missing rights. A higher number would not help, and without this exit the loop would not
        // end.
        placed = true;
      } else if (!QFileInfo::exists(candidate)) {
        fail(rel + QStringLiteral(": ") + why);
        break;
      }
    }
  }
  try {
    removeFolderTree(staging);
  } catch (const std::exception& e) {
    fail(QString::fromUtf8(e.what()));
  }
  return ok;
}

int runningExtractions() { return gRunning.load(); }

// Returns without saying whether the count reached zero; a caller that needs to know asks
// runningExtractions afterwards. The predicate is tested before sleeping, so with nothing running
// it returns at once.
void waitForExtractions(std::chrono::milliseconds atMost) {
  std::unique_lock lock(gRunningLock);
  gRunningDone.wait_for(lock, atMost, [] { return gRunning.load() == 0; });
}

}  // namespace archives
