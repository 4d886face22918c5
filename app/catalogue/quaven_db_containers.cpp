// Container albums and subsong rows: a row that stands for several tracks (a chip-music
// container, an album row with the server's track list) becomes one row per playable track
// before it is queued, shown or stored; silent Amiga subsongs are dropped, the start entry of
// a list is found and an album's rows are written into the library.
#include "catalogue/utf8_literal.h"
#include "catalogue/quaven_db.h"
#include "catalogue/file_names.h"

#include "catalogue/m3u_playlists.h"
#include "catalogue/off_thread.h"
#include "engine/quaven_audio.h"
#include "persistence/local_db.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

using catalogue::L;

using catalogue::baseOf;
using catalogue::present;
using catalogue::stemOf;
namespace {

// Only the part after the last dot counts, in lower case and without the dot: "Set.tar.GZ" gives
// "gz". A name without a dot gives an empty text.
QString lowerExtOf(const QString& path) {
  const QString b = baseOf(path);
  const qsizetype dot = b.lastIndexOf(QLatin1Char('.'));
  return dot < 0 ? QString() : b.mid(dot + 1).toLower();
}

// Undoes the suffix that rowsFromProbe adds: "abc#3" gives "abc", and an id without "#" comes back
// whole.
QString baseSongId(const QString& id) { return id.section(QLatin1Char('#'), 0, 0); }

// The comparison is case-sensitive and expects no dot, so pass the result of lowerExtOf. A
// "tar.gz" file matches through "gz".
bool isProbeArchiveExt(const QString& ext) {
  static const QStringList s{L("zip"), L("7z"), L("gz"), L("tar"), L("lha"), L("lzh")};
  return s.contains(ext);
}

// Cuts the server's file name with QuavenDb::fileSegments, so that a member in a subfolder is
// looked for in that subfolder of dir.
QString memberPath(const QString& dir, const QString& filename) {
  return dir + QLatin1Char('/') + QuavenDb::fileSegments(filename).join(QLatin1Char('/'));
}

// An album folder holding anything but artwork and leftovers of an unfinished download.
bool holdsOtherContent(const QString& dir) {
  if (!QFileInfo(dir).isDir()) return false;
  // Hidden and system entries and subfolders are listed as well, so a folder holding nothing but a
  // subfolder counts as having content.
  for (const QFileInfo& e : QDir(dir).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                    QDir::NoDotAndDotDot)) {
    const QString n = e.fileName();
    if (!n.startsWith(QLatin1String("artwork.")) && !n.startsWith(QLatin1String("_tmp_")))
      return true;
  }
  return false;
}

// Wipes what an earlier extraction of another track list left (or everything with force)
// and downloads the album through its first member. Throws on any failure.
QCoro::Task<QString> extractServerAlbum(SearchResult row, QList<SearchResult> members, bool force) {
  // The first member stands for the whole album: its folder is the target, its file is the proof
  // that the right track list is on disk, and its download fetches the rest. members must not be
  // empty, because first() is read at once.
  const QString dir = QuavenDb::artworkDirForResult(members.first());
  QSet<QString> names{QFileInfo(dir).fileName().toLower()};
  if (present(row.album)) names.insert(QuavenDb::sanitize(*row.album).toLower());
  if (present(row.albumId)) names.insert(row.albumId->toLower());
  // An album or folder name can be empty, and an empty name must not take part in the search for
  // copies.
  names.remove(QString());
  const QString firstName = members.first().filename;
  if (force) {
    // The target folder goes first and the copies are added once each. With force there is no look
    // at what they hold.
    QStringList wipe{dir};
    const QStringList copies = co_await QuavenDb::albumCopyDirs(row.songId, names);
    for (const QString& d : copies)
      if (!wipe.contains(d)) wipe << d;
    co_await QuavenDb::wipeAlbumDirs(wipe, false, true);
  } else {
    const QStringList copies = co_await QuavenDb::albumCopyDirs(row.songId, names);
    // Runs through offThread because it touches the disk, and captures copies of its values. It
    // only decides what is stale; the deletion happens after it has returned.
    auto check = [dir, firstName, copies] {
      QStringList wipe;
      // With the first member in place the extraction is current, and nothing is wiped, not even
      // copies elsewhere.
      if (QFileInfo::exists(memberPath(dir, firstName))) return wipe;
      // A folder that holds only artwork or temporary files is left alone, so the artwork survives
      // the download that follows.
      if (holdsOtherContent(dir)) wipe << dir;
      const QString own = QDir::cleanPath(dir);
      // A copy is stale only if it lacks the first member. Paths are compared cleaned, so the
      // target folder under another spelling is not taken for a copy.
      for (const QString& c : copies)
        if (QDir::cleanPath(c) != own && !QFileInfo::exists(memberPath(c, firstName)) &&
            !wipe.contains(c))
          wipe << c;
      return wipe;
    };
    const QStringList wipe = co_await offThread(std::move(check));
    if (!wipe.isEmpty()) {
      QuavenDb::log(L("[QuavenDb] stale album extraction (server tracklist mismatch)"));
      co_await QuavenDb::wipeAlbumDirs(wipe);
    }
  }
  co_await QuavenDb::downloadToLibrary(members.first(), force);
  co_return dir;
}

