// The album page's actions: what each album shape must fetch before it plays, the queue
// operations the rows go to, background downloads, the album id stamped on rows, the
// downloaded state, and the favourite with its tracks written into the library.
#include "screens/album_controller.h"

#include "catalogue/quaven_db.h"
#include "platform/app_log.h"
#include "screens/download_deletes.h"

// Clears a flag when the action ends, whichever way it ends. Not in an unnamed namespace:
// coroutine frames hold it.
class AlbumBusyGuard {
public:
  AlbumBusyGuard(QPointer<AlbumController> owner, bool& flag, std::function<void()> after)
      : owner_(owner), flag_(flag), after_(std::move(after)) {}
  // The owner is checked first because flag_ refers to a member of it: once the page and its
  // controller are gone, writing the flag would touch freed memory. The flag is cleared before
  // after_ runs, so a slot reached through changed() already reads tapBusy() as false.
  ~AlbumBusyGuard() {
    if (!owner_) return;
    flag_ = false;
    if (after_) after_();
  }

private:
  QPointer<AlbumController> owner_;
  // Refers into the owner, so it may be used only while owner_ is not null.
  bool& flag_;
  std::function<void()> after_;
};

namespace {

void logAlbumStep(const char* step, const std::exception& e) {
  logLine(logScreens(), QStringLiteral("[album] %1: %2").arg(QLatin1String(step),
                                                             QString::fromUtf8(e.what())));
}

// A missing title and an empty one are treated alike: the job is then listed under its file name.
QString fileJobTitle(const SearchResult& row) {
  return row.title && !row.title->isEmpty() ? *row.title : row.filename;
}

}  // namespace

// The list, the total and the paging flag are all set before the first signal, so a slot never
// sees new rows with an old count. With hasMore_ off, later actions work from these rows instead
// of asking the service for the list again, which would bring back the rows from before the
// download.
void AlbumController::adoptDownloadedRows(const QList<SearchResult>& rows) {
  tracks_ = rows;
  total_ = rows.size();
  hasMore_ = false;
  emit tracksChanged();
  bumpGeneration();
  emit changed();
}

// Matches by songId and takes the first hit, so rows that share an id resolve to the earliest one.
// A tapped row that is not in the list gives 0. For an empty list the upper bound is max(0, -1) =
// 0, so the result is 0 there too and callers must not index with it unchecked.
int AlbumController::startIndexFor(const QList<SearchResult>& rows,
                                   const SearchResult& tapped) const {
  int start = 0;
  for (int i = 0; i < rows.size(); ++i)
    if (rows[i].songId == tapped.songId) {
      start = i;
      break;
    }
  return std::clamp(start, 0, std::max(0, int(rows.size()) - 1));
}

// Works on its own copy, so tracks_ stays unstamped. A row that already carries an album id passes
// through untouched; one that gets the page's id also loses its popularity, match and reference
// fields and its album and video marks. songId is left alone, so startIndexFor still finds the
// tapped row afterwards.
QList<SearchResult> AlbumController::stampAlbumId(QList<SearchResult> rows) const {
  if (!album_.albumId) return rows;
  for (SearchResult& r : rows) {
    if (r.albumId) continue;
    r.albumId = album_.albumId;
    r.popularity.reset();
    r.compoPodium.reset();
    r.matchTrackTitle.reset();
    r.matchTrackIndex.reset();
    r.matchTrackLengthMs.reset();
    r.extRef.reset();
    r.resolvedSubsong = false;
    r.isAlbum = false;
    r.hasVideo = false;
  }
  return rows;
}

// ---------------------------------------------------------------- on disk

QCoro::Task<bool> AlbumController::trackFileCached(SearchResult row) {
  auto checking = services_->trackFilesCached({row});
  const QList<bool> cached = co_await std::move(checking);
  // An empty answer counts as not on disk.
  co_return !cached.isEmpty() && cached.first();
}

