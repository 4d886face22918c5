/*
 * Hands the player core's download requests to the static functions of QuavenDb and turns their
 * results into the plain values the player works with. Two things stay on this side: the
 * download-and-play run, which goes through routine_ and reports through progress_, and the
 * sorting of exceptions into DownloadFailure records. Path lookups that throw come back as empty
 * strings, and songs that are not found as nullopt. The methods share no state beyond routine_ and
 * its progress model.
 */
#include "playback/quaven_db_downloads.h"

#include "catalogue/quaven_db.h"

QuavenDbDownloads::QuavenDbDownloads(QObject* parent)
    : QObject(parent), progress_(this), routine_(&progress_, this) {
  connect(&routine_, &DownloadAndPlay::message, this, &QuavenDbDownloads::message);
}

QCoro::Task<QString> QuavenDbDownloads::downloadToLibrary(SearchResult row) {
  co_return co_await QuavenDb::downloadToLibrary(row);
}

// Rethrows the stored exception so that the catch clauses can sort it by type. Handlers are tried
// in order, so the general std::exception one has to stay after the specific ones. A null pointer,
// or something that is not a std::exception, gives back the default record.
DownloadFailure QuavenDbDownloads::classifyFailure(std::exception_ptr failure) {
  DownloadFailure f;
  try {
    if (failure) std::rethrow_exception(failure);
  } catch (const DownloadCancelledException& e) {
    f.kind = DownloadFailure::Kind::Cancelled;
    f.text = e.text();
  } catch (const FormatUnsupportedException& e) {
    f.kind = DownloadFailure::Kind::Unsupported;
    f.text = e.text();
    f.fileName = e.fileName();
    f.ext = e.ext();
    f.detail = e.detail();
    // The record has no optional for the song id or the url, so an absent one becomes an empty
    // string. The subsong is passed on as it is.
    f.songId = e.songId().value_or(QString());
    f.subsong = e.subsongIndex();
    f.url = e.url().value_or(QString());
  } catch (const ArchiveEntryMissingException& e) {
    f.kind = DownloadFailure::Kind::MemberMissing;
    f.text = e.text();
    f.fileName = e.fileName();
    f.archive = e.archiveUrl();
    f.songId = e.songId().value_or(QString());
    f.subsong = e.subsongIndex();
  } catch (const DownloadHttpException& e) {
    // These three statuses count as the file being gone from its source; a 500, for example,
    // becomes Other. The status is kept in both cases.
    const bool gone = e.status() == 404 || e.status() == 403 || e.status() == 410;
    f.kind = gone ? DownloadFailure::Kind::Gone : DownloadFailure::Kind::Other;
    f.text = e.text();
    f.status = e.status();
    f.url = e.url();
  } catch (const DownloadTimeoutException& e) {
    f.kind = DownloadFailure::Kind::SourceTimeout;
    f.text = e.text();
    f.host = e.host();
    f.url = e.url();
  } catch (const std::exception& e) {
    // Only the text is set here; the kind keeps the default of DownloadFailure.
    f.text = QString::fromUtf8(e.what());
  } catch (...) {
  }
  return f;
}

QString QuavenDbDownloads::artworkDirForRow(SearchResult row) {
  try {
    return QuavenDb::artworkDirForResult(row);
  } catch (const std::exception&) {
    // An empty string means no folder is known, so the caller needs no handler of its own.
    return {};
  }
}

bool QuavenDbDownloads::collectionIsAlbumGrain(QString collectionLower) {
  return QuavenDb::collectionIsAlbumGrain(collectionLower);
}

QList<SearchResult> QuavenDbDownloads::subsongRowsFromServer(SearchResult row) {
  // A row without subsongs has nothing to expand, and the client is not asked.
  if (row.subsongs.isEmpty()) return {};
  return QuavenDb::subsongRowsFromServer(row);
}

QCoro::Task<int> QuavenDbDownloads::archiveSubsongIndex(int subsongIdx, QString path,
                                                        QString songId) {
  co_return int(co_await QuavenDb::archiveSubsongIndex(subsongIdx, path, songId));
}

QString QuavenDbDownloads::localPathForRow(SearchResult row) {
  try {
    return QuavenDb::localPath(row);
  } catch (const std::exception&) {
    return {};
  }
}

