/*
 * Shows one preset playlist as a page whose rows can be played, removed and reordered. Data flows
 * one way: load reads the playlist and its items from the database, and fill rebuilds the title
 * and rows from them. Remove and rename just write to the database, whose change signal runs load
 * again; move also changes the local copy first, so the row jumps at once. Row numbers in the list
 * widget and indexes in items_ must match, because play, remove and move use one for the other.
 * Mouse, drop and key input arrives through one event filter.
 */
#include "visualizers/pm_playlist_screen.h"

#include "l10n/app_localizations.h"
#include "persistence/local_db.h"
#include "platform/app_log.h"
#include "ui/app_menu.h"
#include "ui/app_snack.h"
#include "ui/drag_reorder.h"
#include "ui/navigator.h"
#include "ui/page_bar.h"
#include "ui/row_paint.h"
#include "ui/theme.h"
#include "visualizers/pm_sheets.h"
#include "visualizers/pm_tab_parts.h"
#include "visualizers/preset_manager.h"
#include "visualizers/viz_icons.h"
#include "ui/row_keys.h"

#include <QDropEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kItemRowHeight = 52;

class ItemRowDelegate : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QSize sizeHint(const QStyleOptionViewItem& o, const QModelIndex&) const override {
    return {o.rect.width(), kItemRowHeight};
  }
  void paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& i) const override {
    const ColorScheme& s = Theme::current();
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    if (o.state & (QStyle::State_MouseOver | QStyle::State_Selected)) paintRowHover(*p, o.rect);
    // The same two rectangle functions serve the event filter's hit tests, so what is drawn and
    // what reacts to the pointer stay in step.
    const QRect handle = PmPlaylistDetailScreen::handleRect(o.rect);
    const QRect remove = PmPlaylistDetailScreen::removeRect(o.rect);
    paintVizIcon(*p, handle, pm_icons::kDrag, s.onSurfaceVariant);
    // In a row 400 wide the handle ends at 39 and the remove button starts at 351, so the title
    // starts at 55, is 288 wide and stops 8 px before the button.
    drawElided(*p, QRect(handle.right() + 16, o.rect.top(), remove.left() - handle.right() - 24,
                         o.rect.height()),
               i.data(Qt::DisplayRole).toString(), o.font, s.onSurface);
    paintRowIconButton(*p, remove, pm_icons::kRemove, s.onSurfaceVariant, 20,
                       (o.state & QStyle::State_MouseOver) != 0);
    p->restore();
  }
};

QToolButton* barButton(uint icon, const QString& tip, QWidget* parent) {
  auto* b = new QToolButton(parent);
  b->setAutoRaise(true);
  b->setIconSize(QSize(24, 24));
  b->setIcon(vizIcon(icon, Theme::current().onSurface, 24));
  b->setToolTip(tip);
  b->setAccessibleName(tip);
  return b;
}

}  // namespace

PmPlaylistDetailScreen::PmPlaylistDetailScreen(QString playlistId, QWidget* parent)
    : QWidget(parent), id_(std::move(playlistId)) {
  const auto& t = l10n();
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(0);
  bar_ = new PageBar(QString(), this);
  use_ = barButton(pm_icons::kPlay, t.pmUse(), bar_);
  use_->setObjectName(QStringLiteral("usePlaylist"));
  connect(use_, &QToolButton::clicked, this, [this] {
    // The pointer and the id are parameters, not captures: a coroutine copies its parameters into
    // its frame, while the captures die with this temporary lambda at the first suspension. The
    // page may be closed while the source is applied, hence the guarded pointer.
    [](QPointer<PmPlaylistDetailScreen> self, QString id) -> QCoro::Task<void> {
      auto applying = PresetManager::instance().applySource(QStringLiteral("plist:") + id);
      co_await std::move(applying);
      if (self) AppSnack::show(self, l10n().pmSourceApplied());
    }(this, id_);
  });
  bar_->addAction(use_);
  menu_ = barButton(pm_icons::kMore, QString(), bar_);
  menu_->setObjectName(QStringLiteral("playlistMenu"));
  menu_->setPopupMode(QToolButton::InstantPopup);
  menu_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
  auto* menu = new AppMenu(menu_);
  menu->addAction(t.playlistRenameTitle(), this, [this] { rename(); })
      ->setObjectName(QStringLiteral("rename"));
  menu->addAction(t.commonDelete(), this, [this] { deletePlaylist(); })
      ->setObjectName(QStringLiteral("delete"));
  menu_->setMenu(menu);
  bar_->addAction(menu_);
  lay->addWidget(bar_);

  body_ = new QStackedWidget(this);
  auto* empty = new QLabel(t.pmPlaylistEmpty(), body_);
  empty->setAlignment(Qt::AlignCenter);
  empty->setTextFormat(Qt::PlainText);
  empty->setWordWrap(true);
  // This label must stay the first page of the stack, since fill() finds it as widget 0.
  body_->addWidget(empty);
  list_ = new QListWidget(body_);
  list_->setObjectName(QStringLiteral("presetItems"));
  list_->setFrameShape(QFrame::NoFrame);
  list_->setItemDelegate(new ItemRowDelegate(list_));
  list_->setDragDropMode(QAbstractItemView::InternalMove);
  list_->setDefaultDropAction(Qt::MoveAction);
  list_->setDragEnabled(false);  // only from the handle
  list_->setMouseTracking(true);
  list_->viewport()->setAutoFillBackground(false);
  // Mouse and drop events go to the viewport and key presses to the list itself, so the filter is
  // needed on both.
  list_->viewport()->installEventFilter(this);
  list_->installEventFilter(this);
  rowkeys::install(list_, [this](const QModelIndex& i) { play(i.row()); });
  body_->addWidget(list_);
  lay->addWidget(body_, 1);

  connect(&PresetManager::instance().database(), &LocalDb::changed, this, [this] { load(); });
  load();
}