// The title map, artists and year that a container's playlists give.
struct ContainerTags {
  // Keyed by lower-case file name without folder, which is how rowsFromProbe looks titles up.
  QHash<QString, QString> titles;
  QStringList artists;
  std::optional<qint64> year;
  QHash<QString, qint64> sizes;  // lower-case path -> length
};

// The artists and year passed in are defaults. The container's own playlist overrides them, while
// "!tags.m3u" only fills what is still empty but is the sole source of titles. With 1991 passed
// in, 1993 in the playlist and 1995 in the tags file, the year is 1993. It reads files, so it is
// run through offThread.
ContainerTags readContainerTags(const QString& path, QStringList artists,
                                std::optional<qint64> year, const QList<SubsongInfo>& subs) {
  ContainerTags out;
  const QString dir = QFileInfo(path).absolutePath();
  if (const auto m3uFile = m3u::findM3uForFile(dir, path)) {
    const QString text = m3u::readM3uText(*m3uFile);
    if (const QStringList a = m3u::parseM3uArtists(text); !a.isEmpty()) artists = a;
    if (const auto y = m3u::parseM3uYear(text)) year = *y;
  }
  const QString tagsFile = dir + L("/!tags.m3u");
  if (QFileInfo(tagsFile).isFile()) {
    const QString text = m3u::readM3uText(tagsFile);
    out.titles = m3u::tagTitles(text);
    if (artists.isEmpty())
      if (const QStringList a = m3u::parseM3uArtists(text); !a.isEmpty()) artists = a;
    if (!year)
      if (const auto y = m3u::parseM3uYear(text)) year = *y;
  }
  out.artists = artists;
  out.year = year;
  for (const SubsongInfo& s : subs) {
    const QString key = s.path.toLower();
    // Many subsongs can share one file, so its size is read from disk once.
    if (!out.sizes.contains(key)) out.sizes.insert(key, QFileInfo(s.path).size());
  }
  return out;
}

