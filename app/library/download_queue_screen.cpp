/*
 * Shows the download queue as a page and turns clicks, keys and handle drags into calls on the
 * download manager. Data flows one way: the manager's change signal makes the model copy the
 * pending jobs again, and that signal or one from the shared status makes refresh() redraw the bar
 * and the running row. Removing, reordering, pausing and cancelling change nothing in the page
 * directly; it follows once the manager or the status reports the change. The list is reset on
 * every change, so the current job is noted before the reset and looked up again after it.
 */
#include "library/download_queue_screen.h"

#include "catalogue/download_manager.h"
#include "catalogue/quaven_db.h"
#include "l10n/app_localizations.h"
#include "library/download_banner.h"
#include "blocks/library_icons.h"
#include "player/artwork_list_images.h"
#include "player/artwork_paint.h"
#include "player/artwork_resolver.h"
#include "ui/app_icons.h"
#include "ui/page_bar.h"
#include "ui/row_paint.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace {
constexpr uint kPauseIcon = 0xE47F;
constexpr uint kQueuePlayIcon = 0xE037;
constexpr uint kQueueCloseIcon = 0xE168;
constexpr int kQueueRowH = 56;
// Roles beyond the standard ones: the job's id, by which rows are removed and found again, and the
// artwork address the delegate paints from.
enum Roles { IdRole = Qt::UserRole + 1, ArtRole };

// Painting and the press test in eventFilter() both use this rectangle and handleRect(), so a
// change here moves the icon and its hit area together. In a row 800 wide and 56 high at (0, 0),
// right() is 799: delete covers x 715 to 750, the handle 755 to 790, both y 10 to 45.
QRect deleteRect(const QRect& row) {
  return {row.right() - 84, row.top() + (row.height() - 36) / 2, 36, 36};
}
QRect handleRect(const QRect& row) {
  return {row.right() - 44, row.top() + (row.height() - 36) / 2, 36, 36};
}

class QueueRowDelegate : public QStyledItemDelegate {
public:
  explicit QueueRowDelegate(QObject* parent)
      : QStyledItemDelegate(parent), images_(new ArtworkListImages(this)) {}
  ArtworkListImages* images() const { return images_; }
  // -1 draws none. The row count is a valid value too and stands for the place below the last row.
  // Whoever sets it must also repaint the viewport.
  int dropLine = -1;  // a row index; the indicator is drawn above it

  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
    return {1, kQueueRowH};  // stretched to the list's width
  }
  void paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& index) const override {
    const ColorScheme& s = Theme::current();
    const QRect r = o.rect;
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    if (o.state & QStyle::State_MouseOver) paintRowHover(*p, r);
    if (o.state & QStyle::State_Selected) p->fillRect(r, withOpacity(s.primary, 0.10));
    const QRectF art(r.left() + 16, r.top() + (r.height() - 36) / 2.0, 36, 36);
    ArtworkRef ref;
    ref.url = index.data(ArtRole).toString();
    // The image is asked for in the pixels of the device painted on, so that it stays sharp on a
    // scaled display.
    const qreal dpr = p->device() ? p->device()->devicePixelRatioF() : 1.0;
    const QImage img =
        ref.url.isEmpty() ? QImage() : images_->image(ref, artworkPixelSize(art.size(), dpr));
    // A null image means no address or a picture that is not there yet. The placeholder stands in,
    // and the updated signal of images_ repaints the viewport so that a later paint can draw the
    // picture.
    if (!img.isNull())
      drawArtwork(*p, art, img, ArtworkFit::Cover, 6);
    else
      paintArtworkPending(*p, art, 6);
    // The title lies between the artwork and the delete button. In a row 800 wide at x 0 the
    // artwork ends at 52, so the text starts at 68 and is 715 - 52 - 24 = 639 wide, which leaves 8
    // pixels before the button at 715.
    const QRect text(int(art.right()) + 16, r.top(), deleteRect(r).left() - int(art.right()) - 24,
                     r.height());
    drawElided(*p, text, index.data(Qt::DisplayRole).toString(), o.font, s.onSurface);
    AppIcons::paint(*p, QRectF(deleteRect(r)).adjusted(8, 8, -8, -8), kQueueCloseIcon,
                    s.onSurfaceVariant);
    LibraryIcons::paint(*p, QRectF(handleRect(r)).adjusted(8, 8, -8, -8), LibraryIcon::dragHandle,
                        s.onSurfaceVariant);
    if (dropLine == index.row()) p->fillRect(QRect(r.left(), r.top(), r.width(), 2), s.primary);
    // No row exists below the last one to carry the line on its top edge, so the last row draws it
    // on its own bottom edge: with 5 rows and dropLine 5, row 4 does. The line stays inside the
    // row's rectangle.
    if (dropLine == index.model()->rowCount() && index.row() == dropLine - 1)
      p->fillRect(QRect(r.left(), r.bottom() - 1, r.width(), 2), s.primary);
    p->restore();
  }

