/*
 * Works out which subsongs a music file holds, keeps the result and turns it into rows for
 * playback. start() launches four loads, of which probe() is the main one: it uses the list in the
 * row if there is one, and otherwise finds or downloads the file and reads it in a way chosen by
 * its type. Results are kept in members, and changed tells the page to read them again. File work
 * runs through offThread, and weak pointers show whether the object survived a wait. A single
 * subsong is played at once and the page asked to close.
 */
#include "screens/container_subsongs.h"

#include "catalogue/format_metadata.h"
#include "catalogue/off_thread.h"
#include "catalogue/quaven_db.h"
#include "engine/quaven_audio.h"
#include "l10n/app_localizations.h"
#include "persistence/library_identity.h"
#include "persistence/local_db.h"
#include "persistence/user_settings.h"
#include "platform/app_log.h"
#include "playback/player_controller.h"
#include "playback/subsong_rules.h"
#include "screens/download_deletes.h"
#include "sync/local_manage.h"
#include "sync/local_open.h"

#include <QFileInfo>

namespace {

// Only the last path segment is searched, so a dot in a folder name does not count: "a.b/Tune.SID"
// gives "sid" and "a.b/tune" gives an empty string.
QString lowerExtOf(const QString& path) {
  const QString name = path.section(QLatin1Char('/'), -1);
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  return dot < 0 ? QString() : name.mid(dot + 1).toLower();
}

void logSubsongStep(const char* step, const std::exception& e) {
  logLine(logScreens(), QStringLiteral("[subsongs] %1: %2").arg(QLatin1String(step),
                                                                QString::fromUtf8(e.what())));
}

}  // namespace

ContainerSubsongs::ContainerSubsongs(SearchResult row, ContainerPlayback playback, LocalFileHost* host,
                                     QObject* parent)
    : QObject(parent), row_(std::move(row)), playback_(std::move(playback)), host_(host) {
  // Without settings the limit keeps the value the member was declared with.
  if (const UserSettings* s = UserSettings::instance())
    minMs_ = std::llround(s->minSubsongSeconds() * 1000.0);
}

QString ContainerSubsongs::refId() const {
  // An empty id stays empty and is not rewritten. The favourite lookup, the favourite write and
  // the library button all start from this value.
  return row_.songId.isEmpty() ? row_.songId : libraryRefRewrite(row_.songId);
}

void ContainerSubsongs::setMinMs(qint64 ms) {
  // An equal limit emits nothing, which spares the page a rebuild.
  if (ms == minMs_) return;
  minMs_ = ms;
  emit changed();
}

// None of the four is awaited. resolveDeletablePath() may look before the file has been
// downloaded, which is why probe() calls it again once it has a list.
void ContainerSubsongs::start() {
  probe();
  resolveDeletablePath();
  loadFavourite();
  loadScores();
}

QCoro::Task<void> ContainerSubsongs::loadFavourite() {
  QPointer<ContainerSubsongs> self(this);
  try {
    auto reading = QuavenDb::library()->isLibraryFavorite(QStringLiteral("track"), refId());
    const bool fav = co_await std::move(reading);
    if (!self) co_return;
    favourite_ = fav;
    emit changed();
  } catch (const std::exception& e) {
    logSubsongStep("favourite", e);
  }
}

QCoro::Task<void> ContainerSubsongs::loadScores() {
  // Scores come with the song context of the catalogue, so a row without a catalogue id has none.
  // An empty answer emits no signal.
  const std::optional<QString> id = catalogueSongId(row_.songId);
  if (!id) co_return;
  QPointer<ContainerSubsongs> self(this);
  auto asking = QuavenDb::getSongContext(*id);
  const std::optional<SongContext> ctx = co_await std::move(asking);
  if (!self || !ctx || ctx->subsongScores.isEmpty()) co_return;
  scores_ = ctx->subsongScores;
  emit changed();
}

// ---------------------------------------------------------------- probe