// Builds one row per probed entry without touching the disk: sizes, titles, artists and year come
// ready in tags, and the collection, rating, artwork and similar values are copied from the
// container's row.
QList<SearchResult> rowsFromProbe(const SearchResult& row, const QString& path,
                                  const QList<SubsongInfo>& subs, const ContainerTags& tags) {
  QList<SearchResult> out;
  QSet<QString> sized;
  const qsizetype n = subs.size();
  for (const SubsongInfo& s : subs) {
    const bool same = QDir::cleanPath(s.path) == QDir::cleanPath(path);
    const QString name = baseOf(s.path);
    SearchResult r;
    const QString key = s.path.toLower();
    // Only the first row of a file carries its size, so that a sum over the rows is right: three
    // subsongs of one 40000-byte file get 40000, 0 and 0.
    r.fileSize = sized.contains(key) ? 0 : tags.sizes.value(key, 0);
    sized.insert(key);
    // The index counts from 0 and the shown position from 1: index 2 of "abc" becomes "abc#2" at
    // position 3. baseSongId and topEntryIndex rely on the "#" form.
    r.songId = row.songId + QLatin1Char('#') + QString::number(s.index);
    // Titles are tried from the most specific source down: the entry's own, the one in the tags
    // file, then the file's stem for a separate member, or the container's title with a number for
    // the container itself, where index 0 gives " (1)".
    if (present(s.title))
      r.title = s.title;
    else if (const auto t = tags.titles.constFind(name.toLower()); t != tags.titles.constEnd())
      r.title = *t;
    else if (!same)
      r.title = stemOf(name);
    else
      r.title = row.subsongTitleBase() + QStringLiteral(" (%1)").arg(s.index + 1);
    r.filename = name;
    r.album = row.album ? row.album : std::optional<QString>(row.displayTitle());
    const QString ext = lowerExtOf(s.path);
    r.formatExt = ext.isEmpty() ? row.formatExt : ext;
    r.year = tags.year;
    r.artistNames = tags.artists;
    r.totalCount = n;
    r.trackPosition = s.index + 1;
    r.subsongIdx = same ? s.sub : 0;
    if (same) r.subsongCount = n;
    r.resolvedSubsong = true;
    if (s.durationMs) r.durationMs = *s.durationMs;
    r.localPath = s.path;
    r.collection = row.collection;
    r.downloadUrl = row.downloadUrl;
    r.platform = row.platform;
    r.rating = row.rating;
    r.artworkUrl = row.artworkUrl;
    r.compoPodium = row.compoPodium;
    out << r;
  }
  return out;
}

}  // namespace

// There are two routes. A row with the server's track list keeps that list, and the files are only
// matched to it; any other row is downloaded and probed for its entries. A failed extraction on
// the first route is logged and the rows are still returned, while a failed download on the second
// reaches the caller.
QCoro::Task<QList<SearchResult>> QuavenDb::expandContainerAlbum(SearchResult row, bool force) {
  if (!row.subsongs.isEmpty()) {
    const QList<SearchResult> bare = subsongRowsFromServer(row);
    // Stays unset when the extraction throws, and the rows are then returned as first built,
    // without a folder.
    std::optional<QString> dir;
    try {
      dir = co_await extractServerAlbum(row, bare, force);
    } catch (const std::exception& e) {
      log(L("[QuavenDb] expandContainerAlbum ERROR: ") + QString::fromUtf8(e.what()));
    }
    const QList<SearchResult> rows = dir ? subsongRowsFromServer(row, dir) : bare;
    co_return co_await dropNoSoundSubsongs(rows);
  }
  const QString path = co_await downloadToLibrary(row);
  const QList<SubsongInfo> subs = co_await probeContainerFile(path);
  // A file without entries is an ordinary track, so the row itself is the result.
  if (subs.isEmpty()) co_return QList<SearchResult>{row};
  const QStringList artists = row.artistNames;
  const std::optional<qint64> year = row.year;
  // The values are copied into the closure, so the work done through offThread doesn't reach into
  // this coroutine's row.
  auto read = [path, artists, year, subs] { return readContainerTags(path, artists, year, subs); };
  const ContainerTags tags = co_await offThread(std::move(read));
  co_return rowsFromProbe(row, path, subs, tags);
}

// The sources are tried in order: an archive goes to probeArchive, then a playlist found for the
// file decides, and the audio engine is asked last. A playlist that yields no entries doesn't end
// the search.
QCoro::Task<QList<SubsongInfo>> QuavenDb::probeContainerFile(QString path) {
  auto probe = [path]() -> QList<SubsongInfo> {
    if (isProbeArchiveExt(lowerExtOf(path))) return probeArchive(path);
    const QString dir = QFileInfo(path).absolutePath();
    if (const auto m3uFile = m3u::findM3uForFile(dir, path)) {
      const QList<SubsongInfo> rows = m3u::parseM3uToSubsongs(m3u::readM3uText(*m3uFile), dir);
      if (!rows.isEmpty()) return rows;
    }
    return QuavenAudio::instance().probeSubsongs(path);
  };
  co_return co_await offThread(std::move(probe));
}

