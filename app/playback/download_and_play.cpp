/*
 * Turns a search result into a playable file and hands it to the caller's callback as a TrackLoad.
 * run() tries files on disk first, then asks the catalogue to complete the record, then downloads
 * the single file or, through albumMember(), the album around it. Failures are kept as an
 * exception_ptr and sorted at the end, where a replacement or a refreshed source makes run() call
 * itself again. The object may be destroyed during an await, so run() checks a QPointer to itself
 * before going on.
 */
#include "playback/download_and_play.h"

#include "catalogue/quaven_db.h"
#include "persistence/local_db.h"
#include "platform/app_log.h"
#include "playback/player_controller.h"
#include "playback/player_messages.h"
#include "playback/playback_util.h"
#include "playback/track_enrichment.h"

namespace {

// An empty string counts as missing, like an unset optional; code that tests the optional itself
// lets an empty value through.
bool present(const std::optional<QString>& s) { return s && !s->isEmpty(); }
// "a/b/c.spc" gives "c.spc"; text without a slash comes back whole.
QString lastSegment(const QString& p) { return p.section(QLatin1Char('/'), -1); }

// 1500 ms gives 1.5; an unknown length stays unset rather than becoming 0.
std::optional<double> seconds(const std::optional<qint64>& ms) {
  return ms ? std::optional<double>(*ms / 1000.0) : std::nullopt;
}

// The values of one playable track, whichever source they came from, so that every path in run()
// builds its TrackLoad through the same load().
struct Ready {
  QString path, title, artist, album, albumId, formatExt, onlineId, artworkUrl, artworkDir;
  qint64 subsong = 0;
  std::optional<double> durationS;
  std::optional<qint64> subsongCount;

  TrackLoad load() const {
    TrackLoad l;
    l.track.filePath = path;
    l.track.title = title;
    l.track.artist = artist;
    l.track.album = album;
    l.track.albumId = albumId;
    l.track.formatExt = formatExt;
    l.track.onlineId = onlineId;
    l.track.artworkUrl = artworkUrl;
    l.track.subsongIdx = int(subsong);
    l.track.durationS = durationS;
    if (subsongCount) l.track.subsongCount = int(*subsongCount);
    // The online id alone decides this: a catalogue song played from a library copy still counts
    // as online.
    l.track.source = onlineId.isEmpty() ? QStringLiteral("local") : QStringLiteral("online");
    l.artworkTargetDir = artworkDir;
    return l;
  }
};

// The described record's values (steps 2 and 5).
Ready readyOf(const SearchResult& r, const QString& path, const QString& artworkDir) {
  Ready v;
  v.path = path;
  v.title = r.displayTitle();
  v.artist = r.artistLabel();
  v.album = r.album.value_or(QString());
  v.albumId = r.albumId.value_or(QString());
  v.formatExt = r.formatExt;
  v.onlineId = r.songId;
  v.artworkUrl = r.artworkUrl.value_or(QString());
  v.artworkDir = artworkDir;
  v.subsong = r.subsongIdx;
  v.durationS = seconds(r.durationMs);
  v.subsongCount = r.subsongCount;
  return v;
}

// The record merged with the archive entry the catalogue named for it.
SearchResult mergedWithEntry(const SearchResult& current, const SearchResult& entry) {
  // The entry decides what is fetched (file name, format, addresses, size), the current record
  // which song it is, with the entry filling gaps. Fields not set here, such as durationMs and
  // subsongCount, keep their defaults.
  SearchResult m;
  m.filename = entry.filename;
  m.formatExt = entry.formatExt;
  m.downloadUrl = entry.downloadUrl;
  m.mirrorUrl = entry.mirrorUrl;
  m.fileSize = entry.fileSize;
  m.auxFiles = entry.auxFiles;
  m.collection = entry.collection.isEmpty() ? current.collection : entry.collection;
  m.songId = current.songId;
  m.title = current.title;
  m.totalCount = current.totalCount;
  m.rating = current.rating;
  m.trackPosition = current.trackPosition;
  m.subsongIdx = current.subsongIdx;
  m.artistNames = current.artistNames.isEmpty() ? entry.artistNames : current.artistNames;
  // These lines test whether the optional is set, not whether it holds text: an album set to an
  // empty string still wins over the entry's.
  m.album = current.album ? current.album : entry.album;
  m.albumId = current.albumId ? current.albumId : entry.albumId;
  m.year = current.year ? current.year : entry.year;
  m.platform = current.platform ? current.platform : entry.platform;
  m.artworkUrl = current.artworkUrl ? current.artworkUrl : entry.artworkUrl;
  return m;
}

// The library row of a file for one subsong: the track itself, else the file's row.
QCoro::Task<std::optional<TrackRecord>> matchingRow(LocalDb* db, TrackRecord track,
                                                    qint64 subsong) {
  // Checking the track in hand first saves the query when it is already the wanted subsong.
  if (track.subsongIdx == subsong) co_return track;
  for (const TrackRecord& t : co_await db->getTracksForFile(track.filePath))
    if (t.subsongIdx == subsong) co_return t;
  co_return std::nullopt;
}

// The library's track of a catalogue song, when its file is on disk.
QCoro::Task<std::optional<TrackRecord>> libraryCopy(LocalDb* db, QString songId) {
  std::optional<TrackRecord> track;
  // A failed query counts as no copy, so run() goes on to the catalogue or the download instead of
  // failing.
  try {
    track = co_await db->getTrackByOnlineId(songId);
  } catch (const std::exception&) {
  }
  // A row can outlive its file; without this check a deleted file would go to the player.
  if (track && !playutil::localFileExists(track->filePath)) track.reset();
  co_return track;
}

}  // namespace