// Asks about the album as a whole, by archive address, id and name. Callers use it as the second
// question, after trackFileCached has said no for a single row.
QCoro::Task<bool> AlbumController::albumCachedFor(SearchResult row) {
  const std::optional<QString> zip = details_ ? details_->zipUrl : std::nullopt;
  auto checking = services_->albumCached(row, zip, album_.albumId, album_.name);
  co_return co_await std::move(checking);
}

// Works out albumDownloaded_ by the album's shape. A failed check is logged and leaves the local
// result false, so the album then shows as not downloaded.
QCoro::Task<void> AlbumController::refreshDownloadedState() {
  QPointer<AlbumController> self(this);
  bool downloaded = false;
  try {
    if (psfAlbum_) {
      // Once set, the flag is believed without looking at the disk again, so whatever removes the
      // files has to reset it, as a forced download does in ensureDownloaded.
      if (psfDownloaded_) {
        downloaded = true;
      } else if (!tracks_.isEmpty()) {
        auto looking = services_->isPsfAlbumDownloaded(tracks_);
        downloaded = co_await std::move(looking);
        if (!self) co_return;
      }
      psfDownloaded_ = downloaded;
    } else if (container_) {
      if (containerDownloaded_) {
        downloaded = true;
      } else if (containerRow_) {
        // Only the local result is set here, not containerDownloaded_: the file may be on disk
        // while the list still shows the single container row, and ensureDownloaded must still
        // expand it.
        auto looking = trackFileCached(*containerRow_);
        downloaded = co_await std::move(looking);
      }
    } else if (!tracks_.isEmpty()) {
      if (isMultiFileAlbum()) {
        auto looking = services_->trackFilesCached(tracks_);
        const QList<bool> cached = co_await std::move(looking);
        // One missing file is enough for a no: answers of true, true, false give false. Only the
        // rows loaded so far are asked about, and an empty answer is also a no.
        downloaded = !cached.isEmpty() && !cached.contains(false);
      } else {
        // A copy, because tracks_ may be replaced during the wait and the row is needed again for
        // the album check.
        const SearchResult first = tracks_.first();
        auto looking = trackFileCached(first);
        downloaded = co_await std::move(looking);
        if (!self) co_return;
        if (!downloaded) {
          auto album = albumCachedFor(first);
          downloaded = co_await std::move(album);
        }
      }
    }
  } catch (const std::exception& e) {
    logAlbumStep("downloaded state", e);
  }
  // Covers the branches above that wait without a check of their own, and the path through the
  // catch.
  if (!self) co_return;
  // Signals only on a real change, so repeated refreshes do not redraw the page for nothing.
  if (downloaded != albumDownloaded_) {
    albumDownloaded_ = downloaded;
    emit changed();
  }
}

// ---------------------------------------------------------------- fetching