// Looks at the files beside the archive, not inside it, so the archive must already be unpacked
// into its own folder. Subfolders are not searched.
QList<SubsongInfo> QuavenDb::probeArchive(const QString& archivePath) {
  const QString dir = QFileInfo(archivePath).absolutePath();
  QStringList playlists, chips;
  for (const QFileInfo& fi : QDir(dir).entryInfoList(QDir::Files, QDir::Name)) {
    const QString ext = fi.suffix().toLower();
    if (ext == QLatin1String("m3u") || ext == QLatin1String("m3u8"))
      playlists << fi.absoluteFilePath();
    else if (isContainerFormat(ext))
      chips << fi.absoluteFilePath();
  }
  if (!playlists.isEmpty())
    if (const auto chosen = m3u::pickPlaylistM3u(playlists, std::nullopt)) {
      const QList<SubsongInfo> rows = m3u::parseM3uToSubsongs(m3u::readM3uText(*chosen), dir);
      if (!rows.isEmpty()) return rows;
    }
  if (chips.isEmpty()) return {};
  // The folder was listed by name, so with several container files and no usable playlist the
  // first by name is the one probed.
  return QuavenAudio::instance().probeSubsongs(chips.first());
}

// Only rows with a local file and no positive duration are in doubt, and a row is dropped only on
// clear evidence that its subsong is broken. A file that is not Amiga music, a failed lookup or
// unknown information keeps the row.
QCoro::Task<QList<SearchResult>> QuavenDb::dropNoSoundSubsongs(QList<SearchResult> rows) {
  QStringList candidates;
  // Each path is collected once, however many subsongs share it, so that each file is examined
  // once.
  for (const SearchResult& r : rows)
    if (r.durationMs.value_or(0) <= 0 && r.localPath && !candidates.contains(*r.localPath))
      candidates << *r.localPath;
  auto amiga = [candidates] {
    QStringList out;
    for (const QString& p : candidates)
      if (isUadeFileAt(p)) out << p;
    return out;
  };
  const QStringList paths = co_await offThread(std::move(amiga));
  if (paths.isEmpty()) co_return rows;
  QHash<QString, std::optional<UadeInfo>> infos;
  for (const QString& p : paths) {
    try {
      const std::optional<UadeInfo> info = co_await UadeInfoService::instance().forPath(p);
      infos.insert(p, info);
    } catch (const std::exception&) {
    }
  }
  if (infos.isEmpty()) co_return rows;
  QHash<QString, qsizetype> seen;
  QList<SearchResult> kept;
  for (const SearchResult& r : rows) {
    // Counts every row of a file, including those kept at once below. Moving it after the first
    // check would shift the fallback by position for the rows that follow.
    const qsizetype ordinal = seen[r.localPath.value_or(QString())]++;
    if (r.durationMs.value_or(0) > 0 || !r.localPath) {
      kept << r;
      continue;
    }
    const std::optional<UadeInfo> info = infos.value(*r.localPath);
    if (!info || !uadeInfoIsKnown(*info)) {
      kept << r;
      continue;
    }
    bool broken = false;
    // The subsong number is matched first and the row's place among its file's rows second. If the
    // file numbers its subsongs 5 and 6 and the rows say 0 and 1, they are compared by place. A
    // place beyond the list keeps the row.
    const auto byNumber = std::find_if(info->subsongs.begin(), info->subsongs.end(),
                                       [&](const UadeSubsong& s) { return s.idx == r.subsongIdx; });
    if (byNumber != info->subsongs.end())
      broken = uadeSubsongIsBroken(*byNumber);
    else if (ordinal < info->subsongs.size())
      broken = uadeSubsongIsBroken(info->subsongs[ordinal]);
    if (!broken) kept << r;
  }
  // If every row looks broken the full list is returned, so a list with rows does not come back
  // empty.
  co_return kept.isEmpty() ? rows : kept;
}

