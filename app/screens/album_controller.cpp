// The album page's loading: details, pages of tracks, the container and PSF modes, the
// offline fall-back and the local album; the rows' on-disk and favourite marks.
#include "screens/album_controller.h"

#include "catalogue/quaven_db.h"
#include "l10n/app_localizations.h"
#include "platform/app_log.h"
#include "playback/subsong_rules.h"

#include <QFileInfo>

namespace {

// The page says it in the user's words; the reason goes to the log.
QString failureText(std::exception_ptr e, const char* step) {
  // Stays as it is for a null pointer and for anything thrown that is not a std::exception, as
  // neither carries a message.
  QString detail = QStringLiteral("unknown error");
  try {
    if (e) std::rethrow_exception(e);
  } catch (const std::exception& x) {
    detail = QString::fromUtf8(x.what());
  } catch (...) {
  }
  logLine(logScreens(), QStringLiteral("[album] %1 failed: %2").arg(QLatin1String(step), detail));
  return l10n().homeAlbumLoadFailed();
}

}  // namespace

AlbumController::AlbumController(AlbumRef album, AlbumServices* services, AlbumPlayback playback,
                                 QObject* parent)
    : QObject(parent), album_(std::move(album)), services_(services), playback_(std::move(playback)) {
  // An empty id is treated as no id, because the loaders take the presence of one as the sign of a
  // catalogue album and skip the local lookup by name.
  if (album_.albumId && album_.albumId->isEmpty()) album_.albumId.reset();
}

QString AlbumController::libraryRefId() const { return albumLibraryRefId(album_.name, album_.albumId); }

// For lists that are complete as given: the total becomes the row count and paging ends. Pages
// from the service are appended in loadTracks and loadMore instead. The marks are refreshed last,
// as they are looked up for the rows just stored.
void AlbumController::showRows(QList<SearchResult> rows) {
  tracks_ = std::move(rows);
  total_ = tracks_.size();
  hasMore_ = false;
  loading_ = false;
  emit tracksChanged();
  emit changed();
  refreshRowStates();
}

void AlbumController::bumpGeneration() {
  ++downloadGeneration_;
  refreshRowStates();
}

void AlbumController::setMinSubsongMs(qint64 ms) {
  // Nothing is loaded again for a new limit; skippedShort() works from the current value whenever
  // it is asked, so telling the listeners is enough.
  if (ms == minSubsongMs_) return;
  minSubsongMs_ = ms;
  emit rowStatesChanged();
  emit changed();
}

void AlbumController::onFilesChanged() {
  ++downloadGeneration_;
  emit changed();
  refreshRowStates();
  readFavourite();
  refreshDownloadedState();
}

void AlbumController::onAlbumFilesDeleted() {
  // Cleared before the signals go out, so that a listener reading them in response sees the album
  // as gone.
  psfDownloaded_ = false;
  containerDownloaded_ = false;
  albumDownloaded_ = false;
  onFilesChanged();
}

// ---------------------------------------------------------------- start

QCoro::Task<void> AlbumController::start() {
  // The controller can be destroyed while a coroutine waits. Here and in the other coroutines,
  // self is tested after a wait before members are touched again.
  QPointer<AlbumController> self(this);
  // A QCoro task starts running when it is called, so details and first page load side by side;
  // the awaits below only collect them. The favourite mark is not waited for at all.
  auto details = loadDetails();
  auto firstPage = loadTracks(0);
  readFavourite();
  co_await std::move(details);
  co_await std::move(firstPage);
  if (!self) co_return;
  if (container_ && containerRow_) {
    if (const auto id = catalogueSongId(containerRow_->songId)) {
      auto asking = services_->songContext(*id);
      std::optional<SongContext> ctx;
      try {
        ctx = co_await std::move(asking);
      } catch (const std::exception&) {
      }
      if (!self) co_return;
      if (ctx && !ctx->subsongScores.isEmpty()) {
        scores_ = ctx->subsongScores;
        emit rowStatesChanged();
        emit changed();
      }
    }
  }
  // Last resort, tried only once the first page has finished and left no rows.
  if (tracks_.isEmpty()) {
    auto trying = tryLoadLocalAlbum();
    co_await std::move(trying);
  }
}

