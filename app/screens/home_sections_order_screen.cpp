/*
 * Turns drags, Ctrl+arrow keys and the reset button into changes of one working list, order_, from
 * which the rows are refilled after each change. The event filter decides at each press whether a
 * drag may begin; at a drop it works out the two rows and posts a call to move(), which checks,
 * reorders, stores and refills. The list widget's own row moving is not used, so order_ stays the
 * one source for what is shown.
 */
#include "screens/home_sections_order_screen.h"

#include <QDropEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "l10n/app_localizations.h"
#include "ui/app_icons.h"
#include "ui/drag_reorder.h"
#include "ui/navigator.h"
#include "ui/page_bar.h"
#include "ui/row_paint.h"
#include "ui/theme.h"

namespace {

constexpr uint kHandleIcon = 0xE945;
constexpr int kSectionRowHeight = 52;

class SectionRowDelegate : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QSize sizeHint(const QStyleOptionViewItem& o, const QModelIndex&) const override {
    return {o.rect.width(), kSectionRowHeight};
  }
  void paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& i) const override {
    const ColorScheme& s = Theme::current();
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    if (o.state & (QStyle::State_MouseOver | QStyle::State_Selected)) paintRowHover(*p, o.rect);
    const QRect handle = HomeSectionsOrderScreen::handleRect(o.rect);
    // The text starts 16 px in and ends 8 px before the handle: in a row 400 px wide starting at 0
    // the handle begins at 359, so the text gets 335 px, from 16 to 350.
    drawElided(*p, QRect(o.rect.left() + 16, o.rect.top(), handle.left() - o.rect.left() - 24,
                         o.rect.height()),
               i.data(Qt::DisplayRole).toString(), o.font, s.onSurface);
    AppIcons::paint(*p, handle, kHandleIcon, s.onSurfaceVariant);
    p->restore();
  }
};

}  // namespace

void openHomeSectionsOrder(QWidget* context) {
  if (Navigator* nav = Navigator::of(context))
    nav->push(new HomeSectionsOrderScreen, QStringLiteral("home-sections-order"));
}

QRect HomeSectionsOrderScreen::handleRect(const QRect& row) {
  // QRect::right() is left plus width minus 1, so a row at 0,0 of 400 by 52 has its handle at x
  // 359, y 13. Painting and the press test share this box; changing it moves both.
  return QRect(row.right() - 16 - 24, row.center().y() - 12, 24, 24);
}

HomeSectionsOrderScreen::HomeSectionsOrderScreen(QWidget* parent)
    : QWidget(parent), order_(storedHomeSections()) {
  const AppLocalizations& t = l10n();
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  auto* bar = new PageBar(t.homeSectionsOrderTitle(), this);
  reset_ = new QPushButton(t.homeSectionsOrderReset(), bar);
  reset_->setFlat(true);
  connect(reset_, &QPushButton::clicked, this, &HomeSectionsOrderScreen::resetOrder);
  bar->addAction(reset_);
  col->addWidget(bar);
  auto* subtitle = new QLabel(t.homeSectionsOrderSubtitle(), this);
  subtitle->setWordWrap(true);
  subtitle->setContentsMargins(16, 12, 16, 4);
  subtitle->setStyleSheet(
      QStringLiteral("color: %1;").arg(cssColor(Theme::current().onSurfaceVariant)));
  col->addWidget(subtitle);
  list_ = new QListWidget(this);
  list_->setFrameShape(QFrame::NoFrame);
  list_->setItemDelegate(new SectionRowDelegate(list_));
  list_->setDragDropMode(QAbstractItemView::InternalMove);
  list_->setDefaultDropAction(Qt::MoveAction);
  list_->setDragEnabled(false);  // only from the handle
  list_->setMouseTracking(true);
  list_->viewport()->setAutoFillBackground(false);
  // Mouse presses and drops arrive at the viewport, key presses at the list itself, so the filter
  // is needed on both.
  list_->viewport()->installEventFilter(this);
  list_->installEventFilter(this);
  col->addWidget(list_, 1);
  col->addSpacing(24);
  // Last, because it uses both list_ and reset_.
  fill();
}

void HomeSectionsOrderScreen::fill() {
  list_->clear();
  for (HomeSection s : order_) {
    auto* item = new QListWidgetItem(homeSectionLabel(s), list_);
    item->setData(Qt::UserRole, homeSectionId(s));
  }
  reset_->setEnabled(!isDefaultHomeOrder(order_));
}

void HomeSectionsOrderScreen::move(int from, int to) {
  // Also absorbs Ctrl+Up on the first row, where to is -1, Ctrl+Down on the last, and a drop on
  // the row's own place; nothing is stored then.
  if (from < 0 || from >= order_.size() || to < 0 || to >= order_.size() || from == to) return;
  order_.move(from, to);
  storeHomeSections(order_);
  fill();
  // The refill cleared the current row; without this a second Ctrl+arrow would have no row to
  // move.
  list_->setCurrentRow(to);
}

void HomeSectionsOrderScreen::resetOrder() {
  order_ = defaultHomeSections();
  fill();
  resetHomeSections();
}

bool HomeSectionsOrderScreen::eventFilter(QObject* watched, QEvent* event) {
  if (watched == list_->viewport() && event->type() == QEvent::MouseButtonPress) {
    const auto* e = static_cast<QMouseEvent*>(event);
    const QModelIndex i = list_->indexAt(e->position().toPoint());
    // The press goes on to the list after the filter, so the flag is already right when the list
    // handles it.
    list_->setDragEnabled(i.isValid() &&
                          handleRect(list_->visualRect(i)).contains(e->position().toPoint()));
  }
  if (watched == list_->viewport() && event->type() == QEvent::Drop) {
    // The move is made here, on the working order, and the list rebuilt from it.
    auto* e = static_cast<QDropEvent*>(event);
    const int from = list_->currentRow();
    const int to = reorderTarget(*list_, e->position().toPoint(), from, list_->count());
    // After a drag that ends as a MoveAction the view removes the source row itself, which would
    // be a second change beside move().
    e->setDropAction(Qt::IgnoreAction);
    e->accept();
    // After the drag has finished with the list it started from.
    QMetaObject::invokeMethod(this, [this, from, to] { move(from, to); }, Qt::QueuedConnection);
    return true;
  }
  if (watched == list_ && event->type() == QEvent::KeyPress) {
    const auto* e = static_cast<QKeyEvent*>(event);
    const int row = list_->currentRow();
    if (e->modifiers() & Qt::ControlModifier && row >= 0) {
      if (e->key() == Qt::Key_Up) {
        move(row, row - 1);
        return true;
      }
      if (e->key() == Qt::Key_Down) {
        move(row, row + 1);
        return true;
      }
    }
  }
  return QWidget::eventFilter(watched, event);
}
