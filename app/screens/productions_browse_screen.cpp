/*
 * Builds the page and runs its queries. The field, the sort button and the chip each change one
 * filter value and call fetchFirst, which replaces the rows; the list's moreWanted signal calls
 * fetchMore, which appends to them. Both coroutines copy the filter values into a request and,
 * once it answers, use a QPointer and generation_ to tell whether the page and its list are still
 * the ones that asked. They leave widget state to refresh(), which derives the icons, the visible
 * stack page and the paging footer from the members.
 */
#include "screens/productions_browse_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "blocks/result_lists.h"
#include "blocks/catalogue_texts.h"
#include "catalogue/quaven_db.h"
#include "l10n/app_localizations.h"
#include "screens/page_parts.h"
#include "ui/app_icons.h"
#include "ui/chip.h"
#include "ui/navigator.h"
#include "ui/page_bar.h"
#include "ui/paged_list_view.h"
#include "ui/shared_widgets.h"
#include "ui/spinner.h"
#include "ui/theme.h"

ProductionsBrowseScreen::ProductionsBrowseScreen(const AppContext* app, bool onlyWithVideo,
                                                 QWidget* parent)
    : QWidget(parent), app_(app), onlyWithVideo_(onlyWithVideo) {
  const AppLocalizations& t = l10n();
  const ColorScheme& cs = Theme::current();
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  auto* bar = new PageBar(t.tabProductions(), this);
  sort_ = new QToolButton(bar);
  sort_->setAutoRaise(true);
  sort_->setCursor(Qt::PointingHandCursor);
  sort_->setToolTip(t.commonSort());
  connect(sort_, &QToolButton::clicked, this, &ProductionsBrowseScreen::toggleSort);
  bar->addAction(sort_);
  col->addWidget(bar);

  auto* fieldRow = new QHBoxLayout;
  fieldRow->setContentsMargins(16, 8, 16, 4);
  field_ = new CancelField(
      [&](QWidget* p) {
        auto* e = new QLineEdit(p);
        e->setPlaceholderText(t.browseFilterFacet(t.tabProductions().toLower()));
        e->addAction(AppIcons::icon(pageglyphs::kSearch, cs.onSurfaceVariant, 18), QLineEdit::LeadingPosition);
        return e;
      },
      [this](const QString&) {
        // A keystroke less than 250 ms old may still have the timer running; without the stop, it
        // would cause a second fetch after this one.
        debounce_->stop();
        setQueryNow(QString());
      },
      18.0, this);
  fieldRow->addWidget(field_);
  col->addLayout(fieldRow);
  debounce_ = new QTimer(this);
  debounce_->setSingleShot(true);
  debounce_->setInterval(250);
  // textEdited reports only edits by the user, not setText. Each start() restarts the interval, so
  // keystrokes at 0, 100 and 200 ms give one query at 450 ms.
  connect(field_->field(), &QLineEdit::textEdited, this, [this] { debounce_->start(); });
  connect(debounce_, &QTimer::timeout, this, [this] { setQueryNow(field_->field()->text()); });

  auto* chipRow = new QHBoxLayout;
  chipRow->setContentsMargins(16, 0, 16, 4);
  videoChip_ = new Chip(t.filterWithVideo(), this);
  videoChip_->setIconCode(pageglyphs::kVideo);
  videoChip_->setIconSize(16);
  videoChip_->setSelected(onlyWithVideo_);
  connect(videoChip_, &Chip::clicked, this, [this] { setOnlyWithVideo(!onlyWithVideo_); });
  chipRow->addWidget(videoChip_);
  chipRow->addStretch(1);
  col->addLayout(chipRow);

  error_ = new QLabel(this);
  error_->setTextFormat(Qt::PlainText);
  error_->setWordWrap(true);
  error_->setContentsMargins(16, 16, 16, 16);
  error_->setStyleSheet(QStringLiteral("color: #F44336;"));
  error_->hide();
  col->addWidget(error_);

  auto* stack = new QStackedWidget(this);
  model_ = new PagedRows<ProductionSearchRow>(this);
  QPointer<ProductionsBrowseScreen> self(this);
  list_ = makeResultList<ProductionSearchRow>(
      model_, [](const ProductionSearchRow& r) { return productionFace(r); }, t.searchNoResults(),
      [self](const ProductionSearchRow& row, int, const QModelIndex&) {
        if (self) self->open(row);
      },
      stack);
  list_->setCountText({});
  connect(model_, &PagedListModel::moreWanted, this, [this] { fetchMore(); });
  stack->addWidget(centredSpinner(stack));
  stack->addWidget(list_);
  // refresh() finds the stack by this name, as no member holds it.
  stack->setObjectName(QStringLiteral("body"));
  col->addWidget(stack, 1);
  refresh();
  // The task is not awaited: a QCoro task runs at once up to its first suspension, and the rest
  // follows after the constructor has returned.
  fetchFirst();
}

