#pragma once
// The paging cycle every catalogue browser shares: a first page asked for with the current
// filter text, then the next pages by offset while another may exist, each applied only to
// the list it was asked for.
//
// Every first page (on start, after a filter change) counts one generation; an answer of an
// older generation is dropped without a trace, so a late page never lands in a newer list.
// A new first page also ends any next page on its way (its answer is dropped), so the new
// list can page at once. A failed first page keeps what it says to the user as the error
// (the reason goes to the log); a failed next
// page changes nothing but the pending flag, so the next scroll asks the same offset again.
// An empty next page always ends the paging, whatever the total says.
//
// BrowserPaging holds the state and the filter debounce; PagedBrowser<Row, Model> runs the
// requests through a fetch function and puts the rows into its model, whose paging state
// it keeps current. Widget-free; GUI thread; owned by its screen.

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <exception>
#include <functional>
#include <optional>

#include "blocks/catalogue_texts.h"
#include "ui/paged_list_model.h"

class QTimer;

template <typename Row>
struct BrowserPage {
  QList<Row> rows;
  qint64 total = -1;  // -1: the answer says nothing of it
};

class BrowserPaging : public QObject {
  Q_OBJECT
public:
  // Whether another page may follow, from the rows loaded so far (this page included), the
  // rows of this page, the total (-1: not known) and whether this was the first page.
  using MoreRule = std::function<bool(qint64 loaded, qint64 pageRows, qint64 total, bool first)>;
  // A page of at least pageSize rows.
  static MoreRule fullPages(int pageSize);
  // Fewer rows loaded than a known total above 0.
  static MoreRule belowTotal();

  BrowserPaging(PagedListModel* model, MoreRule more, QObject* parent = nullptr);

  const QString& query() const { return query_; }
  qint64 total() const { return total_; }
  qint64 loaded() const { return loaded_; }
  bool hasMore() const { return hasMore_; }
  bool loading() const { return loading_; }
  bool loadingMore() const { return loadingMore_; }
  const std::optional<QString>& error() const { return error_; }
  quint64 generation() const { return generation_; }

  // The filter field's text: after the debounce it becomes the query (trimmed) and the
  // first page loads again; a debounce of 0 does it at once.
  void setDebounceMs(int ms);
  void onFilterChanged(const QString& text);
  bool debouncePending() const;
  void flushDebounce();
  // The query without a reload (a screen that sets its filters before the first page).
  void setQuery(const QString& text) { query_ = text.trimmed(); }

  void reload();
  void loadMore();

signals:
  void changed();

protected:
  // Starts the request of one page; the answer comes back through acceptPage or failPage.
  virtual void requestPage(quint64 generation, qint64 offset) = 0;
  // A new list is on its way: the rows shown so far go.
  virtual void clearRows() {}
  // After every answer that was applied (a derived browser's own follow-up).
  virtual void afterPage() {}

  bool current(quint64 generation) const { return generation == generation_; }
  void acceptPage(quint64 generation, bool first, qint64 pageRows, qint64 total);
  void failPage(quint64 generation, bool first, const QString& error);
  void publish();

private:
  PagedListModel* model_;
  MoreRule more_;
  QTimer* debounce_;
  QString pendingText_;
  QString query_;
  qint64 total_ = -1;
  qint64 loaded_ = 0;
  bool hasMore_ = false;
  bool loading_ = true;
  bool loadingMore_ = false;
  std::optional<QString> error_;
  quint64 generation_ = 0;
};

QString browserErrorText(const std::exception& e);

// The model needs replaceRows(QList<Row>) and appendRows(const QList<Row>&).
template <typename Row, typename Model = PagedRows<Row>>
class PagedBrowser : public BrowserPaging {
public:
  using Fetch = std::function<QCoro::Task<BrowserPage<Row>>(QString query, qint64 offset)>;

  PagedBrowser(Model* model, Fetch fetch, MoreRule more, QObject* parent = nullptr)
      : BrowserPaging(model, std::move(more), parent), rows_(model), fetch_(std::move(fetch)) {}

  Model* model() const { return rows_; }

protected:
  void requestPage(quint64 generation, qint64 offset) override { run(generation, offset); }
  void clearRows() override { rows_->replaceRows({}); }

private:
  QCoro::Task<void> run(quint64 generation, qint64 offset) {
    QPointer<BrowserPaging> self(this);
    try {
      auto fetching = fetch_(query(), offset);
      BrowserPage<Row> page = co_await fetching;
      if (!self || !current(generation)) co_return;
      if (offset == 0)
        rows_->replaceRows(page.rows);
      else
        rows_->appendRows(page.rows);
      acceptPage(generation, offset == 0, page.rows.size(), page.total);
    } catch (const std::exception& e) {
      if (self)
        failPage(generation, offset == 0,
                 catalogueFailureText(e, offset == 0 ? QStringLiteral("browse first page")
                                                     : QStringLiteral("browse next page")));
    }
  }

  Model* rows_;
  Fetch fetch_;
};

// The total a page's first row reports (rows carry "total_count"); 0 for an empty page.
template <typename Row>
qint64 firstRowTotal(const QList<Row>& rows) {
  return rows.isEmpty() ? 0 : qint64(rows.first().totalCount);
}
