/*
 * Works out what a tap on a recently played entry should queue. resolveRecentTap tries an album
 * entry through albumRows first, then the entry's own file, and ends with a single track when
 * neither gives a list. The row builders match the wanted path and subsong pairs against rows
 * already known, so library rows are kept and only the gaps get fresh ones. Disk, engine, database
 * and catalogue are reached through the functions in RecentPlayServices, whose standard versions
 * are assembled at the end.
 */
#include "screens/recent_play.h"

#include <QCoro/QCoroFuture>
#include <QDirIterator>
#include <QFileInfo>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

#include "catalogue/archive_extraction.h"
#include "catalogue/format_metadata.h"
#include "catalogue/m3u_playlists.h"
#include "catalogue/quaven_db.h"
#include "engine/formats.h"
#include "persistence/local_db.h"
#include "playback/subsong_rules.h"
#include "sync/local_open.h"

namespace {

// The folder part is cut off first, so a dot in a folder name is not taken for an extension:
// "/a.b/song" gives "" and "/x/Tune.MOD" gives "mod".
QString extOf(const QString& path) {
  const QString name = path.section(QLatin1Char('/'), -1);
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  return dot < 0 ? QString() : name.mid(dot + 1).toLower();
}

// Drops the last suffix only: "a.b.mod" gives "a.b".
QString baseOf(const QString& path) { return QFileInfo(path).completeBaseName(); }

// A new row of the same file (or album) as `first`, for a subsong or a file it lacks.
TrackRecord rowLike(const TrackRecord& first, const QString& path, qint64 subsong,
                    const QString& title) {
  // The copy carries over what the rows share, such as artist, album and source. The fields reset
  // below belong to one library row, and keeping them would make the new row pass for that one.
  TrackRecord t = first;
  t.id.clear();
  t.filePath = path;
  t.entryPath.clear();
  t.subsongIdx = subsong;
  t.title = title;
  t.durationS.reset();
  t.position.reset();
  t.isFavorite = false;
  t.inLibrary = false;
  t.playCount = 0;
  return t;
}

// The path is compared without case but the subsong must be equal, and the first match wins. An
// empty result tells the callers to build a row with rowLike.
std::optional<TrackRecord> existingOf(const QList<TrackRecord>& rows, const QString& path,
                                      qint64 subsong) {
  for (const TrackRecord& t : rows)
    if (t.filePath.compare(path, Qt::CaseInsensitive) == 0 && t.subsongIdx == subsong) return t;
  return std::nullopt;
}

// The subsong rows of one file: the known row of each subsong, else "{name} ({n})".
QCoro::Task<QList<TrackRecord>> countedRows(const RecentPlayServices& s, QString path, int count,
                                            QList<TrackRecord> known, TrackRecord first) {
  // The subsong numbers are asked for instead of counted from 0 to count - 1, because an engine's
  // own numbering may differ. They are stored as they come; the title adds one, so subsong 0 of
  // "tune.sid" becomes "tune (1)".
  auto listing = s.subsongIndices(path, count);
  const QList<int> indices = co_await listing;
  QList<TrackRecord> rows;
  for (int i : indices) {
    if (auto t = existingOf(known, path, i))
      rows << *t;
    else
      rows << rowLike(first, path, i, QStringLiteral("%1 (%2)").arg(baseOf(path)).arg(i + 1));
  }
  co_return rows;
}

// Splits a file by the subsongs reported as playable. With one or none of them the existing rows
// come back untouched, so callers judge by the size of the result whether there is anything to
// split.
QCoro::Task<QList<TrackRecord>> uadeRows(const RecentPlayServices& s, QString path,
                                         QList<TrackRecord> existing,
                                         std::optional<TrackRecord> first) {
  auto asking = s.uadePlayable(path);
  const QList<QPair<qint64, qint64>> playable = co_await asking;
  if (playable.size() <= 1) co_return existing;
  // Without a known row the template is blank apart from its source; rowLike then supplies path,
  // subsong and title.
  TrackRecord base = first.value_or(TrackRecord());
  if (!first) base.source = QStringLiteral("local");
  const QString name = uadeDisplayName(path);
  QList<TrackRecord> rows;
  for (const auto& [index, ms] : playable) {
    if (auto t = existingOf(existing, path, index)) {
      rows << *t;
      continue;
    }
    TrackRecord t = rowLike(base, path, index, QStringLiteral("%1 (%2)").arg(name).arg(index + 1));
    // A length of 0 stands for unknown and leaves the duration unset, as rowLike made it. A length
    // of 95500 ms becomes 95.5 s.
    if (ms > 0) t.durationS = ms / 1000.0;
    rows << t;
  }
  co_return rows;
}

// The subsong count of a file: its rows', else the catalogue's, else the engine's probe.
QCoro::Task<int> subsongCount(const RecentPlayServices& s, QString path, qint64 known,
                              std::optional<QString> onlineId) {
  // A count of 1 or less is not taken as final, so the next source is asked. The probe's answer
  // replaces the earlier value even when it is lower, and callers must cope with 0.
  qint64 count = known;
  if (count <= 1 && onlineId && !onlineId->isEmpty()) {
    // Only the part before "#" names the song in the catalogue: "abc#3" is looked up as "abc".
    auto asking = s.catalogueSubsongCount(onlineId->section(QLatin1Char('#'), 0, 0));
    count = (co_await asking).value_or(count);
  }
  if (count <= 1) {
    auto probing = s.probeCount(path);
    count = co_await probing;
  }
  co_return int(count);
}

// Refines the album's tracks in three steps: split a lone file into subsongs, otherwise look for
// more files in its folder, then expand modules. Each step leaves the rows alone when it has
// nothing to add. No tracks in means no rows out, which sends resolveRecentTap on to the
// catalogue.
QCoro::Task<QList<TrackRecord>> albumRows(const RecentPlayServices& s, RecentEntry e,
                                          QList<TrackRecord> tracks) {
  QList<TrackRecord> rows = tracks;
  if (tracks.isEmpty()) co_return rows;
  const TrackRecord first = tracks.first();
  const QString path = first.filePath;
  // Splitting applies only when all tracks lie in the same file; an album of several files goes
  // straight to the folder check.
  const bool oneFile = std::all_of(tracks.begin(), tracks.end(),
                                   [&](const TrackRecord& t) { return t.filePath == path; });
  if (oneFile) {
    if (isUadePath(path)) {
      auto building = uadeRows(s, path, tracks, first);
      const QList<TrackRecord> u = co_await building;
      // The split list must be longer than the known one to replace it, so a short answer cannot
      // drop tracks.
      if (u.size() > tracks.size()) rows = u;
    } else if (isMultiSubsongExt(extOf(path))) {
      auto reading = s.m3uEntries(path);
      const QList<SubsongInfo> m3u = co_await reading;
      // A playlist that names this file decides the order and number of rows, whatever its length.
      // Known rows keep their own titles; a new row without a title gets its number counted from
      // 1, so index 0 is "1".
      if (!m3u.isEmpty()) {
        rows.clear();
        for (const SubsongInfo& entry : m3u) {
          if (auto t = existingOf(tracks, entry.path, entry.sub)) {
            rows << *t;
            continue;
          }
          TrackRecord t = rowLike(first, entry.path, entry.sub,
                                  entry.title.value_or(QString::number(entry.index + 1)));
          if (entry.durationMs) t.durationS = *entry.durationMs / 1000.0;
          t.formatExt = extOf(entry.path);
          rows << t;
        }
      } else {
        // All rows share one file here, so the first row's count and online id serve for it.
        auto counting = subsongCount(s, path, first.subsongCount.value_or(0), first.onlineId);
        const int count = co_await counting;
        if (count > tracks.size()) {
          auto building = countedRows(s, path, count, tracks, first);
          rows = co_await building;
        }
      }
    }
  }
  // An album downloaded as loose files may hold more modules than the database lists.
  const QString albumId = e.albumId.value_or(QString());
  // Equal sizes are read as "not split above". After a split the folder is not scanned, since a
  // list of whole files would replace the subsongs.
  bool scan = !albumId.isEmpty() && !rows.isEmpty() && rows.size() == tracks.size();
  if (scan) {
    auto asking = s.albumMaterialised(albumId);
    // For an album the database reports as materialised, its own list stands and the folder is not
    // walked.
    scan = !(co_await asking);
  }
  if (scan) {
    auto listing = s.audioFilesBelow(QFileInfo(first.filePath).path());
    const QStringList files = co_await listing;
    // The folder wins only with more files than tracks: 3 tracks and 12 files give 12 rows in path
    // order, while 12 and 12 keep the database's order.
    if (files.size() > tracks.size()) {
      rows.clear();
      for (const QString& f : files) {
        if (auto t = existingOf(tracks, f, 0)) {
          rows << *t;
          continue;
        }
        TrackRecord t = rowLike(first, f, 0, baseOf(f));
        t.formatExt = extOf(f);
        t.source = first.onlineId ? QStringLiteral("online") : QStringLiteral("local");
        rows << t;
      }
    }
  }
  // Module expansion is meant for rows that are each a whole file. A subsong above 0 or a repeated
  // path shows the list is already split: subsongs 0 and 1 of one file make 2 rows but 1 path, so
  // they are left as they are.
  QSet<QString> paths;
  bool subsongs = false;
  for (const TrackRecord& t : rows) {
    paths.insert(t.filePath);
    subsongs = subsongs || t.subsongIdx > 0;
  }
  if (!subsongs && paths.size() == rows.size()) {
    auto expanding = s.expandModules(rows);
    rows = co_await expanding;
  }
  co_return rows;
}

}  // namespace

