/*
 * Keeps the state of a paged list and decides when a page is asked for. Filter text and reload()
 * start a new generation at offset 0, loadMore() continues the current one, and the answers return
 * through acceptPage() or failPage(). State changes go to the model through publish() before
 * changed() is emitted, so listeners find both in step.
 */
#include "browse/browser_paging.h"

#include <QTimer>


QString browserErrorText(const std::exception& e) { return QString::fromUtf8(e.what()); }

BrowserPaging::MoreRule BrowserPaging::fullPages(int pageSize) {
  // With a page size of 50, a list of exactly 100 rows costs a third request, whose empty answer
  // ends it.
  return [pageSize](qint64, qint64 pageRows, qint64, bool) { return pageRows >= pageSize; };
}

BrowserPaging::MoreRule BrowserPaging::belowTotal() {
  // A total of 120 with 50 loaded asks on; an unknown total (-1) stops after the first page.
  return [](qint64 loaded, qint64, qint64 total, bool) { return total > 0 && loaded < total; };
}

BrowserPaging::BrowserPaging(PagedListModel* model, MoreRule more, QObject* parent)
    : QObject(parent), model_(model), more_(std::move(more)), debounce_(new QTimer(this)) {
  debounce_->setSingleShot(true);
  connect(debounce_, &QTimer::timeout, this, [this] {
    query_ = pendingText_.trimmed();
    reload();
  });
  if (model_) connect(model_, &PagedListModel::moreWanted, this, &BrowserPaging::loadMore);
}

void BrowserPaging::setDebounceMs(int ms) { debounce_->setInterval(ms); }

void BrowserPaging::onFilterChanged(const QString& text) {
  pendingText_ = text;
  debounce_->stop();
  if (debounce_->interval() <= 0) {
    query_ = text.trimmed();
    reload();
    return;
  }
  debounce_->start();
}

bool BrowserPaging::debouncePending() const { return debounce_->isActive(); }

void BrowserPaging::flushDebounce() {
  if (!debounce_->isActive()) return;
  debounce_->stop();
  query_ = pendingText_.trimmed();
  reload();
}

void BrowserPaging::reload() {
  const quint64 generation = ++generation_;
  loading_ = true;
  loadingMore_ = false;  // a next page on its way belongs to the old list
  hasMore_ = false;
  error_.reset();
  total_ = -1;
  loaded_ = 0;
  clearRows();
  publish();
  emit changed();
  // Last, so that an answer arriving at once finds the state already reset.
  requestPage(generation, 0);
}

void BrowserPaging::loadMore() {
  if (loadingMore_ || !hasMore_ || loading_) return;
  loadingMore_ = true;
  publish();
  emit changed();
  // The offset counts the rows the answers reported, not those the model shows.
  requestPage(generation_, loaded_);
}

void BrowserPaging::acceptPage(quint64 generation, bool first, qint64 pageRows, qint64 total) {
  if (!current(generation)) return;
  if (first) {
    loaded_ = pageRows;
    // Only the first page sets the total; later pages' totals are ignored.
    total_ = total;
    loading_ = false;
  } else {
    loaded_ += pageRows;
    loadingMore_ = false;
  }
  // An empty next page ends the list even where the total promised more: asking the same
  // offset again would answer the same.
  hasMore_ = (first || pageRows > 0) && more_(loaded_, pageRows, total_, first);
  publish();
  emit changed();
  afterPage();
}

void BrowserPaging::failPage(quint64 generation, bool first, const QString& error) {
  if (!current(generation)) return;
  if (first) {
    loading_ = false;
    error_ = error;
  } else {
    loadingMore_ = false;
  }
  publish();
  emit changed();
}

void BrowserPaging::publish() {
  if (!model_) return;
  PagedListModel::Paging p;
  p.total = total_;
  p.hasMore = hasMore_ && !loading_ && !error_;
  p.loadingMore = loadingMore_;
  model_->setPaging(p);
}