private:
  ArtworkListImages* images_;
};

}  // namespace

// ---------------------------------------------------------------- model

DownloadQueueModel::DownloadQueueModel(DownloadManager* manager, QObject* parent)
    : QAbstractListModel(parent), manager_(manager) {
  connect(manager_, &DownloadManager::changed, this, &DownloadQueueModel::reload);
  reload();
}

// Copies the pending jobs into three parallel lists that share the row as their index; they must
// be filled together. beginResetModel() has to come before the clearing, because the screen reads
// the current job's id from the old rows at that moment.
void DownloadQueueModel::reload() {
  beginResetModel();
  ids_.clear();
  titles_.clear();
  artwork_.clear();
  for (const DownloadJob& j : manager_->pending()) {
    ids_ << j.id;
    titles_ << j.title;
    artwork_ << j.artworkUrl.value_or(QString());
  }
  endResetModel();
}

int DownloadQueueModel::rowCount(const QModelIndex& parent) const {
  // A flat list: a valid parent is a row, and rows have no children.
  return parent.isValid() ? 0 : int(ids_.size());
}

QVariant DownloadQueueModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= ids_.size()) return {};
  switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
      return titles_.at(index.row());
    case IdRole:
      return ids_.at(index.row());
    case ArtRole:
      return artwork_.at(index.row());
    default:
      return {};
  }
}

// Turns a drop position, counted in the list as it is, into the index the job has afterwards.
// Taking the job out shifts the rows below it up by one: in a list of 4, row 1 dropped before row
// 3 ends at index 2. Dropping row 1 before 1 or 2 leaves it in place. The model's own lists are
// not touched; they follow through reload().
void DownloadQueueModel::moveRow(int from, int to) {
  if (from < 0 || from >= ids_.size()) return;
  // Lets callers overshoot at the ends. For row 0 moved up, -1 becomes 0; for row 3 of 4 moved
  // down, 5 becomes 4 and then index 3. Both equal the start row, so nothing happens.
  to = std::clamp(to, 0, int(ids_.size()));
  const int final = to > from ? to - 1 : to;
  if (final == from) return;  // dropped where it was
  manager_->reorderAdjusted(from, final);
}

// ---------------------------------------------------------------- screen

DownloadQueueScreen::DownloadQueueScreen(QWidget* parent)
    : DownloadQueueScreen(&QuavenDb::downloadStatus(), &DownloadManager::instance(), parent) {}