// Also the template for new rows when the file has several subsongs but no database row. Fields
// the entry does not carry, such as the id, keep their defaults.
TrackRecord recentEntryRecord(const RecentEntry& e) {
  TrackRecord t;
  t.filePath = e.filePath;
  t.entryPath = e.entryPath;
  t.subsongIdx = e.subsongIdx;
  t.title = e.label;
  t.artist = e.artist;
  t.metaAlbum = e.albumName;
  t.albumId = e.albumId;
  t.onlineId = e.onlineId;
  t.formatExt = extOf(e.filePath);
  t.source = e.onlineId ? QStringLiteral("online") : QStringLiteral("local");
  t.artworkUrl = e.artworkUrl;
  t.platformName = e.platformName;
  t.subsongCount = e.subsongCount;
  return t;
}

bool isRecentScanAudio(const QString& fileName) {
  // Accepted in addition to the decoder list and the archive test below; built once, on the first
  // call.
  static const QSet<QString> extra{"nsf", "nsfe", "ay",  "gbs", "kss", "sap", "hes", "vgm", "vgz",
                                   "sid", "psid", "rsid", "mgs", "bgm", "opx", "mpk", "mbm"};
  const QString name = fileName.section(QLatin1Char('/'), -1).toLower();
  const QString ext = extOf(name);
  const QString prefix = name.section(QLatin1Char('.'), 0, 0);  // Amiga names: "mdat.title"
  // Either end of the name may match. A name without a dot has no extension but is its own prefix,
  // so a file called just "sid" counts as well.
  for (const QString& e : {ext, prefix}) {
    if (e.isEmpty()) continue;
    if (kAllDecoderExts.contains(e) || archives::isExtractedAudioExt(e) || extra.contains(e)) return true;
  }
  return false;
}

