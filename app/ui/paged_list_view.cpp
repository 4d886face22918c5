/*
 * Keeps a list, its count bar and an empty page in step with one model and decides when to ask
 * that model for more rows. Model signals run refresh(), which picks the page, rewrites the bar,
 * starts or stops the footer's repaint timer and queues a check. Scrolling, range changes and
 * being shown queue the same check. The check runs from the event loop, through checkMore(), and
 * ends in the model's requestMore(); the owner's answer comes back as model signals, which close
 * the loop.
 */
#include "ui/paged_list_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/spinner.h"
#include "ui/theme.h"

namespace {
constexpr int kNearEndPx = 200;
}

void paintPagedFooter(QPainter& p, const QRect& rect) {
  const QRectF box(rect.center().x() - 9, rect.center().y() - 9, 18, 18);
  paintSpinner(p, box, Theme::current().primary, 2.0);
}

PagedListView::PagedListView(QWidget* parent)
    : QWidget(parent),
      view_(new QListView),
      listPage_(new QWidget),
      countBar_(new QWidget),
      countLabel_(new QLabel),
      countSpinner_(new Spinner(12, 2.0)),
      stack_(new QStackedWidget(this)),
      footerTick_(new QTimer(this)) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(stack_);

  auto* bar = new QHBoxLayout(countBar_);
  bar->setContentsMargins(16, 4, 16, 4);
  bar->setSpacing(8);
  QFont small = countLabel_->font();
  small.setPointSizeF(small.pointSizeF() * 0.86);
  countLabel_->setFont(small);
  countLabel_->setTextFormat(Qt::PlainText);
  bar->addWidget(countLabel_);
  bar->addWidget(countSpinner_);
  bar->addStretch();
  countBar_->hide();

  auto* col = new QVBoxLayout(listPage_);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  col->addWidget(countBar_);
  col->addWidget(view_, 1);
  view_->setFrameShape(QFrame::NoFrame);
  view_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view_->setMouseTracking(true);
  view_->setSelectionMode(QAbstractItemView::NoSelection);
  view_->viewport()->setAutoFillBackground(false);
  view_->setAutoFillBackground(false);
  stack_->addWidget(listPage_);

  connect(view_->verticalScrollBar(), &QScrollBar::valueChanged, this,
          &PagedListView::scheduleCheck);
  // Rows added below, or a resize, can change the range while the scroll value stays put, so
  // valueChanged alone would miss them.
  connect(view_->verticalScrollBar(), &QScrollBar::rangeChanged, this,
          &PagedListView::scheduleCheck);
  footerTick_->setInterval(33);
  // No model data changes while the spinner turns, so the footer's rectangle has to be invalidated
  // by hand, about 30 times a second.
  connect(footerTick_, &QTimer::timeout, this, [this] {
    if (!model_ || !model_->paging().hasMore) return;
    const QModelIndex footer = model_->index(model_->itemCount());
    view_->viewport()->update(view_->visualRect(footer));
  });
}

void PagedListView::setModel(PagedListModel* model) {
  // Without this the previous model would go on triggering refresh() after it was replaced.
  if (model_) model_->disconnect(this);
  model_ = model;
  view_->setModel(model);
  if (model_) {
    connect(model_, &QAbstractItemModel::modelReset, this, &PagedListView::refresh);
    connect(model_, &QAbstractItemModel::layoutChanged, this, &PagedListView::refresh);
    connect(model_, &QAbstractItemModel::rowsInserted, this, &PagedListView::refresh);
    connect(model_, &QAbstractItemModel::rowsRemoved, this, &PagedListView::refresh);
    connect(model_, &PagedListModel::pagingChanged, this, &PagedListView::refresh);
  }
  refresh();
}

void PagedListView::setEmptyWidget(QWidget* empty) {
  if (empty_) {
    stack_->removeWidget(empty_);
    empty_->deleteLater();
  }
  empty_ = empty;
  if (empty_) stack_->addWidget(empty_);
  refresh();
}

void PagedListView::setCountText(CountText text, std::function<qint64()> shownRows) {
  countText_ = std::move(text);
  shownRows_ = std::move(shownRows);
  refresh();
}

bool PagedListView::emptyShown() const { return empty_ && stack_->currentWidget() == empty_; }

QString PagedListView::countBarText() const {
  // Tests the bar's own visibility below listPage_, so the text is also reported while the window
  // is hidden or the empty page is up.
  return countBar_->isVisibleTo(listPage_) ? countLabel_->text() : QString();
}

void PagedListView::refresh() {
  const bool noRows = !model_ || model_->itemCount() == 0;
  const auto paging = model_ ? model_->paging() : PagedListModel::Paging{};
  // A first load with no rows stays on the list page, and so does an empty list for which no empty
  // widget was set.
  stack_->setCurrentWidget(noRows && !paging.loadingMore && empty_ ? empty_ : listPage_);
  if (countText_ && model_) {
    const qint64 shown = shownRows_ ? shownRows_() : model_->itemCount();
    countLabel_->setText(countText_(shown, paging));
    countSpinner_->setVisible(paging.loadingMore);
    countBar_->setVisible(true);
  } else {
    countBar_->setVisible(false);
  }
  if (paging.hasMore)
    footerTick_->start();
  else
    footerTick_->stop();
  scheduleCheck();
}

void PagedListView::showEvent(QShowEvent*) { scheduleCheck(); }

void PagedListView::scheduleCheck() {
  // A burst such as rowsInserted, rangeChanged and pagingChanged shares one queued check.
  if (checkQueued_) return;
  checkQueued_ = true;
  // After the frame: the list has laid its rows out by then.
  QTimer::singleShot(0, this, [this] {
    // Cleared before the check: an owner that answers moreWanted at once gets back into
    // scheduleCheck() through refresh(), and that request would be dropped if the flag were still
    // set.
    checkQueued_ = false;
    checkMore();
  });
}

// Needs a model. The footer's index is valid only while hasMore is set, which checkMore() has
// tested before it calls this.
bool PagedListView::footerVisible() const {
  const QModelIndex footer = model_->index(model_->itemCount());
  return view_->visualRect(footer).intersects(view_->viewport()->rect());
}

void PagedListView::checkMore() {
  // A hidden view asks for nothing; showEvent() queues the check again.
  if (!model_ || !isVisible()) return;
  const auto& paging = model_->paging();
  if (!paging.hasMore || paging.loadingMore) return;
  // A list that shows no row is not "near its end": its owner decides whether to look
  // further (pages whose rows are all hidden would otherwise be asked for without end).
  if (model_->itemCount() == 0) return;
  const QScrollBar* sb = view_->verticalScrollBar();
  // With a maximum of 1000, a value of 800 leaves 200 pixels and asks, while 799 asks only if the
  // footer is in view.
  if (sb->maximum() - sb->value() <= kNearEndPx || footerVisible()) model_->requestMore();
}