void ProductionsBrowseScreen::refresh() {
  sort_->setIcon(AppIcons::icon(byUsage_ ? pageglyphs::kSortByUsage : pageglyphs::kSortByName, Theme::current().onSurface, 22));
  videoChip_->setSelected(onlyWithVideo_);
  // The indices follow the order of the addWidget calls in the constructor: 0 is the spinner, 1
  // the list.
  if (auto* stack = findChild<QStackedWidget*>(QStringLiteral("body")))
    stack->setCurrentIndex(loading_ ? 0 : 1);
  PagedListModel::Paging p;
  p.hasMore = hasMore_;
  p.loadingMore = loadingMore_;
  model_->setPaging(p);
}

void ProductionsBrowseScreen::setQueryNow(const QString& text) {
  // A filter of blanks becomes empty, and the fetches then send no query at all.
  query_ = text.trimmed();
  fetchFirst();
}

void ProductionsBrowseScreen::toggleSort() {
  byUsage_ = !byUsage_;
  fetchFirst();
}

void ProductionsBrowseScreen::setOnlyWithVideo(bool on) {
  onlyWithVideo_ = on;
  fetchFirst();
}

QCoro::Task<void> ProductionsBrowseScreen::fetchFirst() {
  QPointer<ProductionsBrowseScreen> self(this);
  // If a request starts as generation 5 and a sort change makes it 6, the answer to 5 no longer
  // matches and changes nothing; loading_ then belongs to request 6.
  const int gen = ++generation_;
  loading_ = true;
  error_->hide();
  refresh();
  ProductionListOptions o;
  if (!query_.isEmpty()) o.query = query_;
  o.byUsage = byUsage_;
  o.onlyWithVideo = onlyWithVideo_;
  try {
    auto asking = QuavenDb::listProductions(kPage, o);
    const QList<ProductionSearchRow> rows = co_await std::move(asking);
    // self must be tested first, since generation_ is a member of a page that may be gone by now.
    if (!self || gen != generation_) co_return;
    model_->replaceRows(rows);
    // The total is read from the first row: 250 matches with 100 rows received leave more to
    // fetch. An empty answer has no row to read and counts as 0.
    hasMore_ = (rows.isEmpty() ? 0 : rows.first().totalCount) > rows.size();
    loading_ = false;
  } catch (const std::exception& e) {
    // An overtaken request's failure is dropped too, so it cannot put an error over the newer
    // list.
    if (!self || gen != generation_) co_return;
    loading_ = false;
    error_->setText(catalogueFailureText(e, QStringLiteral("productions")));
    error_->show();
  }
  refresh();
}

QCoro::Task<void> ProductionsBrowseScreen::fetchMore() {
  // One further page at a time, and none while a first page loads, when itemCount() would still
  // count the rows of the previous filter.
  if (loadingMore_ || !hasMore_ || loading_) co_return;
  QPointer<ProductionsBrowseScreen> self(this);
  // Read but not raised: this page continues the current list and must not invalidate it.
  const int gen = generation_;
  loadingMore_ = true;
  refresh();
  ProductionListOptions o;
  if (!query_.isEmpty()) o.query = query_;
  o.byUsage = byUsage_;
  o.onlyWithVideo = onlyWithVideo_;
  o.offset = model_->itemCount();
  try {
    auto asking = QuavenDb::listProductions(kPage, o);
    const QList<ProductionSearchRow> rows = co_await std::move(asking);
    if (!self) co_return;
    // Cleared before the generation is compared, because fetchFirst does not reset it; left set by
    // an overtaken request, it would block every later page.
    loadingMore_ = false;
    if (gen == generation_) {
      model_->appendRows(rows);
      // A full page suggests another. With exactly 200 matches the second page still says so, and
      // a third, empty one ends the list.
      hasMore_ = rows.size() >= kPage;
    }
  } catch (const std::exception&) {
    // hasMore_ stays set after a failure, so a later moreWanted asks for the same offset again.
    if (!self) co_return;
    loadingMore_ = false;
  }
  refresh();
}

void ProductionsBrowseScreen::open(const ProductionSearchRow& row) {
  if (row.songCount == 0 && row.hasVideo) {
    openProductionVideo(this, row.production, app_);
    return;
  }
  // app_ may be null. Without a router the page is pushed on the navigator around this widget, and
  // without that the tap does nothing.
  if (Router* router = app_ ? app_->route(Route::Production) : nullptr) {
    router->openProduction(QString::number(row.production.id),
                           row.production.title.value_or(QString()));
    return;
  }
  if (Navigator* nav = Navigator::of(this))
    nav->push(new ProductionScreen(row.production.id, row.production.title, app_),
              QStringLiteral("production:") + QString::number(row.production.id));
}