QCoro::Task<void> AlbumController::readFavourite() {
  QPointer<AlbumController> self(this);
  try {
    auto reading = services_->isAlbumFavourite(libraryRefId(), album_.albumId);
    const bool fav = co_await std::move(reading);
    if (!self) co_return;
    // The first answer is announced even when it is "no", since it turns unknown into known. A
    // failed lookup keeps the last known state.
    if (fav != favourite_ || !favouriteKnown_) {
      favourite_ = fav;
      favouriteKnown_ = true;
      emit changed();
    }
  } catch (const std::exception&) {
  }
}

QCoro::Task<void> AlbumController::loadDetails() {
  QPointer<AlbumController> self(this);
  try {
    // Without an id the album may exist only in the library, so that is asked first; only an empty
    // answer leads on to the service.
    if (!album_.albumId) {
      auto reading = services_->tracksForAlbum(album_.name, std::nullopt);
      const QList<TrackRecord> local = co_await std::move(reading);
      if (!self) co_return;
      if (!local.isEmpty()) {
        // A local-only album asks the service nothing.
        loadingDetails_ = false;
        emit changed();
        co_return;
      }
    }
    auto asking = services_->fetchAlbumDetails(album_);
    const QList<AlbumDetails> found = co_await std::move(asking);
    if (!self) co_return;
    if (!found.isEmpty()) details_ = found.first();
  } catch (const std::exception& e) {
    logLine(logScreens(), QStringLiteral("[album] details: ") + QString::fromUtf8(e.what()));
    // Falls through to the lines below, so a failure ends the loading state just as an answer
    // does, leaving details_ unchanged.
    if (!self) co_return;
  }
  loadingDetails_ = false;
  emit changed();
}

QCoro::Task<QList<SearchResult>> AlbumController::fetchAlbumTracks(int limit, int offset) {
  auto asking = services_->albumTracks(album_, limit, offset);
  co_return co_await std::move(asking);
}