QCoro::Task<QList<SubsongInfo>> ContainerSubsongs::sidSubsongs(QString path) {
  // The count, the MD5 and the default from the header are read in one job, so the file is handled
  // off the GUI thread.
  std::function<std::tuple<int, QString, std::optional<int>>()> engine = [path] {
    QuavenAudio& audio = QuavenAudio::instance();
    return std::make_tuple(audio.probeSubsongCount(path), audio.sidMd5(path),
                           defaultSubsongFromHeader(path));
  };
  const auto [engineCount, md5, header] = co_await offThread(std::move(engine));
  std::optional<SidInfo> sid;
  // This lookup can add titles, lengths, a default and a higher count. If it fails, sid stays
  // empty and the figures from the file stand alone.
  if (!md5.isEmpty()) {
    try {
      auto asking = QuavenDb::getSidInfo(md5);
      sid = co_await std::move(asking);
    } catch (const std::exception&) {
    }
  }
  // The default in the file's own header wins; the looked-up one only fills a gap.
  std::optional<int> def = header;
  if (!def && sid && sid->defaultSubsong) def = int(*sid->defaultSubsong);
  defaultSubsong_ = def;
  // The largest figure wins, so no known subsong is cut off: an engine count of 3, a recorded
  // count of 5 and 4 listed subsongs give 5. A negative engine count is treated as 0.
  int total = std::max(0, engineCount);
  if (sid) {
    total = std::max(total, int(sid->subsongCount.value_or(0)));
    total = std::max(total, int(sid->subsongs.size()));
  }
  // With no count from either source, the general container probe decides.
  if (total < 1) {
    auto probing = QuavenDb::probeContainerFile(path);
    co_return co_await std::move(probing);
  }
  QList<SubsongInfo> out;
  for (int i = 0; i < total; ++i) {
    SubsongInfo e;
    e.index = i;
    e.path = path;
    e.sub = i;
    if (sid) {
      if (const auto s = sid->subsongAt(i)) {
        e.title = s->stil.name;
        if (s->lengthMs) e.durationMs = int(*s->lengthMs);
      }
    }
    out << e;
  }
  co_return out;
}