// ---------------------------------------------------------------- progress

int DownloadProgress::open(const QString& labelKey, bool cancelable) {
  // Ids rise with each call, so a late close() does not hit an entry opened afterwards.
  const int id = nextId_++;
  open_.push_back({id, labelKey, cancelable});
  emit changed();
  return id;
}

void DownloadProgress::close(int id) {
  const auto it =
      std::find_if(open_.begin(), open_.end(), [id](const Open& o) { return o.id == id; });
  // An id that is no longer open changes nothing and emits no signal.
  if (it == open_.end()) return;
  open_.erase(it);
  emit changed();
}

// Downloads can overlap, and the newest open entry is shown. With A and then B open the label is
// B's; closing B brings A's back, while closing A leaves B's.
QString DownloadProgress::labelKey() const {
  return open_.empty() ? QString() : open_.back().labelKey;
}
bool DownloadProgress::cancelable() const { return !open_.empty() && open_.back().cancelable; }
// Acts on the ambient downloads, not on the entry shown, and closes no entry itself: run() does
// that when its download ends.
void DownloadProgress::cancel() { QuavenDb::cancelAmbientDownloads(); }

// ---------------------------------------------------------------- the routine

DownloadAndPlay::DownloadAndPlay(DownloadProgress* progress, QObject* parent)
    : QObject(parent), progress_(progress) {}

// Looks for the song by title, then by song id, and by position only when the id is empty or holds
// '#'. When nothing fits, or rows is empty, it throws, so that a song from a wrongly resolved
// album is not played in its place.
SearchResult DownloadAndPlay::pickIn(const QList<SearchResult>& rows, const SearchResult& current) {
  if (present(current.title))
    for (const SearchResult& r : rows)
      if (present(r.title) && r.title->compare(*current.title, Qt::CaseInsensitive) == 0) return r;
  for (const SearchResult& r : rows)
    if (r.songId == current.songId) return r;
  // The index is clamped to the list: subsongIdx 7 among 5 rows picks row 4.
  if (!rows.isEmpty() && (current.songId.isEmpty() || current.songId.contains(QLatin1Char('#'))))
    return rows[std::clamp<qsizetype>(current.subsongIdx, 0, rows.size() - 1)];
  throw CatalogueError(
      QStringLiteral("track %1 (\"%2\") is not in album \"%3\" (%4 tracks) \u2014 "
                     "wrong album resolved")
          .arg(current.songId, current.title.value_or(QString()), current.album.value_or(QString()))
          .arg(rows.size()));
}

