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

QString extOf(const QString& path) {
  const QString name = path.section(QLatin1Char('/'), -1);
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  return dot < 0 ? QString() : name.mid(dot + 1).toLower();
}

QString baseOf(const QString& path) { return QFileInfo(path).completeBaseName(); }

// A new row of the same file (or album) as `first`, for a subsong or a file it lacks.
TrackRecord rowLike(const TrackRecord& first, const QString& path, qint64 subsong,
                    const QString& title) {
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

std::optional<TrackRecord> existingOf(const QList<TrackRecord>& rows, const QString& path,
                                      qint64 subsong) {
  for (const TrackRecord& t : rows)
    if (t.filePath.compare(path, Qt::CaseInsensitive) == 0 && t.subsongIdx == subsong) return t;
  return std::nullopt;
}

// The subsong rows of one file: the known row of each subsong, else "{name} ({n})".
QCoro::Task<QList<TrackRecord>> countedRows(const RecentPlayServices& s, QString path, int count,
                                            QList<TrackRecord> known, TrackRecord first) {
  const QList<int> indices = co_await s.subsongIndices(path, count);
  QList<TrackRecord> rows;
  for (int i : indices) {
    if (auto t = existingOf(known, path, i))
      rows << *t;
    else
      rows << rowLike(first, path, i, QStringLiteral("%1 (%2)").arg(baseOf(path)).arg(i + 1));
  }
  co_return rows;
}

QCoro::Task<QList<TrackRecord>> uadeRows(const RecentPlayServices& s, QString path,
                                         QList<TrackRecord> existing,
                                         std::optional<TrackRecord> first) {
  const QList<QPair<qint64, qint64>> playable = co_await s.uadePlayable(path);
  if (playable.size() <= 1) co_return existing;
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
    if (ms > 0) t.durationS = ms / 1000.0;
    rows << t;
  }
  co_return rows;
}

// The subsong count of a file: its rows', else the catalogue's, else the engine's probe.
QCoro::Task<int> subsongCount(const RecentPlayServices& s, QString path, qint64 known,
                              std::optional<QString> onlineId) {
  qint64 count = known;
  if (count <= 1 && onlineId && !onlineId->isEmpty())
    count = (co_await s.catalogueSubsongCount(onlineId->section(QLatin1Char('#'), 0, 0)))
                .value_or(count);
  if (count <= 1) count = co_await s.probeCount(path);
  co_return int(count);
}

QCoro::Task<QList<TrackRecord>> albumRows(const RecentPlayServices& s, RecentEntry e,
                                          QList<TrackRecord> tracks) {
  QList<TrackRecord> rows = tracks;
  if (tracks.isEmpty()) co_return rows;
  const TrackRecord first = tracks.first();
  const QString path = first.filePath;
  const bool oneFile = std::all_of(tracks.begin(), tracks.end(),
                                   [&](const TrackRecord& t) { return t.filePath == path; });
  if (oneFile) {
    if (isUadePath(path)) {
      QList<TrackRecord> u = co_await uadeRows(s, path, tracks, first);
      if (u.size() > tracks.size()) rows = u;
    } else if (isMultiSubsongExt(extOf(path))) {
      const QList<SubsongInfo> m3u = co_await s.m3uEntries(path);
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
        const int count = co_await subsongCount(s, path, first.subsongCount.value_or(0),
                                                first.onlineId);
        if (count > tracks.size()) rows = co_await countedRows(s, path, count, tracks, first);
      }
    }
  }
  // An album downloaded as loose files may hold more modules than the database lists.
  const QString albumId = e.albumId.value_or(QString());
  if (!albumId.isEmpty() && !rows.isEmpty() && rows.size() == tracks.size() &&
      !(co_await s.albumMaterialised(albumId))) {
    const QStringList files = co_await s.audioFilesBelow(QFileInfo(first.filePath).path());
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
  QSet<QString> paths;
  bool subsongs = false;
  for (const TrackRecord& t : rows) {
    paths.insert(t.filePath);
    subsongs = subsongs || t.subsongIdx > 0;
  }
  if (!subsongs && paths.size() == rows.size()) rows = co_await s.expandModules(rows);
  co_return rows;
}

}  // namespace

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
  static const QSet<QString> extra{"nsf", "nsfe", "ay",  "gbs", "kss", "sap", "hes", "vgm", "vgz",
                                   "sid", "psid", "rsid", "mgs", "bgm", "opx", "mpk", "mbm"};
  const QString name = fileName.section(QLatin1Char('/'), -1).toLower();
  const QString ext = extOf(name);
  const QString prefix = name.section(QLatin1Char('.'), 0, 0);  // Amiga names: "mdat.title"
  for (const QString& e : {ext, prefix}) {
    if (e.isEmpty()) continue;
    if (kAllDecoderExts.contains(e) || archives::isExtractedAudioExt(e) || extra.contains(e)) return true;
  }
  return false;
}

