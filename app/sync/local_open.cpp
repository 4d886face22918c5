/*
 * Turns the paths a user opens into track records, several for a file with subsongs, and delivers
 * them to the UI thread in portions. LocalOpenJob queues each opening on a one-thread pool; there
 * LocalOpenResolver takes files, folders, archives and playlists apart and hands rows to a sink,
 * which the job forwards as queued signals through a relay object. Engine, database, extraction
 * and preset import reach the resolver as LocalOpenServices, and a service that is absent is
 * passed over. Stopping is cooperative: a job's flag, and a global one for quitting, are looked at
 * between steps and inside waits.
 */
#include "sync/local_open.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "catalogue/file_names.h"
#include "catalogue/archive_extraction.h"
#include "catalogue/local_archives.h"
#include "catalogue/format_metadata.h"
#include "catalogue/quaven_db.h"
#include "engine/formats.h"
#include "engine/quaven_audio.h"
#include "persistence/local_db.h"
#include "platform/app_log.h"
#include "platform/worker_pools.h"
#include "sync/local_file_host.h"

using catalogue::baseOf;

namespace {

// These are turned down before the engine's play test is asked, so a bulk opening leaves them out
// even if the engine would accept them.
const QSet<QString>& libraryOnlyExts() {
  static const QSet<QString> s{"psflib", "psf2lib", "gsflib", "2sflib",  "ncsflib",
                               "usflib", "ssflib",  "dsflib", "snsflib", "qsflib",
                               "sm1",    "sm2",     "syx"};
  return s;
}

// Refused by extension, so that a folder full of covers and texts costs no call to the engine.
const QSet<QString>& notAudioExts() {
  static const QSet<QString> s{"jpg",  "jpeg", "png",  "gif", "bmp",  "webp", "avif", "tif",
                               "tiff", "ico",  "heic", "svg", "txt",  "nfo",  "diz",  "pdf",
                               "htm",  "html", "md",   "ini", "json", "xml",  "log",  "doc",
                               "docx", "rtf",  "csv",  "sfv", "md5",  "sha1", "url",  "lnk",
                               "db",   "exe",  "com",  "bat", "dll"};
  return s;
}

// Entries are lower case and the lookup is exact, so the extension asked for must be lower case
// too. Being listed only leads to a search for subsongs; a listed file may still turn out to have
// just one.
const QSet<QString>& multiSubsongExts() {
  static const QSet<QString> s{
      "nsf", "nsfe", "gbs", "sid", "psid", "rsid", "sap",  "kss", "mgs", "bgm",  "mpk", "mbm",
      "opx", "mus",  "hes", "sgc", "ay",   "vtx",  "pt3",  "stc", "chp", "gym",  "s98", "vgm",
      "vgz", "dro",  "dr0", "wsr", "adl",  "rsn",  "sndh", "mod", "xm",  "s3m",  "it",  "mptm",
      "mo3", "stm",  "nst", "m15", "stk",  "wow",  "ult",  "669", "mtm", "med",  "far", "mdl",
      "ams", "dsm",  "amf", "okt", "dmf",  "ptm",  "psm",  "mt2", "dbm", "digi", "imf", "j2b",
      "gdm", "umx",  "fur", "ftm", "0cc",  "dnm",  "eft"};
  return s;
}

// A playlist in one of the application's own folders (downloads, unpacked archives, imports,
// caches) names files inside its own folder only; one of the user's may name any file.
m3u::EntryScope entryScopeOf(const QString& playlist) {
  QStringList roots{QStandardPaths::writableLocation(QStandardPaths::AppDataLocation),
                    QStandardPaths::writableLocation(QStandardPaths::CacheLocation),
                    localarchives::cacheRoot()};
  try {
    // When baseDir throws, the playlist is judged by the other roots alone.
    roots << QuavenDb::baseDir();
  } catch (const std::exception&) {
  }
  // writableLocation is empty when the platform has no such place; an empty root is passed over.
  for (const QString& root : roots)
    if (!root.isEmpty() && QuavenDb::isInsideRoot(playlist, root))
      return m3u::EntryScope::OwnFolder;
  return m3u::EntryScope::AnyPath;
}

// For names that carry the format in front: mod.Tune gives "mod". A name without a dot gives an
// empty prefix.
QString prefixOf(const QString& name) {
  const qsizetype dot = name.indexOf(QLatin1Char('.'));
  return dot < 0 ? QString() : name.left(dot).toLower();
}

// Drops the last extension if it consists of letters, digits and underscores: song.v2.mod gives
// song.v2, while "Mr. Smith" stays whole because a space follows the dot.
QString stemOf(const QString& name) {
  static const QRegularExpression kLastExt(QStringLiteral("\\.[A-Za-z0-9_]+$"));
  return QString(name).remove(kLastExt);
}

QString numberedTitle(const QString& stem, int n) {
  return stem + QStringLiteral(" (") + QString::number(n) + QLatin1Char(')');
}

// A length of zero or less means unknown, not a track of no length; 90500 ms gives 90.5.
std::optional<double> secondsOf(std::optional<qint64> ms) {
  if (!ms || *ms <= 0) return std::nullopt;
  return double(*ms) / 1000.0;
}

TrackRecord newEntry(const QString& path, int subsong, const QString& title,
                     const std::optional<QString>& album, std::optional<double> durationS,
                     const QString& formatExt) {
  TrackRecord t;
  t.filePath = path;
  t.subsongIdx = subsong;
  t.title = title;
  if (album && !album->isEmpty()) t.metaAlbum = album;
  t.durationS = durationS;
  t.formatExt = formatExt.toLower();
  return t;
}

bool isEmptyText(const std::optional<QString>& s) { return !s || s->isEmpty(); }

// Big-endian reads that fail past the end.
struct MidiReader {
  // A reference, not a copy: the bytes must outlive the reader.
  const QByteArray& b;
  qsizetype pos = 0;
  quint8 byte() {
    if (pos >= b.size()) throw std::out_of_range("midi");
    return quint8(b[pos++]);
  }
  quint32 u32() {
    quint32 v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | byte();
    return v;
  }
  // Seven bits per byte, the high bit set while more follow: 81 48 gives (1 << 7) | 0x48 = 200.
  // Four bytes is the longest form; if the fourth still announces another, the read fails.
  quint32 varLen() {
    quint32 v = 0;
    for (int i = 0; i < 4; ++i) {
      const quint8 c = byte();
      v = (v << 7) | (c & 0x7F);
      if (!(c & 0x80)) return v;
    }
    throw std::out_of_range("midi");
  }
  void skip(quint32 n) {
    // Compared with what is left rather than added to pos first, so that a huge length cannot
    // carry pos past the end.
    if (n > quint32(b.size() - pos)) throw std::out_of_range("midi");
    pos += qsizetype(n);
  }
};

}  // namespace