QCoro::Task<std::optional<QList<SearchResult>>> AlbumController::ensureDownloaded(bool force) {
  QPointer<AlbumController> self(this);
  QList<SearchResult> rows = tracks_;
  // The page may hold only the first rows, so the whole list is fetched from offset 0, up to
  // kWholeAlbum rows. It replaces the local rows and leaves tracks_ as it was.
  if (hasMore_) {
    auto fetching = fetchAlbumTracks(kWholeAlbum, 0);
    rows = co_await std::move(fetching);
    if (!self) co_return std::nullopt;
  }
  if (force && !rows.isEmpty()) {
    // Only the album's own folder in the online library is emptied.
    const SearchResult anchor = containerRow_ ? *containerRow_ : rows.first();
    if (const auto folder = downloads::albumFolderToWipe(anchor)) {
      try {
        auto purging = services_->purgeAlbumFolder(*folder);
        co_await std::move(purging);
      } catch (const std::exception& e) {
        logAlbumStep("purge before re-download", e);
      }
    } else {
      logLine(logScreens(), QStringLiteral("[album] re-download: no album folder to empty"));
    }
    if (!self) co_return std::nullopt;
    if (container_) {
      // The album's own row (the container), not its expanded subsongs.
      try {
        auto fetching = fetchAlbumTracks(kWholeAlbum, 0);
        rows = co_await std::move(fetching);
      } catch (const std::exception& e) {
        logAlbumStep("re-download rows", e);
      }
      if (!self) co_return std::nullopt;
    }
    // Both flags must fall before the branches below, or they would take the emptied album for a
    // downloaded one and skip the fetch.
    psfDownloaded_ = false;
    containerDownloaded_ = false;
    bumpGeneration();
    emit changed();
  }
  if (container_ && !containerDownloaded_ && !rows.isEmpty()) {
    // containerRow_ is preferred because the list may already hold expanded subsongs, whose first
    // entry is not the container itself.
    const SearchResult row = containerRow_ ? *containerRow_ : rows.first();
    try {
      auto expanding = services_->expandContainerAlbum(row, force);
      const QList<SearchResult> expanded = co_await std::move(expanding);
      if (!self) co_return std::nullopt;
      rows = expanded;
      containerDownloaded_ = true;
      albumDownloaded_ = true;
      if (!expanded.isEmpty() && !expanded.first().artistNames.isEmpty())
        albumArtists_ = expanded.first().artistNames;
      adoptDownloadedRows(expanded);
    } catch (const std::exception& e) {
      // Logging comes before the existence check, which is fine because logAlbumStep is a free
      // function and touches no member.
      logAlbumStep("container expansion", e);
      if (!self) co_return std::nullopt;
    }
    co_return rows;
  }
  if (psfAlbum_ && !rows.isEmpty()) {
    if (!force && psfDownloaded_) co_return rows;
    try {
      auto fetching = services_->downloadPsfAlbum(rows, force);
      const QList<SearchResult> fetched = co_await std::move(fetching);
      if (!self) co_return std::nullopt;
      rows = fetched;
      psfDownloaded_ = true;
      adoptDownloadedRows(fetched);
    } catch (const std::exception& e) {
      logAlbumStep("PSF download", e);
      if (!self) co_return std::nullopt;
    }
    co_return rows;
  }
  const std::optional<QString> zip = details_ ? details_->zipUrl : std::nullopt;
  // An album with one file per track leaves here with nothing fetched: its files are queued later
  // by downloadAllFiles or prefetchRemaining.
  if (!zip || zip->isEmpty() || rows.isEmpty()) co_return rows;
  if (!force) {
    // The first row stands for the whole archive; if its own file is not found, the album-wide
    // check decides.
    auto cached = trackFileCached(rows.first());
    bool present = co_await std::move(cached);
    if (!self) co_return std::nullopt;
    if (!present) {
      auto album = albumCachedFor(rows.first());
      present = co_await std::move(album);
      if (!self) co_return std::nullopt;
    }
    if (present) co_return rows;
  }
  try {
    auto fetching = services_->downloadAndExtractZip(*zip, rows, details_->mirrorZipUrl,
                                                     album_.albumId, force);
    const std::optional<QList<SearchResult>> r = co_await std::move(fetching);
    if (!self) co_return std::nullopt;
    // No value from the extraction keeps the earlier rows. Unlike the container and PSF branches,
    // the result is only returned and does not replace tracks_; the page learns of the new files
    // through the generation.
    if (r) rows = *r;
    bumpGeneration();
  } catch (const std::exception& e) {
    logAlbumStep("album archive", e);
    if (!self) co_return std::nullopt;
  }
  co_return rows;
}

// ---------------------------------------------------------------- actions

QCoro::Task<void> AlbumController::onTrackTap(SearchResult row) {
  if (tapBusy_) co_return;
  QPointer<AlbumController> self(this);
  // Tested and set with no wait in between, so on the UI thread two quick taps cannot both get
  // through.
  tapBusy_ = true;
  AlbumBusyGuard guard(self, tapBusy_, {});
  try {
    auto tapping = onTrackTapImpl(row);
    co_await std::move(tapping);
  } catch (const std::exception& e) {
    logAlbumStep("track tap", e);
  }
}