QCoro::Task<RecentPlan> resolveRecentTap(RecentEntry e, RecentPlayServices s) {
  RecentPlan plan;
  const QString album = e.albumName.value_or(QString());
  if (e.isAlbum && !album.isEmpty()) {
    QList<TrackRecord> tracks = co_await s.albumTracks(album, e.albumId, e.filePath);
    if (tracks.size() <= 1 && !e.filePath.isEmpty() && co_await s.exists(e.filePath))
      tracks = co_await s.fileTracks(e.filePath);
    const QList<TrackRecord> rows = co_await albumRows(s, e, tracks);
    if (!rows.isEmpty()) {
      plan.kind = RecentPlan::Kind::Local;
      plan.local = rows;
      co_return plan;
    }
    const QList<SearchResult> remote = co_await s.catalogueAlbum(album);
    if (!remote.isEmpty()) {
      plan.kind = RecentPlan::Kind::Catalogue;
      plan.catalogue = remote;
      co_return plan;
    }
  }
  QList<TrackRecord> known;
  if (!e.filePath.isEmpty() && co_await s.exists(e.filePath)) {
    known = co_await s.fileTracks(e.filePath);
    const std::optional<TrackRecord> first =
        known.isEmpty() ? std::nullopt : std::optional(known.first());
    if (isUadePath(e.filePath)) {
      const QList<TrackRecord> rows = co_await uadeRows(s, e.filePath, known, first);
      if (rows.size() > 1) {
        plan.kind = RecentPlan::Kind::Local;
        plan.local = rows;
        int at = 0;
        for (int i = 0; i < rows.size(); ++i)
          if (rows[i].subsongIdx == e.subsongIdx) {
            at = i;
            break;
          }
        plan.start = at;
        co_return plan;
      }
    } else {
      qint64 most = 0;
      for (const TrackRecord& t : known) most = std::max(most, t.subsongCount.value_or(0));
      const int count = co_await subsongCount(s, e.filePath, most, e.onlineId);
      if (count > 1) {
        const QList<TrackRecord> rows =
            co_await countedRows(s, e.filePath, count, known, first.value_or(recentEntryRecord(e)));
        if (!rows.isEmpty()) {
          plan.kind = RecentPlan::Kind::Local;
          plan.local = rows;
          plan.start = int(std::clamp<qint64>(e.subsongIdx, 0, rows.size() - 1));
          co_return plan;
        }
      }
    }
  }
  plan.kind = RecentPlan::Kind::Single;
  plan.single = existingOf(known, e.filePath, e.subsongIdx).value_or(recentEntryRecord(e));
  co_return plan;
}