// Fetches the album around the song and returns the picked row with the path of its file. The
// track list comes first, then one of three ways of unpacking replaces its rows, then pickIn()
// chooses among them. Failures are thrown to run().
QCoro::Task<std::pair<SearchResult, QString>> DownloadAndPlay::albumMember(
    SearchResult current) {
  const std::optional<QString> coll =
      current.collection.isEmpty() ? std::nullopt : std::optional<QString>(current.collection);
  const QList<AlbumDetails> details =
      co_await QuavenDb::fetchAlbumDetails(current.album, coll, current.albumId);
  const std::optional<QString> zip = details.isEmpty() ? std::nullopt : details.first().zipUrl;
  const std::optional<QString> mirror =
      details.isEmpty() ? std::nullopt : details.first().mirrorZipUrl;
  // The record's own album id wins over that of the first album found. With neither, the rows are
  // looked up by album name and collection.
  const QString key = present(current.albumId)
                          ? *current.albumId
                          : (details.isEmpty() ? QString() : details.first().albumId);
  QList<SearchResult> rows;
  if (!key.isEmpty()) {
    rows = co_await QuavenDb::albumTracks(key, 500, 0, QStringLiteral("position"));
  } else {
    CatalogueFilters f;
    f.albumName = current.album;
    f.collection = coll;
    f.sortBy = QStringLiteral("position");
    rows = co_await QuavenDb::browse(500, f);
  }
  if (rows.isEmpty())
    throw CatalogueError(QStringLiteral("Album track list empty for ") +
                         current.album.value_or(QString()));
  std::optional<QString> archive;  // what the picked file is unpacked from
  if (QuavenDb::isPsfArchiveAlbum(rows)) {
    // Kept because rows is overwritten by the unpacked ones, while a second extraction and the
    // archive's address need the original list.
    const QList<SearchResult> listed = rows;
    rows = co_await QuavenDb::downloadPsfAlbum(listed);
    const SearchResult picked = pickIn(rows, current);
    const QString path = present(picked.localPath) ? *picked.localPath : QuavenDb::localPath(picked);
    const bool exists = playutil::localFileExists(path);
    // Without a title only the file's presence counts. With one, a pick made by id or position is
    // not enough: some row must bear the title.
    bool found = !present(current.title);
    for (const SearchResult& r : rows)
      found = found || (present(r.title) && r.title->compare(*current.title, Qt::CaseInsensitive) == 0);
    // Either failed check repeats the extraction once, with the second argument true; the new rows
    // are then judged by the pick below.
    if (!exists || !found) {
      logLine(logPlayback(), QStringLiteral("[downloadAndPlay] psf track missing (file=%1, "
                                            "title=%2) \u2014 forcing archive re-extract")
                                 .arg(exists ? "true" : "false", found ? "true" : "false"));
      rows = co_await QuavenDb::downloadPsfAlbum(listed, true);
    }
    // Setting archive, even to an empty string, turns on the missing-file check after the pick.
    // The container branch leaves it unset and so skips that check.
    archive = listed.first().downloadUrl.value_or(QString());
  } else if (rows.size() == 1 && QuavenDb::isContainerRow(rows.first())) {
    rows = co_await QuavenDb::expandContainerAlbum(rows.first());
  } else {
    if (!present(zip))
      throw CatalogueError(QStringLiteral("No download URL and no album zip for ") +
                           current.filename);
    // When nothing comes back the listed rows stay in use, and the check below finds out whether
    // the picked file is there.
    if (const auto got =
            co_await QuavenDb::downloadAndExtractZip(*zip, rows, mirror, current.albumId))
      rows = *got;
    archive = zip;
  }
  const SearchResult picked = pickIn(rows, current);
  const QString path = QuavenDb::ownLocalFile(picked).value_or(QuavenDb::localPath(picked));
  // The track list names it, the unpacked archive lacks it.
  if (archive && !playutil::localFileExists(path)) {
    // An empty id becomes nullopt, and run() then shows and logs the missing entry without
    // reporting it.
    const QString id = playutil::baseSongId(picked.songId);
    throw ArchiveEntryMissingException(picked.filename, *archive,
                                       id.isEmpty() ? std::nullopt : std::optional<QString>(id),
                                       picked.subsongIdx);
  }
  co_return std::pair{picked, path};
}