QCoro::Task<void> AlbumController::onTrackTapImpl(SearchResult row) {
  QPointer<AlbumController> self(this);
  // The index is looked up in tracks_ but used on localTracks_, so the two lists must keep the
  // same order. The clamp keeps it in range if localTracks_ is shorter.
  if (localAlbum_ && playback_.startLocalQueue) {
    int start = 0;
    for (int i = 0; i < tracks_.size(); ++i)
      if (tracks_[i].songId == row.songId) {
        start = i;
        break;
      }
    start = std::clamp(start, 0, std::max(0, int(localTracks_.size()) - 1));
    playback_.startLocalQueue(localTracks_, start);
    co_return;
  }
  if (container_) {
    auto ensuring = ensureDownloaded();
    const std::optional<QList<SearchResult>> got = co_await std::move(ensuring);
    if (!self) co_return;
    // Expansion swaps the single container row for its subsongs, so the start is looked up in the
    // new rows; if the tapped id is not among them, playback starts at 0.
    const QList<SearchResult> rows = got ? *got : tracks_;
    if (playback_.startAlbumQueue)
      playback_.startAlbumQueue(rows, startIndexFor(rows, row));
    else if (playback_.playOne)
      playback_.playOne(row);
    co_return;
  }
  QList<SearchResult> rows = tracks_;
  // Queues the full album rather than the loaded pages. An empty answer keeps the loaded rows, so
  // the tap still has something to play.
  if (!psfAlbum_ && hasMore_) {
    auto fetching = fetchAlbumTracks(kWholeAlbum, 0);
    QList<SearchResult> whole = co_await std::move(fetching);
    if (!self) co_return;
    if (!whole.isEmpty()) rows = whole;
  }
  const std::optional<QString> zip = details_ ? details_->zipUrl : std::nullopt;
  if (psfAlbum_ && !rows.isEmpty()) {
    if (!psfDownloaded_) {
      try {
        auto fetching = services_->downloadPsfAlbum(rows, false);
        rows = co_await std::move(fetching);
        if (!self) co_return;
        psfDownloaded_ = true;
        adoptDownloadedRows(rows);
      } catch (const std::exception& e) {
        logAlbumStep("PSF download", e);
        if (!self) co_return;
      }
    }
  } else if (zip && !zip->isEmpty() && !rows.isEmpty()) {
    // Asks about the tapped row, not the first one as ensureDownloaded does, so a tap on a file
    // that is present skips the archive.
    auto cached = trackFileCached(row);
    bool present = co_await std::move(cached);
    if (!self) co_return;
    if (!present) {
      auto album = albumCachedFor(row);
      present = co_await std::move(album);
      if (!self) co_return;
    }
    if (!present) {
      try {
        auto fetching = services_->downloadAndExtractZip(*zip, rows, details_->mirrorZipUrl,
                                                         album_.albumId, false);
        const std::optional<QList<SearchResult>> r = co_await std::move(fetching);
        if (!self) co_return;
        if (r) rows = *r;
        bumpGeneration();
      } catch (const std::exception& e) {
        logAlbumStep("album archive", e);
        if (!self) co_return;
      }
    }
  }
  auto refreshing = refreshDownloadedState();
  co_await std::move(refreshing);
  if (!self) co_return;
  rows = stampAlbumId(rows);
  const int start = startIndexFor(rows, row);
  if (playback_.startAlbumQueue) {
    playback_.startAlbumQueue(rows, start);
    // Deliberately not awaited: a QCoro task starts at once and runs on after its handle is
    // dropped, so the tap ends while the other files are still being checked and queued.
    prefetchRemaining(rows, row);
  } else if (playback_.playOne) {
    playback_.playOne(row);
  }
}