bool isMultiSubsongExt(const QString& ext) { return multiSubsongExts().contains(ext); }

// ---------------------------------------------------------------- name tests

bool isBulkQueueCandidate(const QString& path, const std::function<bool(const QString&)>& canPlay) {
  const QString name = baseOf(path);
  if (name.startsWith(QLatin1Char('.'))) return false;
  if (isInCompanionDir(path)) return false;
  const QString ext = fileExtension(name), prefix = prefixOf(name);
  if (libraryOnlyExts().contains(ext) || notAudioExts().contains(ext)) return false;
  // Opens the file when the name fits, so it comes after the tests that need the name alone.
  if (isMt32BankMidi(path)) return false;
  // Known formats pass without the engine, whether the format stands behind the name or in front
  // of it. Archives pass as well, since the resolver unpacks them.
  if (archives::isExtractedAudioExt(ext) || archives::isExtractedAudioExt(prefix)) return true;
  if (archives::isArchiveExt(ext)) return true;
  // Without a play test a file of unknown format is let through, not refused.
  return canPlay ? canPlay(path) : true;
}

bool isMt32BankMidi(const QString& path) {
  const QString name = baseOf(path).toLower();
  const QString ext = fileExtension(name);
  if (!name.startsWith(QLatin1String("sys")) ||
      (ext != QLatin1String("mid") && ext != QLatin1String("midi")))
    return false;
  QFile f(path);
  // A larger file is taken to be music without being read, which also bounds the memory used here.
  if (!f.open(QIODevice::ReadOnly) || f.size() > 262144) return false;
  return midiIsSysexOnly(f.read(262145));
}

