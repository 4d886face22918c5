/*
 * Reads the statistics asynchronously and keeps the last complete set. A change of period or
 * drill-down raises the loading flag, emits changed and starts load(), which stores all figures
 * together and emits changed again. Each load takes a new number from generation_, and one that
 * finds a newer number after waiting gives up its results.
 */
#include "screens/stats_loader.h"

#include "persistence/local_db.h"
#include "platform/app_log.h"

StatsLoader::StatsLoader(LocalDb* db, QObject* parent) : QObject(parent), db_(db) {}

// Without a drill-down the expected key is the empty string, the same value load() records for
// that case.
bool StatsLoader::figuresCurrent() const {
  return figures_ && figures_->periodKey == period_.key &&
         figures_->drillKey == (drill_ ? drill_->key : QString());
}

void StatsLoader::setPeriod(const StatsPeriod& p) {
  period_ = p;
  drill_.reset();
  loading_ = true;
  emit changed();
  load();
}

void StatsLoader::onBarTap(const QString& label) {
  if (drill_ && drill_->barLabel() == label)
    drill_.reset();
  else
    drill_ = period_.monthly ? StatsPeriod::month(label) : StatsPeriod::day(label);
  loading_ = true;
  emit changed();
  load();
}

void StatsLoader::clearDrill() {
  if (!drill_) return;
  drill_.reset();
  loading_ = true;
  emit changed();
  load();
}

QCoro::Task<void> StatsLoader::load() {
  // The setters drop the returned task, so the loader can be destroyed during a wait. No member
  // may be touched after one before this pointer is tested.
  QPointer<StatsLoader> self(this);
  const int gen = ++generation_;
  if (!db_) co_return;
  LocalDb* db = db_;
  try {
    auto asking = db->hasAccountPlayEvents();
    const bool merged = co_await std::move(asking);
    if (!self || gen != generation_ || !db_) co_return;
    // Windows and keys are taken before the next waits, so the figures are labelled with the
    // selection they were asked for.
    const localdb::StatsWindow w = effective().window();
    const localdb::StatsWindow timelineWindow = period_.window();
    const bool monthly = period_.monthly;
    const QString periodKey = period_.key;
    const QString drillKey = drill_ ? drill_->key : QString();
    // All nine at once: the worker answers them in turn from one shared reading of the plays.
    auto overview = db->statsOverview(w, merged);
    auto tracks = db->statsTopTracks(w, kTopLimit, std::nullopt, merged);
    auto albums = db->statsTopAlbums(w, kTopLimit, merged);
    auto artists = db->statsTopArtists(w, kTopLimit, merged);
    auto timeline = db->statsTimeline(monthly, timelineWindow, merged);
    auto collections = db->statsTopCollections(w, merged);
    auto formats = db->statsTopFormats(w, merged);
    auto engines = db->statsTopEngines(w, merged);
    auto library = db->libraryOverview();
    StatsFigures f;
    f.overview = co_await std::move(overview);
    f.topTracks = co_await std::move(tracks);
    f.topAlbums = co_await std::move(albums);
    f.topArtists = co_await std::move(artists);
    f.timeline = co_await std::move(timeline);
    f.byCollection = co_await std::move(collections);
    f.byFormat = co_await std::move(formats);
    f.byEngine = co_await std::move(engines);
    f.library = co_await std::move(library);
    f.periodKey = periodKey;
    f.drillKey = drillKey;
    // One test after the last wait is enough, as the answers so far went only into a local.
    if (!self || gen != generation_) co_return;
    figures_ = std::move(f);
    merged_ = merged;
    loading_ = false;
    failed_ = false;
    emit changed();
  } catch (const std::exception& e) {
    logLine(logScreens(), QStringLiteral("[stats] load failed: ") + QString::fromUtf8(e.what()));
    // The page says so instead of waiting for figures that will not come.
    if (!self || gen != generation_) co_return;
    // An overtaken load does not get here, so it cannot end the loading state of its successor.
    loading_ = false;
    failed_ = true;
    emit changed();
  }
}

QCoro::Task<QStringList> StatsLoader::months() {
  if (!db_) co_return {};
  // Uses the merge state of the last successful load, which is false until there is one.
  auto asking = db_->statsMonths(merged_);
  co_return co_await std::move(asking);
}