QCoro::Task<void> ContainerSubsongs::probe() {
  QPointer<ContainerSubsongs> self(this);
  // The state is reset and announced before the first wait, so a retry drops the old message and
  // shows the spinner at once.
  probing_ = true;
  error_.reset();
  emit changed();
  // A row that already lists its subsongs needs no file, so this branch finishes without waiting.
  // A missing subsong number becomes 0.
  if (!row_.subsongs.isEmpty()) {
    QList<SubsongInfo> list;
    for (int i = 0; i < row_.subsongs.size(); ++i) {
      const AlbumSubsong& t = row_.subsongs.at(i);
      SubsongInfo e;
      e.index = i;
      e.sub = int(t.subsong.value_or(0));
      e.title = t.title;
      if (t.lengthMs) e.durationMs = int(*t.lengthMs);
      list << e;
    }
    // Makes rowFor() build ids with a "#" suffix, as these entries have no file path of their own.
    fromServer_ = true;
    entries_ = list;
    allTitlesEqual_ = false;
    probing_ = false;
    emit changed();
    co_return;
  }
  try {
    QString path;
    // The file is looked for in three places, cheapest first: the path in the row, the library's
    // record of the song, then a download. A path whose file has gone counts as not found and
    // leads on to the next place.
    if (row_.localPath && !row_.localPath->isEmpty()) {
      const QString p = *row_.localPath;
      std::function<bool()> exists = [p] { return QFileInfo(p).isFile(); };
      if (co_await offThread(std::move(exists))) path = p;
    }
    if (path.isEmpty()) {
      const QString online = splitLibraryRefId(row_.songId).path;
      if (!online.isEmpty() && isCatalogueId(online)) {
        auto reading = QuavenDb::library()->trackOfSongFile(online, row_.filename);
        const std::optional<TrackRecord> t = co_await std::move(reading);
        if (!self) co_return;
        if (t) {
          const QString p = t->filePath;
          std::function<bool()> exists = [p] { return QFileInfo(p).isFile(); };
          if (co_await offThread(std::move(exists))) path = p;
        }
      }
    }
    if (path.isEmpty()) {
      auto fetching = QuavenDb::downloadToLibrary(row_);
      path = co_await std::move(fetching);
    }
    if (!self) co_return;
    // Kept for containerName(), the header artwork and resolveDeletablePath().
    localPath_ = path;
    const QString ext = lowerExtOf(path);
    QList<SubsongInfo> found;
    if (ext == QLatin1String("sid") || ext == QLatin1String("psid") ||
        ext == QLatin1String("rsid") || ext == QLatin1String("mus")) {
      auto reading = sidSubsongs(path);
      found = co_await std::move(reading);
    } else {
      std::function<bool()> isUade = [path] { return isUadeFileAt(path); };
      bool uade = co_await offThread(std::move(isUade));
      if (uade) {
        auto asking = UadeInfoService::instance().forPath(path);
        const std::optional<UadeInfo> info = co_await std::move(asking);
        const QList<UadeSubsong> playable = info ? uadePlayableSubsongs(*info) : QList<UadeSubsong>();
        for (int i = 0; i < playable.size(); ++i) {
          SubsongInfo e;
          // Here index counts the playable subsongs and sub keeps UADE's number: playable numbers
          // 1 and 3 become index 0 and 1 with sub 1 and 3.
          e.index = i;
          e.path = path;
          e.sub = int(playable[i].idx);
          e.durationMs = int(playable[i].lengthMs.value_or(0));
          found << e;
        }
        // Without playable subsongs the flag is cleared, and the general probe below gets its
        // turn.
        uade = !found.isEmpty();
      }
      if (!uade) {
        auto probing = QuavenDb::probeContainerFile(path);
        found = co_await std::move(probing);
        // The general probe returns entries but no default, so for SAP files it is read
        // separately, from the header first and from the info service if the header has none.
        if (ext == QLatin1String("sap")) {
          std::function<std::optional<int>()> header = [path] {
            return defaultSubsongFromHeader(path);
          };
          std::optional<int> def = co_await offThread(std::move(header));
          if (!def) {
            auto asking = SapInfoService::instance().forPath(path);
            const std::optional<SapInfo> sap = co_await std::move(asking);
            if (sap && sap->defaultSubsong) def = int(*sap->defaultSubsong);
          }
          if (self) defaultSubsong_ = def;
        }
      }
    }
    if (!self) co_return;
    if (found.isEmpty()) {
      error_ = l10n().subsongReadTracksFailed();
      probing_ = false;
      emit changed();
      co_return;
    }
    if (found.size() == 1) {
      // Returns without setting entries_, so on a first probe playEntry() finds no list to queue
      // and takes the playOne route. Probing is cleared first so that the spinner goes away.
      probing_ = false;
      emit changed();
      const SubsongInfo only = found.first();
      playEntry(only);
      emit closeRequested();
      co_return;
    }
    entries_ = found;
    resolveDeletablePath();  // the probe may have just downloaded the file
    // Titles that are all the same do not tell rows apart, so ownTitle() then drops them: three
    // times "Theme" gives numbered rows, while one different title brings all of them back. An
    // empty first title leaves the flag false.
    const QString first = found.first().title.value_or(QString());
    allTitlesEqual_ = !first.isEmpty();
    for (const SubsongInfo& e : found)
      if (e.title.value_or(QString()) != first) allTitlesEqual_ = false;
    probing_ = false;
    emit changed();
  } catch (const std::exception& e) {
    if (!self) co_return;
    // In the user's words; the reason goes to the log.
    logSubsongStep("probe", e);
    error_ = QuavenDb::isOffline(e) ? l10n().accountErrorNetwork() : l10n().subsongReadTracksFailed();
    probing_ = false;
    emit changed();
  }
}

// ---------------------------------------------------------------- rows

QString ContainerSubsongs::containerName() const {
  // The path from the probe comes first, then the one in the row; the name kept in the row serves
  // only when there is no path at all.
  QString path = localPath_.value_or(QString());
  if (path.isEmpty()) path = row_.localPath.value_or(QString());
  if (!path.isEmpty()) return uadeDisplayName(path);
  return row_.containerName();
}

std::optional<QString> ContainerSubsongs::ownTitle(const SubsongInfo& e) const {
  if (allTitlesEqual_ || !e.title || e.title->isEmpty()) return std::nullopt;
  return e.title;
}