// True when the announced tracks parse to their ends, hold no sounding note and contain at least
// one sysex event. A cut or damaged file answers false, because the reader throws as soon as it
// runs out of bytes.
bool midiIsSysexOnly(const QByteArray& bytes) {
  // 14 bytes are the chunk name, its length and three 16-bit fields, so the direct reads of bytes
  // 10 and 11 below stay in range.
  if (bytes.size() < 14 || !bytes.startsWith("MThd")) return false;
  try {
    MidiReader r{bytes};
    r.pos = 4;
    const quint32 headerLength = r.u32();
    const int tracks = (quint8(bytes[10]) << 8) | quint8(bytes[11]);
    // Goes back to where the header's content starts and skips the length it announced, so a
    // header longer than the usual 6 bytes still leads to the first track.
    r.pos = 8;
    r.skip(headerLength);
    int sysex = 0;
    for (int t = 0; t < tracks; ++t) {
      if (r.pos + 4 > bytes.size() || bytes.mid(r.pos, 4) != "MTrk") return false;
      r.pos += 4;
      const quint32 length = r.u32();
      if (length > quint32(bytes.size() - r.pos)) return false;
      const qsizetype end = r.pos + qsizetype(length);
      // Running status does not carry over from one track to the next.
      quint8 running = 0;
      while (r.pos < end) {
        r.varLen();  // delta time
        quint8 status = running;
        // A byte below 0x80 is already data: the last channel status applies again and the byte is
        // left for the branches below.
        if (r.pos < bytes.size() && quint8(bytes[r.pos]) >= 0x80) {
          status = r.byte();
          // Sysex and meta events leave the running status as it was.
          if (status < 0xF0) running = status;
        }
        if (status == 0xFF) {
          // The meta event's type; its length and content follow.
          r.byte();
          r.skip(r.varLen());
        } else if (status == 0xF0 || status == 0xF7) {
          r.skip(r.varLen());
          ++sysex;
        } else if ((status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0) {
          // Program change and channel pressure carry one data byte, the other channel messages
          // two.
          r.byte();
        } else if ((status & 0xF0) == 0x90) {
          r.byte();
          // A note-on with velocity 0 is a note-off in MIDI and passes.
          if (r.byte() > 0) return false;  // a sounding note
        } else {
          r.byte();
          r.byte();
        }
      }
      // The next chunk starts where the length said, even if the last event read further.
      r.pos = end;
    }
    return sysex > 0;
  } catch (const std::out_of_range&) {
    return false;
  }
}

std::optional<QList<TrackRecord>> subsongRecordsFrom(const QList<SubsongInfo>& subs,
                                                     const QString& path,
                                                     const std::optional<QString>& album,
                                                     const QHash<int, TrackRecord>& known) {
  // None tells the caller that the probe gave nothing worth keeping beyond a count, or not even
  // several subsongs; the caller then numbers them itself.
  if (subs.size() < 2) return std::nullopt;
  // Numbers 1, 2, 3 at indexes 0, 1, 2 are such a fact, since plain counting would give 0, 1, 2;
  // so is a single title that is not blank.
  bool beyondCount = false;
  for (const SubsongInfo& s : subs)
    if (s.sub != s.index || (s.title && !s.title->trimmed().isEmpty())) beyondCount = true;
  if (!beyondCount) return std::nullopt;
  const QString name = baseOf(path);
  QList<TrackRecord> out;
  for (int i = 0; i < subs.size(); ++i) {
    const SubsongInfo& s = subs[i];
    const QString title = s.title ? s.title->trimmed() : QString();
    const auto duration =
        secondsOf(s.durationMs ? std::optional<qint64>(*s.durationMs) : std::nullopt);
    if (const auto k = known.constFind(s.sub); k != known.constEnd()) {
      // A known row keeps what the database holds; the probe's title and length replace its own
      // where the probe has them.
      TrackRecord t = *k;
      if (!title.isEmpty()) t.title = title;
      if (duration) t.durationS = duration;
      out << t;
    } else {
      // The title counts positions while the record keeps the real number: subsong 4 at the head
      // of the list is titled "name (1)".
      out << newEntry(path, s.sub, title.isEmpty() ? numberedTitle(stemOf(name), i + 1) : title,
                      album, duration, fileExtension(name));
    }
  }
  return out;
}

// ---------------------------------------------------------------- services

namespace {

// Runs a task on the application's thread, where the catalogue client and the library's
// asynchronous calls live, and waits for it here; none when it failed, when the opening is
// cancelled or `limit` passed. On the application's thread itself nothing may be waited
// for: none at once.
template <typename T>
std::optional<T> awaitOnAppThread(std::function<QCoro::Task<T>()> make,
                                  std::chrono::milliseconds limit, const std::atomic_bool* cancel) {
  QCoreApplication* app = QCoreApplication::instance();
  // The task needs this thread's event loop to run, so waiting on it from here could not end
  // before the limit.
  if (!app || QThread::currentThread() == app->thread()) return std::nullopt;
  struct State {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::optional<T> value;
  };
  auto state = std::make_shared<State>();
  QMetaObject::invokeMethod(
      app,
      [state, make = std::move(make)] {
        // Started here and left to run: the state it reports to outlives any wait.
        [](std::shared_ptr<State> st, std::function<QCoro::Task<T>()> mk) -> QCoro::Task<void> {
          // Stays empty when the task throws; done is set all the same, so the waiter wakes at
          // once instead of sitting out the limit. st and mk are parameters because those live in
          // the coroutine's frame, whereas captures would be gone with the lambda after the first
          // suspension.
          std::optional<T> v;
          try {
            v = co_await mk();
          } catch (const std::exception& e) {
            logLine(logSync(), QStringLiteral("[local-open] ") + QString::fromUtf8(e.what()));
          }
          std::lock_guard lock(st->m);
          st->value = std::move(v);
          st->done = true;
          st->cv.notify_all();
        }(state, make);
      },
      Qt::QueuedConnection);
  const auto until = std::chrono::steady_clock::now() + limit;
  std::unique_lock lock(state->m);
  while (!state->done) {
    if ((cancel && cancel->load()) || std::chrono::steady_clock::now() >= until)
      return std::nullopt;
    // Wakes at least every 50 ms because setting the cancel flag notifies nobody. A result that
    // came before the wait is caught by the loop's own test of done.
    state->cv.wait_for(lock, std::chrono::milliseconds(50));
  }
  return state->value;
}

std::optional<UadeListing> uadeListingOf(const QString& path, const std::atomic_bool* cancel) {
  if (!isUadeFileAt(path)) return std::nullopt;
  std::function<QCoro::Task<std::optional<UadeInfo>>()> ask = [path] {
    return UadeInfoService::instance().forPath(path);
  };
  // The service's own call waits at most 15 s.
  const auto got = awaitOnAppThread(ask, std::chrono::seconds(20), cancel);
  // Two layers: the outer one is empty when the wait gave nothing, the inner one when the service
  // has no answer for the file.
  if (!got || !*got) return std::nullopt;
  const UadeInfo& info = **got;
  UadeListing l;
  for (const UadeSubsong& sub : uadePlayableSubsongs(info))
    l.playable.append({int(sub.idx), sub.lengthMs});
  // Kept beside the playable list, which may be shorter; uadeEntries wants more than one of both.
  l.subsongCount = int(info.subsongCount);
  l.authors = info.authors;
  l.album = info.album;
  return l;
}

void uadePrefetchOf(const QStringList& paths, const std::atomic_bool* cancel) {
  // awaitOnAppThread hands back a value, so the task answers a bool that is not looked at.
  std::function<QCoro::Task<bool>()> fetch = [paths]() -> QCoro::Task<bool> {
    co_await UadeInfoService::instance().prefetchPaths(paths);
    co_return true;
  };
  // The batch call waits at most 30 s.
  awaitOnAppThread(fetch, std::chrono::seconds(35), cancel);
}

}  // namespace

LocalOpenServices LocalOpenServices::standard(LocalDb* db, LocalFileHost* host) {
  LocalOpenServices s;
  // A failing engine reads as "not playable". The folder walk runs this test outside the catch
  // around single files, so an exception from here would lose the whole folder.
  s.canPlay = [](const QString& path) {
    try {
      return QuavenAudio::instance().canPlay(path);
    } catch (...) {
      return false;
    }
  };
  s.probeSubsongs = [](const QString& path) {
    try {
      return QuavenAudio::instance().probeSubsongs(path);
    } catch (...) {
      return QList<SubsongInfo>();
    }
  };
  if (db)
    s.knownRows = [db](const QStringList& paths) {
      // result() blocks the resolver's thread until the database has answered.
      return db->run([paths](sqlite3* c) { return localdb::getTracksForFiles(c, paths); }).result();
    };
  s.extractArchive = &localarchives::extractToTracks;
  s.archiveCacheDir = &localarchives::cacheDir;
  // db and host are captured as plain pointers, so both must outlive the jobs that use these
  // services.
  if (host) {
    s.importPresetsFromDir = [host](const QString& dir) { return host->importPresetsFromDir(dir); };
    s.importMilkFiles = [host](const QStringList& files) { return host->importMilkFiles(files); };
  }
  if (db) {
    s.uadeListing = &uadeListingOf;
    s.uadePrefetch = &uadePrefetchOf;
  }
  return s;
}

// ---------------------------------------------------------------- resolver

struct LocalOpenResolver::Batch {
  // Files whose rows have been asked for, kept apart from known: a covered file without rows is a
  // settled miss and is not queried again.
  QSet<QString> covered;
  QHash<QString, QList<TrackRecord>> known;
  // Not owned: the cache lives on the stack of the call that started the resolution.
  M3uLookupCache* m3u = nullptr;
};

namespace {
// Set by stopAll and not cleared again, so an opening started afterwards counts as cancelled too.
std::atomic_bool gStopAll{false};
// The flags of jobs that may still run, so that quitting stops their waits too.
std::mutex gJobsLock;
// Weak, so that the list keeps no flag alive; expired entries are dropped when the next job is
// made.
std::vector<std::weak_ptr<std::atomic_bool>> gJobFlags;
}  // namespace

bool LocalOpenResolver::cancelled() const {
  return gStopAll.load() || (cancel_ && cancel_->load());
}

LocalOpenResolver::LocalOpenResolver(LocalOpenServices services, Report report,
                                     const std::atomic_bool* cancel)
    : s_(std::move(services)), report_(std::move(report)), cancel_(cancel) {}

void LocalOpenResolver::report(LocalOpenNotice n) const {
  if (report_) report_(n);
}

QList<SubsongInfo> LocalOpenResolver::probe(const QString& path) {
  return s_.probeSubsongs ? s_.probeSubsongs(path) : QList<SubsongInfo>();
}

void LocalOpenResolver::open(const QStringList& paths, const Sink& sink) {
  // Playlists and presets are asked for by name: the engine's play test knows music only.
  auto named = [](const QString& p) {
    const QString ext = fileExtension(baseOf(p));
    return ext == QLatin1String("m3u") || ext == QLatin1String("m3u8") ||
           ext == QLatin1String("milk");
  };
  // kept holds what is resolved, in the order given; files holds the plain files among it, whose
  // known rows are read together. A folder's content is queried later, as a batch of its own.
  QStringList kept, files;
  for (const QString& p : paths) {
    const QFileInfo fi(p);
    if (fi.isDir()) {
      kept << p;
    } else if (fi.isFile() && (isBulkQueueCandidate(p, s_.canPlay) || named(p))) {
      kept << p;
      files << p;
    }
  }
  if (kept.isEmpty()) {
    report(LocalOpenNotice::nothingPlayable);
    return;
  }
  // Shared by the whole opening, folders included, so playlist lookups for neighbouring files can
  // use the same cache.
  M3uLookupCache cache;
  resolveEach(kept, files, &cache, sink);
}

// One batch for the files among paths (their known rows in one read); a path that fails
// leaves out that path only.
void LocalOpenResolver::resolveEach(const QStringList& paths, const QStringList& files,
                                    M3uLookupCache* cache, const Sink& sink) {
  Batch batch;
  batch.m3u = cache;
  try {
    if (s_.knownRows && !files.isEmpty()) batch.known = s_.knownRows(files);
    // Filled after the read has succeeded: if it throws, nothing counts as covered and the files
    // are asked for again when they are resolved.
    batch.covered = QSet<QString>(files.begin(), files.end());
  } catch (const std::exception& e) {
    logLine(logSync(),
            QStringLiteral("[local-open] known rows unavailable: ") + QString::fromUtf8(e.what()));
  }
  for (const QString& p : paths) {
    if (cancelled()) return;
    try {
      resolvePath(p, batch, sink);
    } catch (const std::exception& e) {
      logLine(logSync(),
              QStringLiteral("[local-open] %1 left out: %2").arg(p, QString::fromUtf8(e.what())));
    }
  }
}

QList<TrackRecord> LocalOpenResolver::tracksForLocalPaths(const QStringList& paths) {
  QList<TrackRecord> out;
  open(paths, [&out](const QList<TrackRecord>& e) { out += e; });
  return out;
}

// Unlike open, this neither filters the path nor catches what resolving throws, and it has no
// covered files, so known rows are queried when they are needed.
QList<TrackRecord> LocalOpenResolver::tracksForLocalPath(const QString& path) {
  M3uLookupCache cache;
  Batch batch;
  batch.m3u = &cache;
  QList<TrackRecord> out;
  resolvePath(path, batch, [&out](const QList<TrackRecord>& e) { out += e; });
  return out;
}

void LocalOpenResolver::resolvePath(const QString& path, Batch& batch, const Sink& sink) {
  if (QFileInfo(path).isDir()) {
    resolveFolder(path, batch, sink);
    return;
  }
  // Rows from archives, playlists and plain files alike have gaps in their title, artist and album
  // filled before the sink sees them.
  const QList<TrackRecord> entries = fillFromM3uHeader(path, inner(path, batch), batch.m3u);
  if (!entries.isEmpty()) sink(entries);
}

void LocalOpenResolver::resolveFolder(const QString& dir, Batch& outer, const Sink& sink) {
  if (s_.importPresetsFromDir && s_.importPresetsFromDir(dir) > 0)
    report(LocalOpenNotice::presetsImported);
  struct Found {
    QString path, lower;
  };
  std::vector<Found> found;
  QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext() && !cancelled()) {
    const QString p = it.next();
    // Links are passed over, and the iterator does not descend into linked folders either, so a
    // link to a parent cannot repeat the tree.
    if (it.fileInfo().isSymLink() || !it.fileInfo().isFile()) continue;
    // A playlist in a folder names its neighbours, which are queued themselves; asking the
    // engine about it would only load every decoder to hear no.
    const QString ext = fileExtension(p);
    if (ext == QLatin1String("m3u") || ext == QLatin1String("m3u8")) continue;
    if (isBulkQueueCandidate(p, s_.canPlay)) found.push_back({p, p.toLower()});
  }
  // The iterator promises no order. The lower-cased path is stored beside the real one so that it
  // is computed once a file, not at each comparison; a.mod comes before B.mod.
  std::sort(found.begin(), found.end(),
            [](const Found& a, const Found& b) { return a.lower < b.lower; });
  QStringList files;
  for (const Found& f : found) files << f.path;
  // One unreadable file leaves out that file, not the rest of the folder.
  resolveEach(files, files, outer.m3u, sink);
}