DownloadQueueScreen::DownloadQueueScreen(DownloadStatus* status, DownloadManager* manager,
                                         QWidget* parent)
    : QWidget(parent), status_(status), manager_(manager) {
  setObjectName(QStringLiteral("download-queue"));
  const AppLocalizations& t = l10n();
  const ColorScheme& s = Theme::current();
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(0);
  auto* bar = new PageBar(t.downloadsTitle(), this);
  pause_ = new QToolButton(bar);
  pause_->setAutoRaise(true);
  pause_->setIconSize(QSize(24, 24));
  // The state is read from the manager at the click and not from the icon, so one button serves
  // both directions.
  connect(pause_, &QToolButton::clicked, this, [this] {
    if (manager_->paused())
      manager_->resume();
    else
      manager_->pause();
  });
  bar->addAction(pause_);
  clear_ = new QToolButton(bar);
  clear_->setText(t.downloadsClear());
  clear_->setAutoRaise(true);
  connect(clear_, &QToolButton::clicked, this, [this] { manager_->cancelAll(); });
  bar->addAction(clear_);
  lay->addWidget(bar);

  // The order of the pages matters: refresh() and emptyShown() address them by number, 0 for the
  // empty text and 1 for the content.
  body_ = new QStackedWidget(this);
  auto* empty = new QLabel(t.downloadsEmpty(), body_);
  empty->setAlignment(Qt::AlignCenter);
  empty->setTextFormat(Qt::PlainText);
  QPalette ep = empty->palette();
  ep.setColor(QPalette::WindowText, s.outline);
  empty->setPalette(ep);
  body_->addWidget(empty);

  auto* content = new QWidget(body_);
  auto* col = new QVBoxLayout(content);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  pausedStrip_ = new QLabel(t.downloadsPausedBanner(), content);
  pausedStrip_->setTextFormat(Qt::PlainText);
  pausedStrip_->setWordWrap(true);
  pausedStrip_->setContentsMargins(16, 8, 16, 8);
  pausedStrip_->setAutoFillBackground(true);
  QPalette pp = pausedStrip_->palette();
  pp.setColor(QPalette::Window, s.surfaceContainerHigh);
  pp.setColor(QPalette::WindowText, s.onSurfaceVariant);
  pausedStrip_->setPalette(pp);
  col->addWidget(pausedStrip_);

  activeRow_ = new QWidget(content);
  auto* ar = new QHBoxLayout(activeRow_);
  ar->setContentsMargins(16, 8, 8, 8);
  auto* artBox = new QWidget(activeRow_);
  artBox->setFixedSize(40, 40);
  activeArt_ = new QLabel(artBox);
  activeArt_->setGeometry(2, 2, 36, 36);
  activeRing_ = new ProgressRing(40, 2, artBox);
  activeRing_->move(0, 0);
  ar->addWidget(artBox);
  ar->addSpacing(12);
  auto* texts = new QVBoxLayout;
  activeTitle_ = new QLabel(activeRow_);
  // A title that contains markup is shown as it is written and not interpreted.
  activeTitle_->setTextFormat(Qt::PlainText);
  // With the width hint ignored, a long title cannot force the page wider; the label takes the
  // room the layout leaves.
  activeTitle_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  activePct_ = new QLabel(activeRow_);
  activePct_->setTextFormat(Qt::PlainText);
  texts->addWidget(activeTitle_);
  texts->addWidget(activePct_);
  ar->addLayout(texts, 1);
  activeCancel_ = new QToolButton(activeRow_);
  activeCancel_->setAutoRaise(true);
  activeCancel_->setIcon(AppIcons::icon(kQueueCloseIcon, s.onSurfaceVariant, 20));
  activeCancel_->setIconSize(QSize(20, 20));
  activeCancel_->setToolTip(t.downloadsCancel());
  // The row stands for either the queue's running job or a download outside the queue, and the two
  // are stopped in different places. Which one it is gets decided at the click.
  connect(activeCancel_, &QToolButton::clicked, this, [this] {
    if (manager_->active())
      manager_->cancelActive();
    else
      QuavenDb::cancelAmbientDownloads();
  });
  ar->addWidget(activeCancel_);
  col->addWidget(activeRow_);
  divider_ = new QWidget(content);
  divider_->setFixedHeight(1);
  divider_->setAutoFillBackground(true);
  QPalette dp = divider_->palette();
  dp.setColor(QPalette::Window, s.outlineVariant);
  divider_->setPalette(dp);
  col->addWidget(divider_);

  model_ = new DownloadQueueModel(manager_, this);
  auto* delegate = new QueueRowDelegate(this);
  view_ = new QListView(content);
  view_->setObjectName(QStringLiteral("download-queue-list"));
  // The view connects its own reset to the model here. Slots run in the order they were connected,
  // so keepCurrentJob(), connected further down, runs after the view has dropped its current
  // index; connected earlier, its choice would be wiped.
  view_->setModel(model_);
  view_->setItemDelegate(delegate);
  view_->setFrameShape(QFrame::NoFrame);
  view_->setUniformItemSizes(true);
  view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view_->setMouseTracking(true);
  view_->viewport()->setAttribute(Qt::WA_Hover);
  view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Two filters are needed: key presses go to the view, which has the focus, while mouse events go
  // to its viewport.
  view_->installEventFilter(this);
  view_->viewport()->installEventFilter(this);
  connect(delegate->images(), &ArtworkListImages::updated, view_->viewport(),
          qOverload<>(&QWidget::update));
  // Every change of the queue resets the list; the keys stay on the job they were on.
  connect(model_, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
    const QModelIndex cur = view_->currentIndex();
    // An invalid index has row -1, which tells keepCurrentJob() that there is nothing to restore.
    keptRow_ = cur.row();
    keptJob_ = cur.isValid() ? cur.data(IdRole).toInt() : -1;
  });
  connect(model_, &QAbstractItemModel::modelReset, this, &DownloadQueueScreen::keepCurrentJob);
  col->addWidget(view_, 1);
  body_->addWidget(content);
  lay->addWidget(body_, 1);

  // The model connected to the same signal in its constructor, so the list is already reloaded
  // when refresh() runs.
  connect(manager_, &DownloadManager::changed, this, &DownloadQueueScreen::refresh);
  connect(status_, &DownloadStatus::changed, this, &DownloadQueueScreen::refresh);
  refresh();
}