SearchResult ContainerSubsongs::rowFor(const SubsongInfo& e) const {
  SearchResult r;
  // For a server list any earlier suffix is cut before the new one is added: "abc#2" with index 4
  // becomes "abc#4". The suffix is the index, while the subsong number travels in subsongIdx.
  r.songId = fromServer_
                 ? row_.songId.section(QLatin1Char('#'), 0, 0) + QLatin1Char('#') +
                       QString::number(e.index)
                 : row_.songId;
  const std::optional<QString> own = ownTitle(e);
  // Without a title of its own, the entry with index 2 in "Tune" is called "Tune (3)".
  r.title = own ? *own : QStringLiteral("%1 (%2)").arg(containerName()).arg(e.index + 1);
  r.collection = row_.collection;
  r.filename = row_.filename;
  r.album = row_.album;
  r.formatExt = row_.formatExt;
  r.downloadUrl = row_.downloadUrl;
  r.fileSize = row_.fileSize;
  r.year = row_.year;
  r.artistNames = row_.artistNames;
  r.totalCount = row_.totalCount;
  r.platform = row_.platform;
  r.artworkUrl = row_.artworkUrl;
  r.auxFiles = row_.auxFiles;
  r.subsongIdx = e.sub;
  r.resolvedSubsong = true;
  if (e.durationMs) r.durationMs = *e.durationMs;
  r.subsongCount = entries_ ? qint64(entries_->size()) : row_.subsongCount.value_or(0);
  if (!e.path.isEmpty())
    r.localPath = e.path;
  else
    r.localPath = row_.localPath;
  return r;
}

QList<SearchResult> ContainerSubsongs::rows() const {
  QList<SearchResult> out;
  if (!entries_) return out;
  for (const SubsongInfo& e : *entries_) out << rowFor(e);
  return out;
}

std::set<int> ContainerSubsongs::skipped() const {
  if (!entries_) return {};
  // The result holds positions in entries_, which the list model uses as row numbers. An unknown
  // length is passed on as unknown and not as 0.
  std::vector<SubsongInfo> items(entries_->begin(), entries_->end());
  const std::vector<size_t> s = skippedQueueSubsongs<SubsongInfo, QString>(
      items, [](const SubsongInfo& e) { return e.path; },
      [](const SubsongInfo& e) -> std::optional<qint64> {
        if (!e.durationMs) return std::nullopt;
        return qint64(*e.durationMs);
      },
      minMs_);
  return std::set<int>(s.begin(), s.end());
}

std::optional<qint64> ContainerSubsongs::totalDurationMs() const {
  // A total that came with the row wins over adding up the entries. Unknown lengths are handed to
  // the sum as empty values, so it can tell them from 0.
  if (row_.totalLengthMs) return row_.totalLengthMs;
  if (!entries_) return std::nullopt;
  QList<std::optional<qint64>> d;
  for (const SubsongInfo& e : *entries_)
    d << (e.durationMs ? std::optional<qint64>(*e.durationMs) : std::nullopt);
  return QuavenDb::sumSubsongDurationsMs(d);
}

// ---------------------------------------------------------------- actions

void ContainerSubsongs::playEntry(const SubsongInfo& e) {
  // The queue function is asked for anew on each play, since the page may return an empty one;
  // playOne is then the fallback.
  const auto start = playback_.albumQueue ? playback_.albumQueue() : nullptr;
  if (entries_ && !entries_->isEmpty() && start) {
    // The entry is found again by sub, and the first match wins. With subs 0, 2 and 5, an entry
    // with sub 5 starts at position 2; without a match the queue starts at 0.
    int at = 0;
    for (int i = 0; i < entries_->size(); ++i)
      if (entries_->at(i).sub == e.sub) {
        at = i;
        break;
      }
    start(rows(), at);
  } else if (playback_.playOne) {
    playback_.playOne(rowFor(e));
  }
  // Looked up again because playing may have brought the file into the library.
  resolveDeletablePath();
}

void ContainerSubsongs::playAll() {
  if (!entries_ || entries_->isEmpty()) return;
  // The default subsong decides the order here. The queue gets no start position, unlike in
  // playEntry(), and the fallback plays only the first row.
  const QList<SearchResult> rotated = rotateToDefaultSubsong(rows(), defaultSubsong_);
  const auto start = playback_.albumQueue ? playback_.albumQueue() : nullptr;
  if (start)
    start(rotated, std::nullopt);
  else if (playback_.playOne)
    playback_.playOne(rotated.first());
  resolveDeletablePath();
}