QList<TrackRecord> LocalOpenResolver::inner(const QString& path, Batch& batch) {
  const QString ext = fileExtension(baseOf(path));
  if (ext == QLatin1String("milk")) {
    // Presets yield no rows: a notice reports them, and the empty list ends the path.
    if (s_.importMilkFiles && s_.importMilkFiles({path}) > 0)
      report(LocalOpenNotice::presetsImported);
    return {};
  }
  if (archives::isArchiveExt(ext)) {
    report(LocalOpenNotice::extractingArchive);
    try {
      const QList<TrackRecord> entries =
          s_.extractArchive ? s_.extractArchive(path, cancel_) : QList<TrackRecord>();
      if (!entries.isEmpty()) return expandLocalModules(entries);
      // An archive without tracks may still hold presets, which are looked for in its cache folder
      // once the extraction has returned.
      if (s_.importPresetsFromDir && s_.archiveCacheDir &&
          s_.importPresetsFromDir(s_.archiveCacheDir(path)) > 0) {
        report(LocalOpenNotice::presetsImported);
        return {};
      }
    } catch (const std::exception& e) {
      logLine(logSync(),
              QStringLiteral("[local-open] archive failed: ") + QString::fromUtf8(e.what()));
    }
    // A failed and an empty archive end in the same notice. A cancelled opening stays silent,
    // because an empty result then says nothing about the archive.
    if (!cancelled()) report(LocalOpenNotice::archiveEmpty);
    return {};
  }
  if (ext == QLatin1String("m3u") || ext == QLatin1String("m3u8"))
    return playlistEntries(path, batch);
  return fileEntries(path, batch);
}