QCoro::Task<void> AlbumController::playAll(bool forceDownload) {
  QPointer<AlbumController> self(this);
  if (localAlbum_ && playback_.startLocalQueue) {
    if (!localTracks_.isEmpty()) playback_.startLocalQueue(localTracks_, std::nullopt);
    co_return;
  }
  // Without an album queue there is nothing to hand the rows to, so nothing is downloaded either.
  if (!playback_.startAlbumQueue || tapBusy_) co_return;
  tapBusy_ = true;
  emit changed();
  // The callback may use the bare this, because the guard calls it only while the owner still
  // exists. It tells the page that the buttons are free again.
  AlbumBusyGuard guard(self, tapBusy_, [this] { emit changed(); });
  try {
    auto ensuring = ensureDownloaded(forceDownload);
    const std::optional<QList<SearchResult>> got = co_await std::move(ensuring);
    if (!self || !got) co_return;
    auto refreshing = refreshDownloadedState();
    co_await std::move(refreshing);
    if (!self) co_return;
    const QList<SearchResult> rows = stampAlbumId(*got);
    playback_.startAlbumQueue(rows, std::nullopt);
    // The first row is left out of the background downloads, as the tapped row is in
    // onTrackTapImpl.
    prefetchRemaining(rows, rows.isEmpty() ? std::nullopt : std::optional(rows.first()));
  } catch (const std::exception& e) {
    logAlbumStep("play album", e);
  }
}

QCoro::Task<void> AlbumController::downloadAlbumOnly(bool force) {
  if (tapBusy_) co_return;
  QPointer<AlbumController> self(this);
  const std::optional<QString> zip = details_ ? details_->zipUrl : std::nullopt;
  const bool hasZip = zip && !zip->isEmpty();
  // Albums that come as one piece are handed over as a single job, and tapBusy_ is never set for
  // them. Only the remaining shapes run through ensureDownloaded below.
  if (psfAlbum_ || container_ || hasZip) {
    if (tracks_.isEmpty()) co_return;
    AlbumDownloadJob job;
    // The order matters when several apply: PSF wins over container, and container over ZIP. The
    // archive address is still filled in below whenever there is one.
    job.kind = psfAlbum_    ? AlbumDownloadJob::Kind::Psf
               : container_ ? AlbumDownloadJob::Kind::Container
                            : AlbumDownloadJob::Kind::Zip;
    job.title = album_.name;
    // Uses the id when there is one, else the name: id 42 gives "album|42".
    job.key = QStringLiteral("album|") + album_.albumId.value_or(album_.name);
    job.artworkUrl = effectiveArtworkUrl();
    job.rows = tracks_;
    job.containerRow = containerRow_ ? *containerRow_ : tracks_.first();
    if (hasZip) {
      job.zipUrl = *zip;
      job.mirrorZipUrl = details_->mirrorZipUrl;
    }
    job.albumId = album_.albumId;
    job.force = force;
    services_->enqueueAlbum(job);
    co_return;
  }
  tapBusy_ = true;
  emit changed();
  AlbumBusyGuard guard(self, tapBusy_, [this] { emit changed(); });
  try {
    auto ensuring = ensureDownloaded(force);
    const std::optional<QList<SearchResult>> rows = co_await std::move(ensuring);
    if (!self) co_return;
    if (rows && isMultiFileAlbum()) {
      auto queueing = downloadAllFiles(*rows, force);
      co_await std::move(queueing);
      if (!self) co_return;
    }
    auto refreshing = refreshDownloadedState();
    co_await std::move(refreshing);
  } catch (const std::exception& e) {
    logAlbumStep("album download", e);
  }
}

QCoro::Task<void> AlbumController::downloadAllFiles(QList<SearchResult> rows, bool force) {
  QPointer<AlbumController> self(this);
  QList<bool> cached;
  if (force) {
    auto checking = services_->trackFilesCached(rows);
    cached = co_await std::move(checking);
    if (!self) co_return;
  }
  for (int i = 0; i < rows.size(); ++i) {
    if (force && i < cached.size() && cached[i]) continue;
    const SearchResult& row = rows[i];
    // The key joins song id and file name, for example "12|a.spc", so rows with the same id but
    // different files stay apart. prefetchRemaining builds it the same way, so both routes give
    // one file the same key.
    services_->enqueueFile(
        {fileJobTitle(row), row.songId + QLatin1Char('|') + row.filename, row, force});
  }
}