// Falls back to the last part of the path when the name is missing or empty: "a/b/c.milk" gives
// "c.milk".
QString PmPlaylistDetailScreen::rowTitle(const PmPlaylistItem& item) {
  if (item.name && !item.name->isEmpty()) return *item.name;
  return item.path.section(QLatin1Char('/'), -1);
}

QRect PmPlaylistDetailScreen::handleRect(const QRect& row) {
  return QRect(row.left() + 16, row.center().y() - 12, 24, 24);
}

QRect PmPlaylistDetailScreen::removeRect(const QRect& row) {
  return QRect(row.right() - 8 - 40, row.center().y() - 20, 40, 40);
}

QCoro::Task<void> PmPlaylistDetailScreen::load() {
  QPointer<PmPlaylistDetailScreen> self(this);
  // Each call takes a new number, and a call that finds a newer one after its waits drops its
  // result. Two quick database changes thus cannot end with the older reading on screen.
  const quint64 generation = ++generation_;
  LocalDb& db = PresetManager::instance().database();
  QList<PmPlaylist> lists;
  QList<PmPlaylistItem> items;
  try {
    auto listing = db.pmPlaylists();
    lists = co_await std::move(listing);
    // The page can be destroyed during a wait, so this check has to come before id_ is read.
    if (!self) co_return;
    auto reading = db.pmPlaylistItems(id_);
    items = co_await std::move(reading);
  } catch (const std::exception& e) {
    // A failed read is logged and the rest still runs with what was read so far. If the items fail
    // after the playlists succeeded, the title appears over the empty message.
    logLine(logVisualizers(), QStringLiteral("[preset] playlist: ") + QString::fromUtf8(e.what()));
  }
  // The pointer is tested before generation_, which is itself a member of the page.
  if (!self || generation != generation_) co_return;
  playlist_.reset();
  for (const PmPlaylist& p : lists)
    if (p.id == id_) playlist_ = p;
  items_ = items;
  fill();
  emit loaded();
}

void PmPlaylistDetailScreen::fill() {
  bar_->setTitle(playlist_ ? playlist_->name : QString());
  // Clearing the list loses the current row, so its number is kept, not its item. After removing
  // row 2 of 5 the selection lands on the item that moved up; after removing the last row nothing
  // is selected again.
  const int current = list_->currentRow();
  list_->clear();
  for (const PmPlaylistItem& item : items_) {
    auto* row = new QListWidgetItem(rowTitle(item), list_);
    row->setData(Qt::UserRole, item.id);
    row->setToolTip(rowTitle(item));
  }
  if (current >= 0 && current < list_->count()) list_->setCurrentRow(current);
  body_->setCurrentWidget(items_.isEmpty() ? body_->widget(0) : list_);
}

void PmPlaylistDetailScreen::move(int from, int to) {
  // The range test also takes care of Ctrl+Up on the first row and Ctrl+Down on the last, which
  // ask for -1 and for the item count. `to` is the final index: moving 0 to 2 in A, B, C gives B,
  // C, A.
  if (from < 0 || from >= items_.size() || to < 0 || to >= items_.size() || from == to) return;
  // Shown at once; the database's notification brings the stored order.
  items_.move(from, to);
  fill();
  // fill() restored the old row number, which now belongs to a neighbour; this makes the selection
  // follow the moved item, so repeated Ctrl+Up or Ctrl+Down carries the same one along.
  list_->setCurrentRow(to);
  PresetManager::instance().database().reorderPmPlaylistItem(id_, from, to);
}