namespace {
QList<TrackRecord> knownFor(const QString& path, const QHash<QString, QList<TrackRecord>>& known,
                            const QSet<QString>& covered, const LocalOpenServices& s) {
  // For a covered file the batch's answer is final, even an empty one; another file costs a query
  // of its own.
  if (covered.contains(path)) return known.value(path);
  return s.knownRows ? s.knownRows({path}).value(path) : QList<TrackRecord>();
}

// The first row of a subsong wins; later ones with the same number are dropped.
QHash<int, TrackRecord> bySubsong(const QList<TrackRecord>& rows) {
  QHash<int, TrackRecord> out;
  for (const TrackRecord& r : rows)
    if (!out.contains(int(r.subsongIdx))) out.insert(int(r.subsongIdx), r);
  return out;
}
}  // namespace

QList<TrackRecord> LocalOpenResolver::playlistEntries(const QString& path, Batch& batch) {
  QList<SubsongInfo> rows;
  bool more = false;
  try {
    // When the playlist has more than kMaxPlaylistRows rows, the ones read are still used and the
    // user is told that the list was capped.
    rows = m3u::readM3uEntries(path, QFileInfo(path).absolutePath(), entryScopeOf(path),
                               kMaxPlaylistRows, &more);
  } catch (const std::exception& e) {
    logLine(logSync(),
            QStringLiteral("[local-open] playlist unreadable: ") + QString::fromUtf8(e.what()));
  }
  if (rows.isEmpty()) {
    report(LocalOpenNotice::playlistUnreadable);
    return {};
  }
  if (more) report(LocalOpenNotice::playlistCapped);
  // The files the batch did not cover are asked for together, not one query each.
  QStringList uncovered;
  // A file listed for ten of its subsongs is asked for once.
  QSet<QString> seen;
  for (const SubsongInfo& r : rows)
    if (!batch.covered.contains(r.path) && !seen.contains(r.path)) {
      seen.insert(r.path);
      uncovered << r.path;
    }
  QHash<QString, QList<TrackRecord>> fetched;
  if (!uncovered.isEmpty() && s_.knownRows) {
    try {
      // If this read fails, the playlist still opens, with records made from its own rows.
      fetched = s_.knownRows(uncovered);
    } catch (const std::exception& e) {
      logLine(logSync(), QStringLiteral("[local-open] known rows unavailable: ") +
                             QString::fromUtf8(e.what()));
    }
  }
  QHash<QString, QHash<int, TrackRecord>> known;
  for (const SubsongInfo& r : rows)
    if (!known.contains(r.path))
      known.insert(r.path, bySubsong(batch.covered.contains(r.path) ? batch.known.value(r.path)
                                                                    : fetched.value(r.path)));
  const QString album = stemOf(baseOf(path));
  QList<TrackRecord> out;
  for (const SubsongInfo& r : rows) {
    const auto k = known.value(r.path).constFind(r.sub);
    const bool hasKnown = k != known.value(r.path).constEnd();
    // The playlist's title comes first, then the known row's, then the position counted from 1: an
    // untitled row of index 0 is called "1". The length is chosen the same way, but may stay
    // unknown.
    QString title = r.title.value_or(QString());
    if (title.isEmpty() && hasKnown) title = k->title.value_or(QString());
    if (title.isEmpty()) title = QString::number(r.index + 1);
    std::optional<double> duration =
        secondsOf(r.durationMs ? std::optional<qint64>(*r.durationMs) : std::nullopt);
    if (!duration && hasKnown) duration = k->durationS;
    if (hasKnown) {
      TrackRecord t = *k;
      t.title = title;
      t.durationS = duration;
      // The playlist's file name stands in as the album where the known row has none, so an album
      // from the library is kept.
      if (isEmptyText(t.metaAlbum)) t.metaAlbum = album;
      out << t;
    } else {
      out << newEntry(r.path, r.sub, title, album, duration, fileExtension(baseOf(r.path)));
    }
  }
  return out;
}