// Prefers the exact subsong, then any row of the same song, then the start. With top song "abc"
// and subsong 2, a row "abc#2" whose subsongIdx is 2 wins over an earlier "abc#0". The result is 0
// for an empty list too, so check the size before using it as an index.
qsizetype QuavenDb::topEntryIndex(const QList<SearchResult>& rows, const SearchResult& from) {
  if (!present(from.topSongId)) return 0;
  const qint64 sub = from.topSubsongIndex.value_or(0);
  for (qsizetype i = 0; i < rows.size(); ++i)
    if (baseSongId(rows[i].songId) == *from.topSongId && rows[i].subsongIdx == sub) return i;
  for (qsizetype i = 0; i < rows.size(); ++i)
    if (baseSongId(rows[i].songId) == *from.topSongId) return i;
  return 0;
}

// Each track is written on its own, so one failure doesn't stop the others. The album is marked as
// materialised only if all expanded rows were written; a partly written album stays unmarked.
QCoro::Task<void> QuavenDb::materializeAlbumTracks(QString albumName, QList<SearchResult> rows,
                                                   std::optional<QString> albumId) {
  QList<SearchResult> expanded;
  for (const SearchResult& r : rows) {
    if (r.subsongs.isEmpty())
      expanded << r;
    else
      expanded << subsongRowsFromServer(r);
  }
  qsizetype written = 0;
  std::optional<QString> firstFailure;
  for (qsizetype n = 0; n < expanded.size(); ++n) {
    const SearchResult& r = expanded[n];
    try {
      std::optional<QString> file = r.localPath;
      qint64 subsong = r.subsongIdx;
      // A "snesmusic" row without a local path takes both file and subsong from the track already
      // in the library. If there is none, or its file is no ".rsn", the row is skipped and counts
      // as unwritten, which also prevents the mark.
      if (!file && r.collection == QLatin1String("snesmusic")) {
        const auto stored = co_await library()->getTrackByOnlineId(r.songId);
        if (!stored || !stored->filePath.toLower().endsWith(QLatin1String(".rsn"))) continue;
        file = stored->filePath;
        subsong = stored->subsongIdx;
      }
      if (!file) file = localPath(r);
      localdb::UpsertTrack t;
      t.artist = r.artistNames.isEmpty() ? std::nullopt : std::optional<QString>(r.artistNames[0]);
      t.filePath = *file;
      t.formatExt = r.formatExt;
      t.metaAlbum = albumName;
      t.title = present(r.title) ? *r.title : r.filename;
      t.subsongIdx = subsong;
      // Without a position of its own, a track takes its place in the expanded list, counted from
      // 1.
      t.position = r.trackPosition ? *r.trackPosition : n + 1;
      // The library takes seconds: 215500 ms becomes 215.5. An unknown duration is left unset.
      if (r.durationMs) t.durationS = double(*r.durationMs) / 1000.0;
      t.source = L("online");
      t.onlineId = r.songId;
      t.albumId = albumId ? albumId : r.albumId;
      t.artworkUrl = r.artworkUrl;
      t.collectionSlug = r.collection;
      t.platformName = r.platform;
      t.year = r.year;
      co_await library()->upsertTrack(t);
      ++written;
    } catch (const std::exception& e) {
      // Only the first error is kept for the summary line; skipped rows leave none, so the log can
      // show "null" there.
      if (!firstFailure) firstFailure = QString::fromUtf8(e.what());
    }
  }
  if (written < expanded.size())
    log(QStringLiteral("[QuavenDb] materialise \"%1\": %2/%3 ligne(s) \u00e9crite(s) \u2014 1re "
                       "erreur: %4")
            .arg(albumName)
            .arg(written)
            .arg(expanded.size())
            .arg(firstFailure.value_or(L("null"))));
  // The caller's album id takes precedence, and otherwise the first row speaks for the whole list.
  const std::optional<QString> mark =
      albumId ? albumId : (rows.isEmpty() ? std::nullopt : rows.first().albumId);
  if (present(mark) && written == expanded.size()) {
    // The tracks are already stored at this point, so a failure to set the mark is logged and
    // doesn't reach the caller.
    try {
      co_await library()->markAlbumMaterialised(*mark, expanded.size());
    } catch (const std::exception& e) {
      log(L("[QuavenDb] materialise mark ERROR: ") + QString::fromUtf8(e.what()));
    }
  }
  // Listeners are told once, after all writes, and also when some of them failed.
  library()->notifyListeners();
}