bool DownloadQueueScreen::emptyShown() const { return body_->currentIndex() == 0; }
// Asks for the widget's own hidden flag and not for its visibility, so the answer also holds while
// the window itself is not on screen.
bool DownloadQueueScreen::pausedStripShown() const { return !pausedStrip_->isHidden(); }
QString DownloadQueueScreen::activeTitle() const {
  return activeRow_->isHidden() ? QString() : activeTitle_->text();
}

// Redraws everything but the list from the manager and the shared status. The queue's running job
// takes precedence; the status also supplies the progress fraction for that job, so it counts as a
// download of its own only when no job is active.
void DownloadQueueScreen::refresh() {
  const AppLocalizations& t = l10n();
  const ColorScheme& s = Theme::current();
  const QList<DownloadJob> pending = manager_->pending();
  const std::optional<DownloadJob>& active = manager_->active();
  const std::optional<DownloadInfo> ambient = active ? std::nullopt : status_->value();
  // The button stays while paused even with nothing queued, otherwise there would be no way here
  // to resume.
  pause_->setVisible(pending.size() + (active ? 1 : 0) > 0 || manager_->paused());
  pause_->setIcon(AppIcons::icon(manager_->paused() ? kQueuePlayIcon : kPauseIcon, s.onSurface, 24));
  pause_->setToolTip(manager_->paused() ? t.downloadsResume() : t.downloadsPause());
  clear_->setVisible(!pending.isEmpty() || active.has_value());
  const bool empty = !active && !ambient && pending.isEmpty();
  body_->setCurrentIndex(empty ? 0 : 1);
  if (empty) return;
  pausedStrip_->setVisible(manager_->paused());
  const std::optional<DownloadInfo>& st = status_->value();
  const std::optional<double> fraction = st ? st->fraction : std::nullopt;
  // A download outside the queue that ended in an error gets no running row.
  const bool ambientRow = !active && ambient && !ambient->error;
  activeRow_->setVisible(active.has_value() || ambientRow);
  if (active || ambientRow) {
    activeTitle_->setText(active ? active->title : ambient->label);
    activePct_->setVisible(fraction.has_value());
    // Rounded to whole per cent: 0.426 gives "43 %". Without a known fraction the label is hidden
    // and the ring gets no value.
    if (fraction)
      activePct_->setText(QString::number(std::lround(*fraction * 100)) + QStringLiteral(" %"));
    activeRing_->setFraction(fraction);
    // A job whose cancellation was asked for can stay active for a while; the button is disabled
    // meanwhile. A job without a token, or a download outside the queue, keeps it enabled.
    activeCancel_->setEnabled(!(active && active->token && active->token->isCancelled()));
  }
  divider_->setVisible(active.has_value() || ambient.has_value());
}