std::optional<QList<TrackRecord>> LocalOpenResolver::m3uSubsongsFor(
    const QString& path, M3uLookupCache* cache, const std::optional<QString>& album) {
  try {
    const auto rows = m3u::probeLocalM3u(path, cache);
    if (!rows || rows->isEmpty()) return std::nullopt;
    const QString name = baseOf(path).toLower();
    QList<SubsongInfo> own;
    QSet<QString> files;
    for (const SubsongInfo& r : *rows) {
      // Folder and case are left out of the comparison, so a row reading TUNE.NSF matches
      // tune.nsf.
      files.insert(baseOf(r.path).toLower());
      if (baseOf(r.path).toLower() == name) own << r;
    }
    if (own.isEmpty()) return std::nullopt;
    // One row each for a.sid and b.sid describes an album, and a.sid is then probed as usual;
    // three rows for a.sid describe its subsongs, even if b.sid is listed too.
    if (own.size() == 1 && files.size() > 1) return std::nullopt;  // an album, not subsongs
    QList<TrackRecord> out;
    for (int i = 0; i < own.size(); ++i) {
      const SubsongInfo& r = own[i];
      const QString title =
          r.title && !r.title->isEmpty() ? *r.title : numberedTitle(stemOf(baseOf(path)), i + 1);
      out << newEntry(path, r.sub, title, album,
                      secondsOf(r.durationMs ? std::optional<qint64>(*r.durationMs) : std::nullopt),
                      fileExtension(baseOf(path)));
    }
    return out;
  } catch (...) {
    // A failure reads as "no playlist", after which both callers go on to probe the file.
    return std::nullopt;
  }
}

std::optional<QList<TrackRecord>> LocalOpenResolver::uadeEntries(
    const QString& path, const QString& base, const std::optional<QString>& album,
    bool numberByBase) {
  if (!s_.uadeListing) return std::nullopt;
  std::optional<UadeListing> info;
  try {
    info = s_.uadeListing(path, cancel_);
  } catch (...) {
    return std::nullopt;
  }
  // With a single playable subsong there is nothing to split, so the caller makes its usual
  // record.
  if (!info || info->subsongCount <= 1 || info->playable.size() <= 1) return std::nullopt;
  const std::optional<QString> artist =
      info->authors.isEmpty() ? std::nullopt : std::optional<QString>(info->authors.join(", "));
  QList<TrackRecord> out;
  for (int i = 0; i < info->playable.size(); ++i) {
    const auto& sub = info->playable[i];
    // The record keeps the subsong's own number while titles count without gaps: playable subsongs
    // 0, 2 and 5 are titled (1), (2) and (3). With numberByBase, used for unpacked archives, title
    // and album come from the caller; otherwise they come from the file name and the listing.
    TrackRecord t = newEntry(path, sub.number,
                             numberByBase ? base + QStringLiteral(" (%1)").arg(i + 1)
                                          : numberedTitle(stemOf(baseOf(path)), i + 1),
                             numberByBase ? album : info->album, secondsOf(sub.ms),
                             fileExtension(baseOf(path)));
    t.artist = artist;
    out << t;
  }
  return out;
}