void PmPlaylistDetailScreen::play(int row) {
  if (row < 0 || row >= items_.size()) return;
  auto& manager = PresetManager::instance();
  // The stored path is converted by absOf before it is previewed; the playlist itself is not
  // changed by playing a row.
  manager.previewPreset(manager.absOf(items_[row].path));
}

void PmPlaylistDetailScreen::remove(int row) {
  if (row < 0 || row >= items_.size()) return;
  // The item is named by its id, not its row or path. The list is not touched here.
  PresetManager::instance().database().removePmPlaylistItem(id_, items_[row].id);
}

QCoro::Task<void> PmPlaylistDetailScreen::rename() {
  QPointer<PmPlaylistDetailScreen> self(this);
  auto prompting = promptPmPlaylistName(this, playlist_ ? playlist_->name : QString());
  const std::optional<QString> name = co_await std::move(prompting);
  // A cancelled prompt gives no name; that and an empty name leave the playlist as it is.
  if (!self || !name || name->isEmpty()) co_return;
  auto renaming = PresetManager::instance().database().renamePmPlaylist(id_, *name);
  co_await std::move(renaming);
}

QCoro::Task<void> PmPlaylistDetailScreen::deletePlaylist() {
  QPointer<PmPlaylistDetailScreen> self(this);
  auto deleting = PresetManager::instance().deletePlaylist(id_);
  co_await std::move(deleting);
  // The page may have been closed while the deletion ran, and then there is nothing left to pop.
  if (!self) co_return;
  if (Navigator* nav = Navigator::of(this)) nav->pop();
}

bool PmPlaylistDetailScreen::eventFilter(QObject* watched, QEvent* event) {
  if (watched == list_->viewport()) {
    switch (event->type()) {
      case QEvent::MouseButtonPress: {
        const auto* e = static_cast<QMouseEvent*>(event);
        const QModelIndex i = list_->indexAt(e->position().toPoint());
        // Dragging is switched on or off at each press, before the list handles that press itself,
        // so a drag can begin just from the handle. A press elsewhere or below the rows turns it
        // off.
        list_->setDragEnabled(i.isValid() &&
                              handleRect(list_->visualRect(i)).contains(e->position().toPoint()));
        break;
      }
      case QEvent::MouseButtonRelease: {
        const auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() != Qt::LeftButton) break;
        const QPoint at = e->position().toPoint();
        const QModelIndex i = list_->indexAt(at);
        if (!i.isValid()) break;
        const QRect r = list_->visualRect(i);
        // Three zones: the remove button, the handle, which does nothing on a plain click, and the
        // rest of the row, which plays the preset.
        if (removeRect(r).contains(at))
          remove(i.row());
        else if (!handleRect(r).contains(at))
          play(i.row());
        break;
      }
      case QEvent::Drop: {
        // The move is made here, on the stored order, and the list rebuilt from it.
        auto* e = static_cast<QDropEvent*>(event);
        // The press that began the drag made its row current, so the current row is the one being
        // dragged.
        const int from = list_->currentRow();
        const int to = reorderTarget(*list_, e->position().toPoint(), from, list_->count());
        // After a drag that ends as a move, the item view deletes the source row itself. Reporting
        // an ignored action prevents that, since the row is to be rebuilt from items_.
        e->setDropAction(Qt::IgnoreAction);
        e->accept();
        // After the drag has finished with the list it started from.
        QMetaObject::invokeMethod(this, [this, from, to] { move(from, to); }, Qt::QueuedConnection);
        // Answering true keeps the list's own drop handling from moving the row a second time.
        return true;
      }
      default:
        break;
    }
  }
  if (watched == list_ && event->type() == QEvent::KeyPress) {
    const auto* e = static_cast<QKeyEvent*>(event);
    const int row = list_->currentRow();
    if (row >= 0) {
      if (e->modifiers() & Qt::ControlModifier && e->key() == Qt::Key_Up) {
        move(row, row - 1);
        // The key is consumed even at the end of the list, where move() does nothing, so the list
        // does not also act on it.
        return true;
      }
      if (e->modifiers() & Qt::ControlModifier && e->key() == Qt::Key_Down) {
        move(row, row + 1);
        return true;
      }
      if (e->key() == Qt::Key_Delete) {
        remove(row);
        return true;
      }
    }
  }
  return QWidget::eventFilter(watched, event);
}