namespace {

// Step 1's failure: a library reference whose file is gone.
class LocalFileMissing : public CatalogueError {
public:
  // The base class gets the whole reference; file() keeps just the last path segment, which
  // wordedFailure() puts in the message.
  explicit LocalFileMissing(const QString& songId)
      : CatalogueError(QStringLiteral("local file missing: ") + songId),
        file_(lastSegment(splitLibraryRefId(songId).path)) {}
  const QString& file() const { return file_; }

private:
  QString file_;
};

}  // namespace

// Rethrows the failure and lets the first matching handler choose the message key, its arguments
// and its seconds, so specific types must stand before std::exception. A cancel gives an empty
// key, which means say nothing; a null or unrecognised failure gets the general message with the
// title.
FailureWords wordedFailure(std::exception_ptr failure, const QString& title) {
  using namespace playermsg;
  try {
    if (failure) std::rethrow_exception(failure);
  } catch (const DownloadCancelledException&) {
    return {};
  } catch (const FormatUnsupportedException& e) {
    return {kFormatUnsupported, {e.fileName(), e.ext()}, 3};
  } catch (const ArchiveEntryMissingException& e) {
    return {kTrackNotInArchive, {lastSegment(e.fileName())}, 4};
  } catch (const FileTooLargeException& e) {
    return {kFileTooLarge, {e.fileName()}, 4};
  } catch (const LocalFileMissing& e) {
    return {kFileMissing, {e.file()}, 4};
  } catch (const DownloadTimeoutException& e) {
    return {kSourceTimeout, {e.host()}, 4};
  } catch (const DownloadHttpException& e) {
    // 410 gives kFileGone for 3 seconds, while 500 gives kServerError for 4. The same three
    // statuses count as gone in run().
    if (e.status() == 404 || e.status() == 403 || e.status() == 410)
      return {kFileGone, {title}, 3};
    return {kServerError, {}, 4};
  } catch (const CatalogueNetworkError& e) {
    // A connection closed by the far end or the proxy is worded as a cut download, other network
    // errors as an unreachable server.
    const bool cut = e.error() == TransferError::RemoteHostClosed ||
                     e.error() == TransferError::ProxyConnectionClosed;
    return {cut ? kDownloadCut : kServerUnreachable, {}, 4};
  } catch (const CatalogueTimeoutError&) {
    return {kDownloadCut, {}, 4};
  } catch (const TransportUnavailableError&) {
    return {kServerUnreachable, {}, 4};
  } catch (const std::exception& e) {
    // Offline failures without a handler of their own are recognised here; the rest leave the try
    // and get the general message.
    if (QuavenDb::isOffline(e)) return {kServerUnreachable, {}, 4};
  } catch (...) {
  }
  return {kDownloadFailedNamed, {title}, 4};
}