QString QuavenDbDownloads::rsnPathForRow(SearchResult row) {
  try {
    return QuavenDb::rsnLocalPath(row);
  } catch (const std::exception&) {
    return {};
  }
}

QCoro::Task<void> QuavenDbDownloads::downloadAndPlay(SearchResult row, FileReady ready) {
  co_await routine_.run(row, std::move(ready));
}

QCoro::Task<std::optional<SearchResult>> QuavenDbDownloads::resolveReplacement(
    std::exception_ptr failure, SearchResult row) {
  // C++ does not allow co_await inside a catch handler, so the exception is copied out here and
  // the replacement is looked up after the try block.
  std::optional<FormatUnsupportedException> e;
  try {
    std::rethrow_exception(failure);
  } catch (const FormatUnsupportedException& f) {
    e = f;
  } catch (...) {
  }
  // Only an unsupported format leads to a search for a replacement; other failures end here with
  // nullopt.
  if (!e) co_return std::nullopt;
  co_return co_await QuavenDb::resolveReplacement(*e, row);
}

QCoro::Task<std::optional<SearchResult>> QuavenDbDownloads::refreshSongSource(SearchResult row,
                                                                              QString failedUrl) {
  co_return co_await QuavenDb::refreshSongSource(row, failedUrl);
}

void QuavenDbDownloads::reportSong(QString songId, QString reason, std::optional<qint64> subsong,
                                   QString detail) {
  QuavenDb::reportSong(songId, reason, subsong, detail);
}

QCoro::Task<std::optional<SearchResult>> QuavenDbDownloads::songRow(QString songId) {
  const auto ctx = co_await QuavenDb::getSongContext(songId);
  co_return ctx ? std::optional<SearchResult>(ctx->song) : std::nullopt;
}

QCoro::Task<std::optional<SearchResult>> QuavenDbDownloads::songEntry(QString songId,
                                                                      QString fileName) {
  // The entry stored for this file name is preferred. Failing that, the whole song is fetched and
  // narrowed to the named member, and nullopt is left for a song that is not found either.
  if (const auto entry = co_await QuavenDb::getSongEntry(songId, fileName)) co_return *entry;
  const auto ctx = co_await QuavenDb::getSongContext(songId);
  if (!ctx) co_return std::nullopt;
  co_return QuavenDb::narrowedToMember(ctx->song, fileName);
}

QCoro::Task<QList<SearchResult>> QuavenDbDownloads::ensureAlbumExtracted(
    QList<SearchResult> rows) {
  co_return co_await QuavenDb::ensureAlbumExtracted(std::move(rows));
}

QCoro::Task<QList<SearchResult>> QuavenDbDownloads::albumTracks(QString albumId) {
  co_return co_await QuavenDb::albumTracks(albumId, 500, 0, QStringLiteral("position"));
}

QCoro::Task<QList<SearchResult>> QuavenDbDownloads::playlistTracks(QString playlistId) {
  co_return co_await QuavenDb::playlistTracks(playlistId);
}

QCoro::Task<QList<QPair<int, std::optional<qint64>>>> QuavenDbDownloads::uadePlayableSubsongs(
    QString path) {
  QList<QPair<int, std::optional<qint64>>> out;
  // The leading :: picks the free function, since the method of the same name would hide it. A
  // file without UADE information gives an empty list.
  if (const auto info = co_await UadeInfoService::instance().forPath(path))
    for (const UadeSubsong& s : ::uadePlayableSubsongs(*info)) out.append({int(s.idx), s.lengthMs});
  co_return out;
}

QCoro::Task<bool> QuavenDbDownloads::reExtractForMissingLocalPath(QString path) {
  co_return co_await QuavenDb::reExtractForMissingLocalPath(path);
}

QCoro::Task<void> QuavenDbDownloads::purgeBeforeRedownload(SearchResult row, QString oldPath,
                                                           QString artworkUrl) {
  // Named first: this compiler destroys a conditional's temporary in a co_await twice.
  std::optional<QString> old, artwork;
  // The client takes optionals where the player passes strings, so an empty string becomes nullopt
  // and is not handed on as a path or address.
  if (!oldPath.isEmpty()) old = oldPath;
  if (!artworkUrl.isEmpty()) artwork = artworkUrl;
  co_await QuavenDb::purgeBeforeRedownload(row, old, artwork);
}