// Entry and services are taken by value because a coroutine keeps its parameters in its frame,
// where they outlast each wait. The helpers above take the services by reference, which holds only
// because they are awaited before this frame ends.
QCoro::Task<RecentPlan> resolveRecentTap(RecentEntry e, RecentPlayServices s) {
  RecentPlan plan;
  const QString album = e.albumName.value_or(QString());
  if (e.isAlbum && !album.isEmpty()) {
    auto reading = s.albumTracks(album, e.albumId, e.filePath);
    QList<TrackRecord> tracks = co_await reading;
    // One row or none may mean that the album is a single multi-song file, so the rows of that
    // file are read instead, provided it is still on disk.
    if (tracks.size() <= 1 && !e.filePath.isEmpty()) {
      auto checking = s.exists(e.filePath);
      if (co_await checking) {
        auto again = s.fileTracks(e.filePath);
        tracks = co_await again;
      }
    }
    auto building = albumRows(s, e, tracks);
    const QList<TrackRecord> rows = co_await building;
    if (!rows.isEmpty()) {
      plan.kind = RecentPlan::Kind::Local;
      plan.local = rows;
      co_return plan;
    }
    // Asked only when nothing local was found. An empty answer is no end either: the entry is then
    // handled like a track below.
    auto asking = s.catalogueAlbum(album);
    const QList<SearchResult> remote = co_await asking;
    if (!remote.isEmpty()) {
      plan.kind = RecentPlan::Kind::Catalogue;
      plan.catalogue = remote;
      co_return plan;
    }
  }
  // An entry without a path, or whose file is gone, leaves both values as they are here and ends
  // as a single track.
  QList<TrackRecord> known;
  bool present = false;
  if (!e.filePath.isEmpty()) {
    auto checking = s.exists(e.filePath);
    present = co_await checking;
  }
  if (present) {
    auto reading = s.fileTracks(e.filePath);
    known = co_await reading;
    const std::optional<TrackRecord> first =
        known.isEmpty() ? std::nullopt : std::optional(known.first());
    if (isUadePath(e.filePath)) {
      auto building = uadeRows(s, e.filePath, known, first);
      const QList<TrackRecord> rows = co_await building;
      if (rows.size() > 1) {
        plan.kind = RecentPlan::Kind::Local;
        plan.local = rows;
        int at = 0;
        // The start is searched by subsong number because the playable numbers may have gaps: with
        // subsongs 1, 2 and 5, an entry of 5 starts at row 2. If it is not listed, playing starts
        // at row 0.
        for (int i = 0; i < rows.size(); ++i)
          if (rows[i].subsongIdx == e.subsongIdx) {
            at = i;
            break;
          }
        plan.start = at;
        co_return plan;
      }
    } else {
      // Rows of one file may carry different counts or none, so the largest is used and a missing
      // one counts as 0.
      qint64 most = 0;
      for (const TrackRecord& t : known) most = std::max(most, t.subsongCount.value_or(0));
      auto counting = subsongCount(s, e.filePath, most, e.onlineId);
      const int count = co_await counting;
      if (count > 1) {
        auto building = countedRows(s, e.filePath, count, known, first.value_or(recentEntryRecord(e)));
        const QList<TrackRecord> rows = co_await building;
        if (!rows.isEmpty()) {
          plan.kind = RecentPlan::Kind::Local;
          plan.local = rows;
          // Kept within the list: an entry of subsong 7 with only 4 rows starts at row 3.
          plan.start = int(std::clamp<qint64>(e.subsongIdx, 0, rows.size() - 1));
          co_return plan;
        }
      }
    }
  }
  plan.kind = RecentPlan::Kind::Single;
  // A row from the library is preferred to one made from the entry, as it carries the library's
  // own data.
  plan.single = existingOf(known, e.filePath, e.subsongIdx).value_or(recentEntryRecord(e));
  co_return plan;
}