RecentPlayServices RecentPlayServices::standard(LocalDb* db) {
  RecentPlayServices s;
  s.albumTracks = [db](QString album, std::optional<QString> albumId,
                       QString near) -> QCoro::Task<QList<TrackRecord>> {
    if (!db) co_return {};
    co_return co_await db->getTracksForAlbum(album, albumId,
                                             near.isEmpty() ? std::nullopt : std::optional(near));
  };
  s.fileTracks = [db](QString path) -> QCoro::Task<QList<TrackRecord>> {
    if (!db) co_return {};
    co_return co_await db->getTracksForFile(path);
  };
  s.albumMaterialised = [db](QString albumId) -> QCoro::Task<bool> {
    if (!db) co_return false;
    co_return co_await db->isAlbumMaterialised(albumId);
  };
  s.catalogueSubsongCount = [](QString songId) -> QCoro::Task<std::optional<qint64>> {
    const auto context = co_await QuavenDb::getSongContext(songId);
    if (!context) co_return std::nullopt;
    co_return context->song.subsongCount;
  };
  s.catalogueAlbum = [](QString album) -> QCoro::Task<QList<SearchResult>> {
    CatalogueFilters f;
    f.albumName = album;
    try {
      co_return co_await QuavenDb::browse(250, f);
    } catch (const std::exception&) {
      co_return {};
    }
  };
  s.uadePlayable = [](QString path) -> QCoro::Task<QList<QPair<qint64, qint64>>> {
    const auto info = co_await UadeInfoService::instance().forPath(path);
    QList<QPair<qint64, qint64>> out;
    if (!info) co_return out;
    for (const UadeSubsong& sub : uadePlayableSubsongs(*info))
      out.append({sub.idx, sub.lengthMs.value_or(0)});
    co_return out;
  };
  s.exists = [](QString path) -> QCoro::Task<bool> {
    co_return co_await QtConcurrent::run([path] { return QFileInfo::exists(path); });
  };
  s.m3uEntries = [](QString path) -> QCoro::Task<QList<SubsongInfo>> {
    co_return co_await QtConcurrent::run([path]() -> QList<SubsongInfo> {
      try {
        const QString dir = QFileInfo(path).path();
        const auto playlist = m3u::findForFile(dir, path);
        if (!playlist) return {};
        QList<SubsongInfo> entries;
        for (const SubsongInfo& e : m3u::parseToSubsongs(m3u::readText(*playlist), dir))
          if (e.path.compare(path, Qt::CaseInsensitive) == 0) entries << e;
        return entries;
      } catch (const std::exception&) {
        return {};
      }
    });
  };
  s.probeCount = [](QString path) -> QCoro::Task<int> {
    co_return co_await QtConcurrent::run([path] {
      const LocalOpenServices engine = LocalOpenServices::standard(nullptr);
      return engine.probeSubsongs ? int(engine.probeSubsongs(path).size()) : 0;
    });
  };
  s.subsongIndices = [](QString path, int count) -> QCoro::Task<QList<int>> {
    co_return co_await QtConcurrent::run([path, count] {
      const LocalOpenServices engine = LocalOpenServices::standard(nullptr);
      QList<int> out;
      if (engine.probeSubsongs) {
        const QList<SubsongInfo> probed = engine.probeSubsongs(path);
        if (probed.size() >= count)
          for (const SubsongInfo& p : probed) out << p.sub;
      }
      if (out.isEmpty())
        for (int i : genericSubsongIndices(extOf(path), count)) out << i;
      return out;
    });
  };
  s.audioFilesBelow = [](QString dir) -> QCoro::Task<QStringList> {
    co_return co_await QtConcurrent::run([dir] {
      QStringList files;
      QDirIterator it(dir, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
      while (it.hasNext()) {
        const QString f = it.next();
        if (isRecentScanAudio(f)) files << f;
      }
      files.sort();
      return files;
    });
  };
  s.expandModules = [db](QList<TrackRecord> rows) -> QCoro::Task<QList<TrackRecord>> {
    co_return co_await QtConcurrent::run([db, rows] {
      LocalOpenResolver resolver(LocalOpenServices::standard(db));
      return resolver.expandLocalModules(rows);
    });
  };
  return s;
}