QList<TrackRecord> LocalOpenResolver::fileEntries(const QString& path, Batch& batch) {
  const QString name = baseOf(path);
  const QString ext = fileExtension(name);
  QList<TrackRecord> known;
  bool knownRead = false;
  // Fetched at first use and then kept: a file whose subsongs come from an M3U returns before any
  // query is made.
  auto knownRows = [&]() -> const QList<TrackRecord>& {
    if (!knownRead) {
      known = knownFor(path, batch.known, batch.covered, s_);
      knownRead = true;
    }
    return known;
  };
  if (multiSubsongExts().contains(ext)) {
    // A playlist beside the file goes before the engine's probe, since it can name subsongs and
    // their lengths.
    if (auto r = m3uSubsongsFor(path, batch.m3u, std::nullopt)) return *r;
    // One probe serves both the count and the subsongs' facts.
    const QList<SubsongInfo> subs = probe(path);
    const QHash<int, TrackRecord> byNumber = bySubsong(knownRows());
    if (auto r = subsongRecordsFrom(subs, path, std::nullopt, byNumber)) return *r;
    // The probe gave a bare count: three subsongs of tune.nsf become "tune (1)" to "tune (3)" with
    // the numbers 0 to 2, and a known row takes the place of the one with its number.
    if (subs.size() > 1) {
      QList<TrackRecord> out;
      for (int i = 0; i < subs.size(); ++i)
        out << byNumber.value(i, newEntry(path, i, numberedTitle(stemOf(name), i + 1), std::nullopt,
                                          std::nullopt, ext));
      return out;
    }
    // The probe found fewer than two subsongs, but the library knows the file: its rows are taken
    // as they are.
    if (!knownRows().isEmpty()) return knownRows();
  }
  // Reached by files outside the set and by listed ones for which neither playlist, probe nor
  // library gave rows.
  if (auto r = uadeEntries(path, QString(), std::nullopt, false)) return *r;
  // Only a row for the file itself will do: subsong 0 without an entry path. Its missing format is
  // filled from the extension.
  for (const TrackRecord& k : knownRows())
    if (k.subsongIdx == 0 && k.entryPath.isEmpty()) {
      TrackRecord t = k;
      if (isEmptyText(t.formatExt)) t.formatExt = ext;
      return {t};
    }
  return {newEntry(path, 0, stemOf(name), std::nullopt, std::nullopt, ext)};
}

QList<TrackRecord> LocalOpenResolver::fillFromM3uHeader(const QString& path,
                                                        QList<TrackRecord> entries,
                                                        M3uLookupCache* cache) {
  if (entries.isEmpty()) return entries;
  // One row with an online id is enough to leave the whole list untouched.
  for (const TrackRecord& e : entries)
    if (!isEmptyText(e.onlineId)) return entries;
  // A single title cannot serve several subsongs, so it is applied to a lone first subsong. There
  // it replaces the present title, which may be no more than the file name.
  if (entries.size() == 1 && entries.first().subsongIdx == 0) {
    if (const auto e = m3u::localM3uEntryFor(path, cache); e && e->title) {
      const QString t = e->title->trimmed();
      if (!t.isEmpty() && t != entries.first().title) entries.first().title = t;
    }
  }
  // When nothing is missing, the playlist's header need not be looked up.
  bool lacking = false;
  for (const TrackRecord& e : entries)
    if (isEmptyText(e.artist) || isEmptyText(e.metaAlbum)) lacking = true;
  if (!lacking) return entries;
  const auto info = m3u::localM3uInfo(path, cache);
  if (!info) return entries;
  const std::optional<QString> artists =
      info->artists.isEmpty() ? std::nullopt : std::optional<QString>(info->artists.join(", "));
  if (!artists && !info->album) return entries;
  for (TrackRecord& e : entries) {
    // Fills gaps only: an artist or album already there is kept.
    if (isEmptyText(e.artist) && artists) e.artist = artists;
    if (isEmptyText(e.metaAlbum) && info->album) e.metaAlbum = info->album;
  }
  return entries;
}