// A lambda coroutine reads its captures from the function object and not from its own frame, so
// the services must outlive the tasks they hand out. The database is not owned and must live as
// long. Without one, the album, file and materialised lookups answer empty or false.
RecentPlayServices RecentPlayServices::standard(LocalDb* db) {
  RecentPlayServices s;
  s.albumTracks = [db](QString album, std::optional<QString> albumId,
                       QString near) -> QCoro::Task<QList<TrackRecord>> {
    if (!db) co_return {};
    auto reading =
        db->getTracksForAlbum(album, albumId, near.isEmpty() ? std::nullopt : std::optional(near));
    co_return co_await reading;
  };
  s.fileTracks = [db](QString path) -> QCoro::Task<QList<TrackRecord>> {
    if (!db) co_return {};
    auto reading = db->getTracksForFile(path);
    co_return co_await reading;
  };
  s.albumMaterialised = [db](QString albumId) -> QCoro::Task<bool> {
    if (!db) co_return false;
    auto asking = db->isAlbumMaterialised(albumId);
    co_return co_await asking;
  };
  s.catalogueSubsongCount = [](QString songId) -> QCoro::Task<std::optional<qint64>> {
    auto fetching = QuavenDb::getSongContext(songId);
    const auto context = co_await fetching;
    if (!context) co_return std::nullopt;
    co_return context->song.subsongCount;
  };
  s.catalogueAlbum = [](QString album) -> QCoro::Task<QList<SearchResult>> {
    CatalogueFilters f;
    f.albumName = album;
    // A failed catalogue query counts as an empty album, so the tap falls back to the entry's file
    // instead of failing.
    try {
      auto browsing = QuavenDb::browse(250, f);
      co_return co_await browsing;
    } catch (const std::exception&) {
      co_return {};
    }
  };
  s.uadePlayable = [](QString path) -> QCoro::Task<QList<QPair<qint64, qint64>>> {
    auto asking = UadeInfoService::instance().forPath(path);
    const auto info = co_await asking;
    QList<QPair<qint64, qint64>> out;
    if (!info) co_return out;
    for (const UadeSubsong& sub : uadePlayableSubsongs(*info))
      out.append({sub.idx, sub.lengthMs.value_or(0)});
    co_return out;
  };
  s.exists = [](QString path) -> QCoro::Task<bool> {
    QFuture<bool> checking = QtConcurrent::run([path] { return QFileInfo::exists(path); });
    co_return co_await checking;
  };
  s.m3uEntries = [](QString path) -> QCoro::Task<QList<SubsongInfo>> {
    QFuture<QList<SubsongInfo>> reading = QtConcurrent::run([path]() -> QList<SubsongInfo> {
      // Caught inside the worker, so an unreadable playlist acts like a missing one and albumRows
      // goes on to count subsongs.
      try {
        const QString dir = QFileInfo(path).path();
        const auto playlist = m3u::findForFile(dir, path);
        if (!playlist) return {};
        QList<SubsongInfo> entries;
        // A playlist may name several files of the folder; entries for the others are dropped.
        for (const SubsongInfo& e : m3u::parseToSubsongs(m3u::readText(*playlist), dir))
          if (e.path.compare(path, Qt::CaseInsensitive) == 0) entries << e;
        return entries;
      } catch (const std::exception&) {
        return {};
      }
    });
    co_return co_await reading;
  };
  s.probeCount = [](QString path) -> QCoro::Task<int> {
    QFuture<int> probing = QtConcurrent::run([path] {
      const LocalOpenServices engine = LocalOpenServices::standard(nullptr);
      // Without a probe function the answer is 0, which the callers treat as a file that cannot be
      // split.
      return engine.probeSubsongs ? int(engine.probeSubsongs(path).size()) : 0;
    });
    co_return co_await probing;
  };
  s.subsongIndices = [](QString path, int count) -> QCoro::Task<QList<int>> {
    QFuture<QList<int>> listing = QtConcurrent::run([path, count] {
      const LocalOpenServices engine = LocalOpenServices::standard(nullptr);
      QList<int> out;
      if (engine.probeSubsongs) {
        const QList<SubsongInfo> probed = engine.probeSubsongs(path);
        // The probe's numbers are used only if it found at least the expected count, and then all
        // of them: 5 probed for a count of 3 give 5. With 2 probed for a count of 5, the numbers
        // come from the extension's general rule instead.
        if (probed.size() >= count)
          for (const SubsongInfo& p : probed) out << p.sub;
      }
      if (out.isEmpty())
        for (int i : genericSubsongIndices(extOf(path), count)) out << i;
      return out;
    });
    co_return co_await listing;
  };
  s.audioFilesBelow = [](QString dir) -> QCoro::Task<QStringList> {
    QFuture<QStringList> listing = QtConcurrent::run([dir] {
      QStringList files;
      QDirIterator it(dir, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
      while (it.hasNext()) {
        const QString f = it.next();
        if (isRecentScanAudio(f)) files << f;
      }
      // A directory walk has no fixed order; sorting gives the same queue each time.
      files.sort();
      return files;
    });
    co_return co_await listing;
  };
  s.expandModules = [db](QList<TrackRecord> rows) -> QCoro::Task<QList<TrackRecord>> {
    QFuture<QList<TrackRecord>> expanding = QtConcurrent::run([db, rows] {
      LocalOpenResolver resolver(LocalOpenServices::standard(db));
      return resolver.expandLocalModules(rows);
    });
    co_return co_await expanding;
  };
  return s;
}