// The last two parameters carry the retry state from one nested call to the next and bound the
// recursion. The arguments are taken by value because the coroutine can outlive the caller's
// variables.
QCoro::Task<void> DownloadAndPlay::run(SearchResult given, FileReady ready, bool afterSourceRefresh,
                                       int replacements) {
  QPointer<DownloadAndPlay> self(this);
  TrackEnrichment::primePodium(given.songId, given.compoPodium);
  // Watched separately from self, since either object can go while the other lives.
  QPointer<DownloadProgress> progress = progress_;
  const int dialog = progress ? progress->open(playermsg::kSearchDownloading, true) : 0;
  bool dismissed = false;
  // Works only once, so a path that closed the entry early can still pass the later calls. It
  // comes before ready() and the messages, so the entry is closed by the time they are handled.
  auto dismiss = [&] {
    if (dismissed) return;
    dismissed = true;
    if (progress) progress->close(dialog);
  };
  auto say = [&](const QString& key, const QStringList& args, int secs) {
    if (self) emit self->message(key, args, secs);
  };
  // A member the track list names but its archive lacks: shown, logged, and reported when it
  // names a song the catalogue knows.
  auto entryMissing = [&](const ArchiveEntryMissingException& e) {
    logLine(logPlayback(), QStringLiteral("[search] absent de l'archive: %1 (%2)")
                               .arg(e.fileName(), e.archiveUrl()));
    say(playermsg::kTrackNotInArchive, {lastSegment(e.fileName())}, 4);
    if (present(e.songId()))
      QuavenDb::reportSong(
          *e.songId(), QStringLiteral("download_failed"),
          playutil::aboveZero(e.subsongIndex().value_or(0)),
          QStringLiteral("tracklist names \"%1\", absent from %2").arg(e.fileName(), e.archiveUrl()));
  };
  LocalDb* db = QuavenDb::library();
  SearchResult current = given;
  // C++ forbids co_await inside a catch handler, so a failure is stored here and dealt with after
  // the try blocks. Once it is set, the library, catalogue and download steps are skipped.
  std::exception_ptr failure;

  try {
    // A local library reference.
    if (given.songId.startsWith(QLatin1Char('/')) || given.songId.contains(QLatin1String(":\\"))) {
      // An id such as "/music/a.spc" or "C:\music\a.mod" names a file on this machine; when that
      // file is gone, nothing is looked up or downloaded.
      const QString file = splitLibraryRefId(given.songId).path;
      if (!playutil::localFileExists(file)) throw LocalFileMissing(given.songId);
    }

    // Already downloaded.
    if (const auto own = QuavenDb::ownLocalFile(given)) {
      dismiss();
      ready(readyOf(given, *own, QuavenDb::artworkDirForResult(given)).load());
      co_return;
    }
  } catch (...) {
    failure = std::current_exception();
  }

  // A local copy of the catalogue song.
  bool lookup = !failure;
  // A record that has both a download address and an album id skips this library query.
  if (!failure && !given.songId.isEmpty() &&
      !(present(given.downloadUrl) && present(given.albumId))) {
    const std::optional<TrackRecord> track = co_await libraryCopy(db, given.songId);
    if (!self) co_return;
    if (track) {
      if (!given.album) {
        const auto match = co_await matchingRow(db, *track, given.subsongIdx);
        if (!self) co_return;
        Ready v;
        v.path = track->filePath;
        // The title falls back to the given record, not to the track found, which may be another
        // subsong of the same file. The artist does fall back to that track.
        v.title = match && match->title ? *match->title : given.displayTitle();
        v.artist = match && match->artist ? *match->artist : track->artist.value_or(QString());
        v.album = track->metaAlbum.value_or(QString());
        v.albumId = present(given.albumId) ? *given.albumId : track->albumId.value_or(QString());
        v.formatExt = track->formatExt.value_or(given.formatExt);
        v.onlineId = given.songId;
        v.artworkUrl = track->artworkUrl.value_or(given.artworkUrl.value_or(QString()));
        v.subsong = given.subsongIdx;
        v.durationS = match && match->durationS ? match->durationS : seconds(given.durationMs);
        v.subsongCount = given.subsongCount ? given.subsongCount : track->subsongCount;
        dismiss();
        ready(v.load());
        co_return;
      }
      lookup = false;  // the album branch finds the copy again
    }
  }

  // What the catalogue says of the song now; nothing here stops the download but a cancel.
  if (lookup && !given.songId.isEmpty()) {
    try {
      // Taken before the awaits, so that a cancel made while they run is seen by the check after
      // them.
      const auto token = QuavenDb::ambientCancel();
      const auto context = co_await QuavenDb::getSongContext(given.songId);
      std::optional<SearchResult> entry =
          co_await QuavenDb::getSongEntry(given.songId, given.filename);
      if (!self) co_return;
      token->throwIfCancelled(given.displayTitle());
      // Without an entry, the song in the context stands in, narrowed to this file name.
      if (!entry && context) entry = QuavenDb::narrowedToMember(context->song, given.filename);
      // An entry without a download address lends only its album and collection, which can send
      // the song down the album branch below. One with an address supplies the file to fetch as
      // well.
      if (entry && !present(entry->downloadUrl))
        current = current.copyWithIdentity(present(entry->album) ? entry->album : std::nullopt,
                                           present(entry->albumId) ? entry->albumId : std::nullopt,
                                           entry->collection);
      else if (entry)
        current = mergedWithEntry(current, *entry);
    } catch (const DownloadCancelledException&) {
      logLine(logPlayback(), QStringLiteral("[search] download cancelled: ") + given.filename);
      dismiss();
      co_return;
    } catch (const ArchiveEntryMissingException& e) {
      // There is no return here: after the message the download is still tried with current, but
      // without a progress entry, since dismiss() has already run.
      dismiss();
      entryMissing(e);
    } catch (const DownloadTimeoutException& e) {
      dismiss();
      logLine(logPlayback(),
              QStringLiteral("[search] source timeout: %1 (%2)").arg(e.host(), given.filename));
      say(playermsg::kSourceTimeout, {e.host()}, 4);
    } catch (const std::exception& e) {
      // Only logged, because the record in hand may be enough for the download.
      logLine(logPlayback(),
              QStringLiteral("[search] lookup failed: ") + QString::fromUtf8(e.what()));
    }
    if (!self) co_return;
  }

  if (!failure) {
    try {
      QString path;
      // For a single file the track is described by what the caller gave, although the download
      // uses current, which the lookup may have changed. The album branch replaces this with the
      // picked row.
      SearchResult described = given;
      if (!present(current.downloadUrl) && present(current.album)) {
        // A song served only inside its album's archive.
        const std::optional<TrackRecord> track = co_await libraryCopy(db, current.songId);
        if (!self) co_return;
        if (track) {
          // An .rsn copy keeps the index of its library row, other files take the catalogue's.
          // With 4 in the row and 0 in current, an .rsn plays 4 and matchingRow() returns the
          // track at once; another file plays 0.
          const qint64 subsong = track->filePath.toLower().endsWith(QLatin1String(".rsn"))
                                     ? track->subsongIdx
                                     : current.subsongIdx;
          const auto match = co_await matchingRow(db, *track, subsong);
          if (!self) co_return;
          SearchResult rebuilt = current;
          rebuilt.filename = lastSegment(track->filePath);
          if (match && match->title) rebuilt.title = match->title;
          if (!present(rebuilt.albumId)) rebuilt.albumId = track->albumId;
          if (track->formatExt) rebuilt.formatExt = *track->formatExt;
          rebuilt.subsongIdx = subsong;
          // From here on the catalogue's mirror, subsong count and length are dropped, so load()
          // passes on neither length nor count for the library's file.
          rebuilt.mirrorUrl.reset();
          rebuilt.subsongCount.reset();
          rebuilt.durationMs.reset();
          rebuilt.artistIds.clear();
          Ready v = readyOf(rebuilt, track->filePath, QuavenDb::artworkDirForResult(rebuilt));
          v.album = current.album.value_or(QString());
          v.artworkUrl = current.artworkUrl.value_or(QString());
          v.durationS.reset();
          v.subsongCount.reset();
          dismiss();
          ready(v.load());
          co_return;
        }
        const auto picked = co_await albumMember(current);
        if (!self) co_return;
        path = picked.second;
        described = picked.first;
      } else {
        path = co_await QuavenDb::downloadToLibrary(current);
        if (!self) co_return;
      }
      Ready v = readyOf(described, path, QuavenDb::artworkDirForResult(described));
      // The picked row may lack an album id that the given record or the lookup supplied.
      if (v.albumId.isEmpty()) v.albumId = current.albumId.value_or(QString());
      dismiss();
      ready(v.load());
      co_return;
    } catch (...) {
      failure = std::current_exception();
    }
  }
  if (!self) co_return;
  // Closed before any retry below, since each nested run() opens an entry of its own.
  dismiss();

  // What failed, read in the handlers; anything awaited happens after them.
  std::optional<FormatUnsupportedException> unsupported;
  // Typed copies, because the code below reads them after the handlers have ended and across
  // awaits.
  std::optional<DownloadHttpException> http;
  std::optional<ArchiveEntryMissingException> missing;
  bool cancelled = false;
  QString other;
  try {
    // failure is set on every path that gets here: the download block either returns or stores
    // what it caught. Rethrowing a null exception_ptr would be undefined.
    std::rethrow_exception(failure);
  } catch (const FormatUnsupportedException& e) {
    unsupported = e;
  } catch (const DownloadHttpException& e) {
    http = e;
  } catch (const ArchiveEntryMissingException& e) {
    missing = e;
  } catch (const DownloadCancelledException&) {
    cancelled = true;
  } catch (const std::exception& e) {
    other = QString::fromUtf8(e.what());
  } catch (...) {
  }

  if (unsupported) {
    const FormatUnsupportedException& e = *unsupported;
    std::optional<SearchResult> replacement;
    // At the limit no replacement is asked for, and the format is reported as unsupported; this
    // ends a chain of replacements that cannot be played either.
    if (replacements < kMaxReplacements)
      replacement = co_await QuavenDb::resolveReplacement(e, current);
    if (!self) co_return;
    if (replacement) {
      logLine(logPlayback(),
              QStringLiteral("[search] %1 replaced server-side \u2014 retrying").arg(e.fileName()));
      // The replacement counts as one more but may refresh its source again, as it is a different
      // file.
      co_await run(*replacement, ready, false, replacements + 1);
      co_return;
    }
    logLine(logPlayback(),
            QStringLiteral("[search] unsupported format: %1 .%2").arg(e.fileName(), e.ext()));
    say(playermsg::kFormatUnsupported, {e.fileName(), e.ext()}, 3);
    if (present(e.songId()))
      QuavenDb::reportSong(
          *e.songId(), QStringLiteral("no_playback"),
          playutil::aboveZero(e.subsongIndex().value_or(0)),
          !e.detail().isEmpty()
              ? e.detail()
              : QStringLiteral("unsupported: %1 (.%2)").arg(e.fileName(), e.ext()));
    co_return;
  }
  if (http) {
    const DownloadHttpException& e = *http;
    logLine(logPlayback(),
            QStringLiteral("[search] file gone (HTTP %1): %2").arg(e.status()).arg(e.url()));
    const bool gone = e.status() == 404 || e.status() == 403 || e.status() == 410;
    // One refresh for each record: the nested run() gets true, so a refreshed address that is gone
    // too ends in the message below. The replacement count is passed on unchanged, so a refresh
    // does not restart it.
    if (gone && !afterSourceRefresh) {
      const auto refreshed = co_await QuavenDb::refreshSongSource(current, e.url());
      if (!self) co_return;
      if (refreshed) {
        logLine(logPlayback(),
                QStringLiteral("[search] %1 source refreshed after 404 \u2014 retrying")
                    .arg(current.filename));
        co_await run(*refreshed, ready, true, replacements);
        co_return;
      }
    }
    // Reached when no new source was found or the refreshed one failed as well. Other statuses,
    // such as 503, pass by and get their words at the end.
    if (gone) {
      say(playermsg::kFileGone, {lastSegment(current.filename)}, 3);
      const QString id = playutil::baseSongId(current.songId);
      if (!id.isEmpty())
        QuavenDb::reportSong(id, QStringLiteral("download_failed"),
                             playutil::aboveZero(current.subsongIdx),
                             QStringLiteral("HTTP %1 at %2").arg(e.status()).arg(e.url()));
      co_return;
    }
  }
  if (missing) {
    entryMissing(*missing);
    co_return;
  }
  // The user asked for this, so it is logged but no message is shown.
  if (cancelled) {
    logLine(logPlayback(), QStringLiteral("[search] download cancelled: ") + current.filename);
    co_return;
  }
  // The failure's own text goes to the log; the user reads it in words.
  logLine(logPlayback(), QStringLiteral("[search] download error: ") +
                             (http ? http->text() : other));
  // Unsupported formats, gone files, missing entries and cancels have returned by now. An HTTP 503
  // arrives here and is shown as kServerError for 4 seconds; a missing local file, as kFileMissing
  // with its name.
  const FailureWords words = wordedFailure(failure, given.displayTitle());
  if (!words.key.isEmpty()) say(words.key, words.args, words.seconds);
}