QList<TrackRecord> LocalOpenResolver::expandLocalModules(const QList<TrackRecord>& entries) {
  // One request for all the files ahead of the loop, where uadeEntries asks about them singly.
  if (s_.uadePrefetch && !entries.isEmpty()) {
    QStringList files;
    for (const TrackRecord& e : entries) files << e.filePath;
    s_.uadePrefetch(files, cancel_);
  }
  M3uLookupCache cache;
  QList<TrackRecord> out;
  for (const TrackRecord& e : entries) {
    // A cancelled expansion answers the rows made so far, without the entries it did not reach.
    if (cancelled()) break;
    const QString fmt = e.formatExt.value_or(QString()).toLower();
    const QString name = !isEmptyText(e.title) ? *e.title : baseOf(e.filePath);
    // Finds the bare name in either spelling: with the format mod, both mod.Tune and Tune.mod give
    // "Tune".
    const QString base = !fmt.isEmpty() && name.toLower().startsWith(fmt + QLatin1Char('.'))
                             ? name.mid(fmt.size() + 1)
                             : stemOf(name);
    // The first source that knows several subsongs replaces the entry and ends the round; when
    // none does, the entry stays as it was extracted.
    if (auto r = uadeEntries(e.filePath, base, e.metaAlbum, true)) {
      out += *r;
      continue;
    }
    if (!multiSubsongExts().contains(fmt)) {
      out << e;
      continue;
    }
    if (auto r = m3uSubsongsFor(e.filePath, &cache, e.metaAlbum)) {
      out += *r;
      continue;
    }
    const QList<SubsongInfo> subs = probe(e.filePath);
    if (auto r = subsongRecordsFrom(subs, e.filePath, e.metaAlbum, {})) {
      out += *r;
      continue;
    }
    if (subs.size() > 1) {
      for (int i = 0; i < subs.size(); ++i)
        out << newEntry(e.filePath, i, base + QStringLiteral(" (%1)").arg(i + 1), e.metaAlbum,
                        std::nullopt, fmt);
      continue;
    }
    out << e;
  }
  return out;
}

// ---------------------------------------------------------------- job

namespace {

QThreadPool& openingPool() {
  // One thread: resolutions run in the order started, and the engine's probe (one answer
  // read back after the call) is never asked from two of them at once.
  static QThreadPool* pool = workerpools::create(1, 60000);
  return *pool;
}

// Lives on the UI thread until the worker is done with it, so that the worker never posts to
// a job that is gone: the job only listens to it.
class JobRelay : public QObject {
  Q_OBJECT
signals:
  void rows(const QList<TrackRecord>& rows);
  void notice(LocalOpenNotice notice);
  void finished();
};

}  // namespace

LocalOpenJob::LocalOpenJob(QStringList paths, LocalOpenServices services, QObject* parent)
    : QObject(parent), cancel_(std::make_shared<std::atomic_bool>(false)) {
  {
    // Registered before the worker starts, so that stopAll also reaches a job still waiting in the
    // pool.
    std::lock_guard lock(gJobsLock);
    std::erase_if(gJobFlags, [](const auto& f) { return f.expired(); });
    gJobFlags.push_back(cancel_);
  }
  // The last reference may fall on the worker. deleteLater passes the deletion to the relay's own
  // thread, behind the calls already queued there, so the plain pointer those calls carry stays
  // valid.
  std::shared_ptr<JobRelay> relay(new JobRelay, [](JobRelay* r) { r->deleteLater(); });
  connect(relay.get(), &JobRelay::rows, this, &LocalOpenJob::rows);
  connect(relay.get(), &JobRelay::notice, this, &LocalOpenJob::notice);
  connect(relay.get(), &JobRelay::finished, this, &LocalOpenJob::finished);
  // The worker shares ownership of the flag and can still read it after the job is gone.
  auto cancel = cancel_;
  openingPool().start([relay, cancel, paths = std::move(paths), services = std::move(services)] {
    JobRelay* r = relay.get();
    auto post = [r](auto f) { QMetaObject::invokeMethod(r, f, Qt::QueuedConnection); };
    QList<TrackRecord> pending;
    QSet<QString> pendingFiles;
    bool firstSent = false;
    QElapsedTimer sinceSent;
    auto flush = [&] {
      if (pending.isEmpty()) return;
      // Rows of several files go in parts: a playlist's thousands reach the UI thread as
      // short events with others between them. A lone file's subsongs go whole.
      const qsizetype part = pendingFiles.size() >= 2 ? kRowsPerPost : pending.size();
      // The last part may be shorter: mid stops at the end of the list.
      for (qsizetype at = 0; at < pending.size(); at += part)
        post([r, rows = pending.mid(at, part)] { emit r->rows(rows); });
      pending.clear();
      pendingFiles.clear();
      firstSent = true;
      sinceSent.restart();
    };
    LocalOpenResolver resolver(
        services, [&](LocalOpenNotice n) { post([r, n] { emit r->notice(n); }); }, cancel.get());
    resolver.open(paths, [&](const QList<TrackRecord>& entries) {
      pending += entries;
      for (const TrackRecord& e : entries) pendingFiles.insert(e.filePath);
      // The first rows leave once two files are known: a lone file's subsongs are judged
      // as a whole (the short-subsong rule), anything more starts playing at once.
      if (!firstSent ? pendingFiles.size() >= 2 : sinceSent.elapsed() >= kFlushIntervalMs) flush();
    });
    // Sends what the thresholds held back, such as the rows of a lone file. A cancelled job sends
    // no further rows but still posts finished, which is queued behind the rows sent before.
    if (!cancel->load()) flush();
    post([r] { emit r->finished(); });
  });
}

// Asks the worker to stop without waiting for it. What it still posts goes to the relay, whose
// connections to this job end with the job.
LocalOpenJob::~LocalOpenJob() { cancel_->store(true); }

void LocalOpenJob::stopAll(int atMostMs) {
  // Set first, so that a job made while the list is walked is stopped too. The jobs' own flags are
  // needed as well, because archive extraction and the waits on the UI thread see only the flag
  // handed to them.
  gStopAll.store(true);
  {
    std::lock_guard lock(gJobsLock);
    for (const auto& f : gJobFlags)
      if (auto flag = f.lock()) flag->store(true);
  }
  // Waits for running and queued openings alike, but no longer than atMostMs.
  openingPool().waitForDone(atMostMs);
}

#include "local_open.moc"
