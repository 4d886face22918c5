/*
 * Turns a place, made of pack, folder and query, into rows fetched page by page. Picking a pack,
 * walking folders and searching each change one part of that place and then call reload, which
 * raises generation_, empties the model and asks loadMore for the first page. The model's
 * moreWanted signal leads to the same loadMore for later pages. loadPage carries its generation
 * across the wait, so an answer for a place already left changes nothing. start has to run first,
 * as no page is fetched while selected_ is -1.
 */
#include "visualizers/preset_browser.h"

#include "catalogue/quaven_db.h"
#include "platform/app_log.h"
#include "visualizers/preset_manager.h"

#include <QDateTime>
#include <QPointer>
#include <QTimer>

namespace {
constexpr qint64 kRetryPauseMs = 2000;
}

PresetBrowser::PresetBrowser(FetchPage fetchPage, FetchPacks fetchPacks, QObject* parent)
    : QObject(parent),
      fetchPage_(std::move(fetchPage)),
      fetchPacks_(std::move(fetchPacks)),
      model_(new PresetBrowseModel(this)),
      searchTimer_(new QTimer(this)) {
  if (!fetchPage_)
    fetchPage_ = [](QString folder, QString pack, qint64 offset, std::optional<QString> q) {
      return QuavenDb::browsePresets(std::move(folder), std::move(pack), offset, std::move(q));
    };
  if (!fetchPacks_) fetchPacks_ = [] { return QuavenDb::listPresetPacks(); };
  searchTimer_->setSingleShot(true);
  searchTimer_->setInterval(kSearchDelayMs);
  connect(searchTimer_, &QTimer::timeout, this, [this] {
    // Typed text becomes the query when the timer runs out, without its outer spaces: " rain "
    // searches for "rain".
    query_ = typed_.trimmed();
    reload();
  });
  connect(model_, &PagedListModel::moreWanted, this, &PresetBrowser::loadMore);
}

QCoro::Task<void> PresetBrowser::start() {
  QPointer<PresetBrowser> self(this);
  QList<PresetPack> packs;
  try {
    auto fetching = fetchPacks_();
    packs = co_await std::move(fetching);
  } catch (const std::exception& e) {
    logLine(logVisualizers(), QStringLiteral("[preset] pack list: ") + QString::fromUtf8(e.what()));
  }
  if (!self) co_return;
  packs_ = packs;
  // After a failed fetch the list is empty and selected_ is -1, so the reload clears the view and
  // requests nothing.
  selected_ = packs_.isEmpty() ? -1 : 0;
  reload();
  if (!packs.isEmpty()) {
    auto remembering = PresetManager::instance().rememberPackNames(packs);
    co_await std::move(remembering);
  }
}

void PresetBrowser::selectPack(int index) {
  if (index < 0 || index >= packs_.size()) return;
  selected_ = index;
  folder_.clear();
  reload();
}

void PresetBrowser::openFolder(const QString& path) {
  folder_ = path;
  reload();
}

void PresetBrowser::goUp() {
  // "a/b/c" becomes "a/b"; "a" has no slash and becomes "", the top of the pack.
  const qsizetype slash = folder_.lastIndexOf(QLatin1Char('/'));
  folder_ = slash < 0 ? QString() : folder_.left(slash);
  reload();
}

void PresetBrowser::setSearchText(const QString& text) {
  typed_ = text;
  searchTimer_->start();
}

void PresetBrowser::clearSearch() {
  // A search still waiting would otherwise fire after the clear and reload a second time.
  searchTimer_->stop();
  typed_.clear();
  query_.clear();
  reload();
}

void PresetBrowser::reload() {
  // Raised first, so that loading() turns false for a request still running and loadMore below can
  // start the new one.
  ++generation_;
  total_ = 0;
  loaded_ = 0;
  offline_ = false;
  failedAt_ = 0;
  model_->replaceRows({});
  publishPaging();
  emit changed();
  loadMore();
}

void PresetBrowser::loadMore() {
  // A load of an older place does not hold this one up: it is dropped when it answers.
  if (selected_ < 0 || loading()) return;
  // After a failure at 10000 ms a call at 11500 is ignored and one at 12000 goes through; reload
  // resets failedAt_ and so skips the pause.
  if (failedAt_ && QDateTime::currentMSecsSinceEpoch() - failedAt_ < kRetryPauseMs) return;
  loadPage(generation_);
}

QCoro::Task<void> PresetBrowser::loadPage(quint64 generation) {
  QPointer<PresetBrowser> self(this);
  loadingGeneration_ = generation;
  publishPaging();
  emit changed();
  const PresetPack& pack = packs_.at(selected_);
  PresetBrowsePage page;
  bool failed = false;
  try {
    auto fetching = fetchPage_(folder_, pack.slug, loaded_,
                               query_.isEmpty() ? std::nullopt : std::optional(query_));
    page = co_await std::move(fetching);
  } catch (const std::exception& e) {
    failed = true;
    logLine(logVisualizers(), QStringLiteral("[preset] browse: ") + QString::fromUtf8(e.what()));
  }
  // self is tested first because generation_ belongs to the object. An outdated answer leaves
  // loadingGeneration_ alone, as it may by now mark a newer load.
  if (!self || generation != generation_) co_return;
  loadingGeneration_.reset();
  if (failed) {
    // When a later page fails, the rows already shown stay and the browser does not count as
    // offline.
    offline_ = loaded_ == 0;
    failedAt_ = QDateTime::currentMSecsSinceEpoch();
  } else {
    failedAt_ = 0;
    QList<PresetBrowseRow> rows;
    rows.reserve(page.folders.size() + page.presets.size());
    for (const PresetFolderEntry& f : page.folders) rows.append({f, {}});
    for (const PresetInfo& p : page.presets) rows.append({std::nullopt, p});
    loaded_ += int(rows.size());
    if (page.totalCount > 0) total_ = page.totalCount;
    // A page that brings nothing ends the paging, whatever the count said.
    if (rows.isEmpty()) total_ = loaded_;
    model_->appendRows(rows);
  }
  publishPaging();
  emit changed();
}

void PresetBrowser::publishPaging() {
  PagedListModel::Paging p;
  p.total = total_;
  // With a total of 450 and pages of 200, loaded_ goes 200, 400, 450 and hasMore turns false at
  // the last. While the total is 0 no further page is offered.
  p.hasMore = total_ > 0 && loaded_ < total_;
  p.loadingMore = loading();
  model_->setPaging(p);
}