QCoro::Task<void> AlbumController::loadTracks(int offset) {
  QPointer<AlbumController> self(this);
  // Kept outside the try block because a catch handler cannot contain co_await, and the offline
  // path below has to wait for the library.
  std::exception_ptr failure;
  try {
    if (offset == 0 && !album_.albumId) {
      auto reading = services_->tracksForAlbum(album_.name, std::nullopt);
      const QList<TrackRecord> local = co_await std::move(reading);
      if (!self) co_return;
      if (!local.isEmpty()) {
        QList<SearchResult> rows;
        for (const TrackRecord& t : local) rows << QuavenDb::searchResultFromTrack(t);
        showRows(rows);
        co_return;
      }
    }
    auto fetching = fetchAlbumTracks(kPageSize, offset);
    QList<SearchResult> rows = co_await std::move(fetching);
    if (!self) co_return;
    // An album whose only row is a container file is shown as the tracks inside it. What is shown
    // depends on whether the file is on disk and whether the service listed its subsongs.
    if (offset == 0 && rows.size() == 1 && QuavenDb::isContainerRow(rows.first())) {
      const SearchResult row = rows.first();
      containerRow_ = row;
      auto looking = services_->isContainerDownloaded(row);
      const bool downloaded = co_await std::move(looking);
      if (!self) co_return;
      container_ = true;
      containerDownloaded_ = downloaded;
      if (downloaded) {
        if (!row.subsongs.isEmpty()) {
          albumDownloaded_ = true;
          showRows(QuavenDb::subsongRowsFromServer(row, services_->layoutFolder(row)));
        } else {
          // On disk, but with no listing from the service: the tracks come from expanding the
          // container, which reports its own failures and so does not reach the catch below.
          auto expanding = expandContainer(row);
          co_await std::move(expanding);
        }
      } else {
        // Not on disk: the service's subsongs if it sent them, else the container itself as a
        // single row.
        showRows(row.subsongs.isEmpty() ? QList<SearchResult>{row}
                                        : QuavenDb::subsongRowsFromServer(row));
      }
      co_return;
    }
    const bool psf = QuavenDb::isPsfArchiveAlbum(rows);
    bool psfDownloaded = false;
    if (psf) {
      auto looking = services_->isPsfAlbumDownloaded(rows);
      psfDownloaded = co_await std::move(looking);
      if (!self) co_return;
    }
    // A PSF album that is not on disk is shown as it is: opening its page downloads
    // nothing; playing or a download button fetches the archive.
    if (offset == 0) {
      tracks_.clear();
      // The service repeats the full count in its rows, so the first one gives the total; an empty
      // page means 0. Later pages keep this total.
      total_ = rows.isEmpty() ? 0 : rows.first().totalCount;
      psfAlbum_ = psf;
      psfDownloaded_ = psfDownloaded;
    }
    tracks_ += rows;
    // With a total of 120 and 50 rows loaded there is more to fetch; a total of 0 stops paging
    // whatever was loaded.
    hasMore_ = total_ > 0 && tracks_.size() < total_;
    loading_ = false;
    emit tracksChanged();
    emit changed();
    refreshRowStates();
    if (offset == 0) refreshDownloadedState();
    co_return;
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  loading_ = false;
  // A later page that fails leaves the rows already shown and sets no error text.
  if (offset != 0) {
    emit changed();
    co_return;
  }
  const bool offline = services_->isOffline(failure);
  if (offline) {
    QList<TrackRecord> local;
    try {
      // The id is passed along here, unlike in the lookup above, because this path also serves
      // catalogue albums that have one.
      auto reading = services_->tracksForAlbum(album_.name, album_.albumId);
      local = co_await std::move(reading);
    } catch (const std::exception&) {
    }
    if (!self) co_return;
    if (!local.isEmpty()) {
      QList<SearchResult> rows;
      for (const TrackRecord& t : local) rows << QuavenDb::searchResultFromTrack(t);
      // Set before showRows, whose signals make listeners read the state.
      offlineFallback_ = true;
      errorText_.reset();
      showRows(rows);
      refreshDownloadedState();
      co_return;
    }
  }
  errorText_ = offline ? l10n().accountErrorNetwork() : failureText(failure, "tracks");
  emit changed();
}

QCoro::Task<void> AlbumController::expandContainer(SearchResult row) {
  QPointer<AlbumController> self(this);
  try {
    auto expanding = services_->expandContainerAlbum(row, false);
    const QList<SearchResult> rows = co_await std::move(expanding);
    if (!self) co_return;
    // Names found here take precedence over the service's composers in effectiveComposerNames().
    if (!rows.isEmpty() && !rows.first().artistNames.isEmpty())
      albumArtists_ = rows.first().artistNames;
    albumDownloaded_ = true;
    containerDownloaded_ = true;
    showRows(rows);
  } catch (...) {
    if (!self) co_return;
    // showRows ends the loading state on success; on failure it has to be done here.
    loading_ = false;
    const std::exception_ptr failure = std::current_exception();
    errorText_ = services_->isOffline(failure) ? l10n().accountErrorNetwork()
                                               : failureText(failure, "container");
    emit changed();
  }
}

QCoro::Task<void> AlbumController::loadMore() {
  // Keeps two overlapping calls from fetching the same offset and appending its rows twice.
  if (loadingMore_ || !hasMore_) co_return;
  QPointer<AlbumController> self(this);
  loadingMore_ = true;
  emit changed();
  try {
    auto fetching = fetchAlbumTracks(kPageSize, loaded());
    const QList<SearchResult> rows = co_await std::move(fetching);
    if (!self) co_return;
    tracks_ += rows;
    // An empty page ends paging even when the total promises more, or the page would keep asking
    // for rows that never come.
    hasMore_ = tracks_.size() < total_ && !rows.isEmpty();
    emit tracksChanged();
    refreshRowStates();
  } catch (const std::exception&) {
    // hasMore_ is left as it was, so a later call tries the same page again.
    if (!self) co_return;
  }
  loadingMore_ = false;
  emit changed();
}

SearchResult AlbumController::localToSearchResult(const TrackRecord& t, qint64 size) const {
  SearchResult r;
  // The online id is preferred, since favourites are looked up by songId; a track without one
  // falls back to its library id.
  r.songId = t.onlineId && !t.onlineId->isEmpty() ? *t.onlineId : t.id;
  r.collection = album_.collection.value_or(QString());
  r.title = t.displayTitle();
  // The part after the last slash: "a/b/c.spc" gives "c.spc".
  r.filename = t.filePath.section(QLatin1Char('/'), -1);
  r.album = t.metaAlbum && !t.metaAlbum->isEmpty() ? t.metaAlbum : std::optional(album_.name);
  r.formatExt = t.formatExt.value_or(QString());
  r.fileSize = size;
  if (t.artist && !t.artist->isEmpty()) r.artistNames = {*t.artist};
  r.totalCount = 0;
  r.platform = album_.platform;
  r.artworkUrl = t.artworkUrl;
  r.trackPosition = t.position;
  r.subsongIdx = t.subsongIdx;
  return r;
}

QCoro::Task<bool> AlbumController::tryLoadLocalAlbum() {
  if (!playback_.startLocalQueue) co_return false;
  QPointer<AlbumController> self(this);
  QList<TrackRecord> recs;
  try {
    auto reading = services_->getTracksForAlbum(album_.name, album_.albumId);
    recs = co_await std::move(reading);
  } catch (const std::exception&) {
    co_return false;
  }
  if (!self || recs.isEmpty()) co_return false;
  QStringList paths;
  // Several tracks can share one file; its path is kept once, so its size is counted once.
  for (const TrackRecord& t : recs)
    if (!t.filePath.isEmpty() && !paths.contains(t.filePath)) paths << t.filePath;
  auto stat = services_->fileSizes(paths);
  const QHash<QString, qint64> sizes = co_await std::move(stat);
  if (!self) co_return false;
  // A stale local copy does not replace the catalogue's view.
  if (!sizes.contains(recs.first().filePath)) co_return false;
  // When all tracks share one file its size is not repeated on the rows. For 20 tracks in one 3 MB
  // file, localBytes_ is 3 MB and the rows carry 0.
  const bool oneFile = paths.size() <= 1;
  localBytes_ = 0;
  for (auto it = sizes.begin(); it != sizes.end(); ++it) localBytes_ += it.value();
  QList<SearchResult> rows;
  for (const TrackRecord& t : recs) rows << localToSearchResult(t, oneFile ? 0 : sizes.value(t.filePath));
  // Must be set before showRows: that starts refreshRowStates, which skips the disk check for a
  // local album.
  localAlbum_ = true;
  localTracks_ = recs;
  albumDownloaded_ = true;
  showRows(rows);
  co_return true;
}

// ---------------------------------------------------------------- derived state

std::optional<QString> AlbumController::effectiveArtworkUrl() const {
  if (details_ && details_->artworkUrl && !details_->artworkUrl->isEmpty())
    return details_->artworkUrl;
  return album_.artworkUrl;
}

QStringList AlbumController::effectiveComposerNames() const {
  // From the most specific source to the least: the expanded container, the album's details, then
  // the distinct artists of the rows in order of appearance. The last covers only the rows loaded
  // so far.
  if (!albumArtists_.isEmpty()) return albumArtists_;
  if (details_ && !details_->composerNames.isEmpty()) return details_->composerNames;
  QStringList out;
  for (const SearchResult& r : tracks_)
    for (const QString& raw : r.artistNames) {
      const QString n = raw.trimmed();
      // Some rows carry the word "null" as text in place of a name.
      if (n.isEmpty() || n.compare(QLatin1String("null"), Qt::CaseInsensitive) == 0) continue;
      if (!out.contains(n)) out << n;
    }
  return out;
}

bool AlbumController::sharedFileAlbum() const {
  if (tracks_.size() <= 1) return false;
  // Tracks of one shared file show at most one size between them. Sizes 500, 0, 0 count as shared;
  // 500, 300, 0 do not, and the loop stops at the 300.
  int sized = 0;
  for (const SearchResult& r : tracks_)
    if (r.totalFileSize() > 0 && ++sized > 1) return false;
  return true;
}

bool AlbumController::isMultiFileAlbum() const {
  // An album offered as one zip does not count as multi-file, even if its rows have sizes of their
  // own.
  const bool zip = details_ && details_->zipUrl && !details_->zipUrl->isEmpty();
  return !container_ && !psfAlbum_ && !zip && !sharedFileAlbum();
}

std::set<int> AlbumController::skippedShort() const {
  std::vector<SearchResult> items(tracks_.begin(), tracks_.end());
  const std::vector<size_t> skipped = skippedQueueSubsongs<SearchResult, QString>(
      items,
      [](const SearchResult& r) {
        // Subsongs of one file must get the same key: "abc#3" and "abc#4" both become "abc",
        // followed by the local path.
        return r.songId.section(QLatin1Char('#'), 0, 0) + QLatin1Char('|') +
               r.localPath.value_or(QString());
      },
      [](const SearchResult& r) { return r.durationMs; }, minSubsongMs_);
  return std::set<int>(skipped.begin(), skipped.end());
}

bool AlbumController::rowOnDisk(int index) const {
  if (localAlbum_) return true;
  // onDisk_ can be shorter than the track list while a check is running; rows beyond it count as
  // not on disk.
  return index >= 0 && index < onDisk_.size() && onDisk_.at(index);
}

bool AlbumController::rowFavourite(int index) const {
  if (index < 0 || index >= tracks_.size()) return false;
  const QString& id = tracks_.at(index).songId;
  return !id.isEmpty() && favouriteSongIds_.contains(id);
}

bool AlbumController::needsDownloadToShowTracks() const {
  const bool pending = (psfAlbum_ && !psfDownloaded_) || (container_ && !containerDownloaded_);
  // A single row without a track position stands for the archive itself, so its tracks are known
  // only after the download.
  return pending && tracks_.size() == 1 && !tracks_.first().trackPosition;
}

QCoro::Task<void> AlbumController::refreshRowStates() {
  QPointer<AlbumController> self(this);
  // Calls can overlap. An answer is dropped when a newer call has raised the serial, so marks for
  // an old list never land on a new one.
  const quint64 serial = ++rowStateSerial_;
  // A copy, because tracks_ can be replaced during the waits while ids and disk marks must refer
  // to the same rows.
  const QList<SearchResult> rows = tracks_;
  QStringList ids;
  for (const SearchResult& r : rows) ids << r.songId;
  try {
    QList<bool> onDisk;
    if (!localAlbum_) {
      auto checking = services_->trackFilesCached(rows);
      onDisk = co_await std::move(checking);
      if (!self || serial != rowStateSerial_) co_return;
    }
    auto reading = services_->favouriteSongs(ids);
    const QSet<QString> favourites = co_await std::move(reading);
    if (!self || serial != rowStateSerial_) co_return;
    // A local album's tile only ever turns its mark on.
    if (onDisk != onDisk_ || favourites != favouriteSongIds_) {
      onDisk_ = onDisk;
      favouriteSongIds_ = favourites;
      emit rowStatesChanged();
    }
  } catch (const std::exception& e) {
    logLine(logScreens(), QStringLiteral("[album] row states: ") + QString::fromUtf8(e.what()));
  }
}