// Puts the current row back after a reset. A job that moved is found by its id. When it is gone,
// the row number is kept: with row 2 of 5 removed, row 2 now holds the next job; with row 4
// removed, min(4, 3) picks the new last row.
void DownloadQueueScreen::keepCurrentJob() {
  const int count = model_->rowCount();
  if (keptRow_ < 0 || count == 0) return;
  int row = std::min(keptRow_, count - 1);  // a removed job: the one that took its place
  for (int r = 0; r < count; ++r)
    if (model_->index(r).data(IdRole).toInt() == keptJob_) row = r;
  // NoUpdate moves the keyboard position without selecting the row.
  view_->selectionModel()->setCurrentIndex(model_->index(row), QItemSelectionModel::NoUpdate);
}

// Takes a position in viewport coordinates and returns the row whose handle lies there, or -1 for
// no row or another part of it.
int DownloadQueueScreen::handleRowAt(const QPoint& pos) const {
  const QModelIndex index = view_->indexAt(pos);
  if (!index.isValid()) return -1;
  return handleRect(view_->visualRect(index)).contains(pos) ? index.row() : -1;
}

// Runs the handle drag in three steps: a press on a handle sets dragRow_, moves update the drop
// position and its line, and the release hands both to moveRow(). Returning true keeps the view
// from treating these events as selection. The cast of the delegate relies on the constructor
// having set a QueueRowDelegate.
bool DownloadQueueScreen::eventFilter(QObject* o, QEvent* e) {
  auto* delegate = static_cast<QueueRowDelegate*>(view_->itemDelegate());
  if (o == view_->viewport()) {
    if (e->type() == QEvent::MouseButtonPress) {
      auto* m = static_cast<QMouseEvent*>(e);
      const QPoint pos = m->position().toPoint();
      const QModelIndex index = view_->indexAt(pos);
      if (index.isValid() && m->button() == Qt::LeftButton) {
        if (deleteRect(view_->visualRect(index)).contains(pos)) {
          manager_->remove(index.data(IdRole).toInt());
          return true;
        }
        if (handleRowAt(pos) >= 0) {
          dragRow_ = index.row();
          // A release without any move then gives moveRow() the same row twice, which does
          // nothing.
          dropRow_ = dragRow_;
          view_->viewport()->setCursor(Qt::ClosedHandCursor);
          return true;
        }
      }
    } else if (e->type() == QEvent::MouseMove && dragRow_ >= 0) {
      const QPoint pos = static_cast<QMouseEvent*>(e)->position().toPoint();
      const QModelIndex index = view_->indexAt(pos);
      // A position that hits no row means the end of the list, unless it is above the viewport,
      // which means the start.
      int to = model_->rowCount();
      if (index.isValid()) {
        const QRect r = view_->visualRect(index);
        // The half of the row decides the side: for row 1 at y 56 to 111 the centre is 83, so y 80
        // drops before row 1 and y 90 before row 2.
        to = pos.y() < r.center().y() ? index.row() : index.row() + 1;
      } else if (pos.y() < 0) {
        to = 0;
      }
      dropRow_ = to;
      delegate->dropLine = to;
      view_->viewport()->update();
      return true;
    } else if (e->type() == QEvent::MouseButtonRelease && dragRow_ >= 0) {
      // The drag is copied and cleared before the move, because reordering can reset the list and
      // nothing of the old drag may be left by then.
      const int from = dragRow_, to = dropRow_;
      dragRow_ = dropRow_ = -1;
      delegate->dropLine = -1;
      view_->viewport()->unsetCursor();
      view_->viewport()->update();
      model_->moveRow(from, to);
      return true;
    }
  }
  if (o == view_ && e->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(e);
    const QModelIndex cur = view_->currentIndex();
    if (cur.isValid() && (k->key() == Qt::Key_Delete || k->key() == Qt::Key_Backspace)) {
      manager_->remove(cur.data(IdRole).toInt());
      return true;
    }
    if (cur.isValid() && (k->modifiers() & Qt::AltModifier) &&
        (k->key() == Qt::Key_Up || k->key() == Qt::Key_Down)) {
      const int row = cur.row();
      // The target is a drop position and not an index. From row 1, up passes 0 and down passes 3,
      // the place before row 3, which moveRow() turns into index 2. The key is consumed at the
      // ends of the list too.
      model_->moveRow(row, k->key() == Qt::Key_Up ? row - 1 : row + 2);
      return true;
    }
  }
  return QWidget::eventFilter(o, e);
}