// Takes its rows by value because it runs on after the caller has returned, and catches its own
// failures because nobody awaits it.
QCoro::Task<void> AlbumController::prefetchRemaining(QList<SearchResult> rows,
                                                     std::optional<SearchResult> tapped) {
  if (!isMultiFileAlbum()) co_return;
  QPointer<AlbumController> self(this);
  QList<SearchResult> others;
  for (const SearchResult& r : rows)
    if (!tapped || r.songId != tapped->songId) others << r;
  if (others.isEmpty()) co_return;
  try {
    auto checking = services_->trackFilesCached(others);
    const QList<bool> cached = co_await std::move(checking);
    if (!self) co_return;
    for (int i = 0; i < others.size(); ++i) {
      // A file with no answer in the list counts as missing and is queued.
      if (i < cached.size() && cached[i]) continue;
      const SearchResult& row = others[i];
      services_->enqueueFile(
          {fileJobTitle(row), row.songId + QLatin1Char('|') + row.filename, row, false});
    }
  } catch (const std::exception& e) {
    logAlbumStep("prefetch", e);
  }
}

// ---------------------------------------------------------------- favourite

QCoro::Task<void> AlbumController::toggleFavourite() {
  QPointer<AlbumController> self(this);
  const bool next = !favourite_;
  // Flipped before the first wait so the button answers at once; favouriteKnown_ is set with it
  // because the user has just decided the state.
  favourite_ = next;
  favouriteKnown_ = true;
  emit changed();
  try {
    localdb::FavouriteDetails d;
    d.name = album_.name;
    const QStringList composers = effectiveComposerNames();
    if (!composers.isEmpty()) d.artist = composers.first();
    d.artworkUrl = effectiveArtworkUrl();
    d.collectionSlug = album_.collection;
    d.platformName = album_.platform;
    d.albumId = album_.albumId;
    auto writing = services_->setAlbumFavourite(libraryRefId(), next, d);
    co_await std::move(writing);
    if (!self) co_return;
    auto token = services_->hasAuthToken();
    const bool record = co_await std::move(token);
    if (!self) co_return;
    // The service is told only when there is a token and the album has an id; an album known only
    // by name is marked in the library alone.
    if (record && album_.albumId) {
      auto recording = services_->recordAlbumFavourite(*album_.albumId, next);
      co_await std::move(recording);
      if (!self) co_return;
    }
    if (next) {
      auto writingTracks = materializeFavoriteTracks();
      co_await std::move(writingTracks);
    }
  } catch (const std::exception& e) {
    logAlbumStep("favourite", e);
  }
}

QCoro::Task<void> AlbumController::materializeFavoriteTracks() {
  QPointer<AlbumController> self(this);
  try {
    int pages = 0;
    // Loads the missing pages first, so that the whole album is written and not just what was
    // scrolled into view. With 50 rows loaded the next request is for offset 50. The cap of 40
    // pages, at 50 rows each, allows 2000 further rows and ends the walk even if hasMore_ never
    // turns false.
    while (hasMore_ && !localAlbum_ && pages < kMaxFavouritePages) {
      ++pages;
      const int before = loaded();
      auto loading = loadTracks(loaded());
      co_await std::move(loading);
      if (!self) co_return;
      if (loaded() == before) break;  // a page that brought nothing ends the walk
    }
    if (tracks_.isEmpty()) co_return;
    auto writing = services_->materializeAlbumTracks(album_.name, tracks_, album_.albumId);
    co_await std::move(writing);
  } catch (const std::exception& e) {
    logAlbumStep("favourite tracks", e);
  }
}