QCoro::Task<void> ContainerSubsongs::resolveDeletablePath() {
  QPointer<ContainerSubsongs> self(this);
  try {
    QString path = row_.localPath.value_or(QString());
    if (path.isEmpty()) path = localPath_.value_or(QString());  // what the probe found
    if (path.isEmpty() && !row_.songId.isEmpty()) {
      // Played from a list of its subsongs, the file is stored under "<id>#<n>".
      auto reading = QuavenDb::library()->trackOfSongFile(row_.songId, row_.filename);
      const std::optional<TrackRecord> t = co_await std::move(reading);
      if (!self) co_return;
      if (t) path = t->filePath;
    }
    // Only the application's own download: a file the user imported under the same
    // catalogue id is never offered for deletion.
    std::function<std::optional<QString>()> check = [path] {
      return downloads::ownDownloadedFile(path);
    };
    const std::optional<QString> own = co_await offThread(std::move(check));
    if (!self) co_return;
    // Emits only on a real difference. This runs after each play, and an unconditional signal
    // would rebuild the header each time.
    if (own != deletablePath_) {
      deletablePath_ = own;
      emit changed();
    }
  } catch (const std::exception& e) {
    logSubsongStep("deletable path", e);
  }
}

QCoro::Task<void> ContainerSubsongs::toggleFavourite(
    std::function<QCoro::Task<std::optional<QString>>(QString refId)> ensureRef) {
  QPointer<ContainerSubsongs> self(this);
  // Fixed before the wait, so the write below stores what was asked for at the click.
  const bool next = !favourite_;
  QString ref = refId();
  // Only adding needs a library reference. An empty answer cancels the change before anything has
  // been altered; otherwise the returned reference is the one written.
  if (next && ensureRef) {
    auto ensuring = ensureRef(ref);
    const std::optional<QString> got = co_await std::move(ensuring);
    if (!got || !self) co_return;
    ref = *got;
  }
  // The new state is shown before it is written. A failed write is logged and the flag stays as
  // set.
  favourite_ = next;
  emit changed();
  try {
    localdb::SubsongFavourite f;
    f.refId = ref;
    f.favourite = next;
    f.name = row_.displayTitle();
    if (!row_.artistLabel().isEmpty()) f.artist = row_.artistLabel();
    f.album = row_.album;
    f.artworkUrl = row_.artworkUrl;
    f.formatExt = row_.formatExt;
    f.filename = row_.filename;
    auto writing = QuavenDb::library()->setLibraryFavorite(f);
    co_await std::move(writing);
  } catch (const std::exception& e) {
    logSubsongStep("favourite", e);
  }
}

QCoro::Task<bool> ContainerSubsongs::redownload() {
  QPointer<ContainerSubsongs> self(this);
  const std::optional<QString> path = deletablePath_;
  const std::optional<QString> id = catalogueSongId(row_.songId);
  if (!path || !id) co_return false;
  try {
    auto asking = QuavenDb::getSongContext(*id);
    const std::optional<SongContext> ctx = co_await std::move(asking);
    // Without a download address the method stops here, before the existing file is purged.
    if (!ctx || !ctx->song.downloadUrl || ctx->song.downloadUrl->isEmpty()) co_return false;
    // Playback of this very file must stop before the file is removed and fetched again.
    if (PlayerController* pc = PlayerController::current(); pc && pc->filePath() == *path)
      pc->stop();
    auto purging = QuavenDb::purgeBeforeRedownload(ctx->song, *path);
    co_await std::move(purging);
    auto fetching = QuavenDb::downloadToLibrary(ctx->song, true);
    co_await std::move(fetching);
    // The download has succeeded even if the page has gone, so the result is still true.
    if (!self) co_return true;
    // Cleared so that the lookup below sees a difference and emits changed once it finds the new
    // file. It is awaited so that the path is settled before probe() reads the file again.
    deletablePath_.reset();
    auto resolving = resolveDeletablePath();
    co_await std::move(resolving);
    if (self) probe();
    co_return true;
  } catch (const std::exception& e) {
    logSubsongStep("re-download", e);
    co_return false;
  }
}

QCoro::Task<bool> ContainerSubsongs::deleteDownload() {
  // False means that there was nothing to delete. The members are left as they are, since the page
  // closes after a successful deletion.
  if (!deletablePath_) co_return false;
  auto deleting = downloads::deleteOwnDownloadedFile(host_, *deletablePath_);
  co_return co_await std::move(deleting);
}
