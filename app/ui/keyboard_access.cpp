#include "ui/keyboard_access.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTimer>

#include "ui/accessible_roles.h"
#include "ui/layer_stack.h"
#include "ui/modal_sheet.h"
#include "ui/page_bar.h"
#include "ui/theme.h"

namespace {
constexpr char kToolTipNameProperty[] = "quavenTipName";

// The part of `r` (in `from`'s coordinates) that `from`'s ancestors show, in window
// coordinates.
QRect ringShownPart(QRect r, const QWidget* from, const QWidget* window) {
  r.moveTopLeft(from->mapTo(window, r.topLeft()));
  for (const QWidget* p = from; p && p != window; p = p->parentWidget())
    r &= QRect(p->mapTo(window, QPoint(0, 0)), p->size());
  return r;
}

// An icon-only control's tooltip names it for screen readers too.
void nameFromToolTip(QWidget* w) {
  if (qobject_cast<QLabel*>(w)) return;
  if (auto* b = qobject_cast<QAbstractButton*>(w); b && !b->text().isEmpty()) return;
  const QString derived = w->property(kToolTipNameProperty).toString();
  const QString name = w->accessibleName();
  if (!name.isEmpty() && name != derived) return;  // a name of its own
  const QString tip = w->toolTip();
  w->setAccessibleName(tip);
  w->setProperty(kToolTipNameProperty, tip);
}

// A text field without a label of its own is named by its hint (its placeholder).
void nameFromPlaceholder(QLineEdit* field) {
  static const char kDerived[] = "quavenPlaceholderName";
  const QString name = field->accessibleName();
  if (!name.isEmpty() && name != field->property(kDerived).toString()) return;
  field->setAccessibleName(field->placeholderText());
  field->setProperty(kDerived, field->placeholderText());
}

// A list the keys are in shows where they are: on its first row until one is current. Qt
// sets it as the focus comes in, not when the rows come in later (a page still loading).
void showFirstRow(QAbstractItemView* view) {
  if (!view->model() || !view->selectionModel() || view->currentIndex().isValid()) return;
  const QModelIndex root = view->rootIndex();
  for (int row = 0; row < view->model()->rowCount(root); ++row) {
    const QModelIndex first = view->model()->index(row, 0, root);
    if (first.flags() & Qt::ItemIsEnabled) {
      view->selectionModel()->setCurrentIndex(first, QItemSelectionModel::NoUpdate);
      return;
    }
  }
}

// A list or a container that keeps a stop of its own, unnamed, is named after what holds it:
// the title of its page's bar, else the nearest named holder (a tab, the player), else the
// heading of the sheet it lies in (its first line of text).
void nameFromHolder(QWidget* w) {
  static const char kDerived[] = "quavenHolderName";
  const QString own = w->accessibleName();
  if (!own.isEmpty() && own != w->property(kDerived).toString()) return;
  bool container = qobject_cast<QAbstractScrollArea*>(w) || qobject_cast<ModalSheet*>(w);
  for (QWidget* c : w->findChildren<QWidget*>())
    container = container || (c->isVisibleTo(w) && layers::isTabStop(c));
  if (!container) return;
  QString name;
  for (QWidget* p = w; p && name.isEmpty(); p = p->parentWidget()) {
    if (p != w) name = p->accessibleName();
    if (name.isEmpty())
      if (auto* bar = p->findChild<PageBar*>(QString(), Qt::FindDirectChildrenOnly)) name = bar->title();
    if (name.isEmpty() && qobject_cast<ModalSheet*>(p))
      for (QLabel* label : p->findChildren<QLabel*>())
        if (!label->text().trimmed().isEmpty()) {
          name = label->text();
          break;
        }
  }
  w->setAccessibleName(name);
  w->setProperty(kDerived, name);
}

// A control reached by Tab is scrolled into view by every scroll area it lies in (Qt does it
// only when Tab starts inside the same area).
void showInScrollAreas(QWidget* w) {
  for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
    if (auto* area = qobject_cast<QScrollArea*>(p); area && area->widget() &&
                                                    area->widget()->isAncestorOf(w))
      area->ensureWidgetVisible(w, 16, 16);
}

bool returnPressesButton(QWidget* w) {
  auto* b = qobject_cast<QAbstractButton*>(w);
  if (!b || !b->isEnabled() || qobject_cast<QCheckBox*>(b) || qobject_cast<QRadioButton*>(b))
    return false;
  // A dialog's buttons take Return themselves.
  if (auto* push = qobject_cast<QPushButton*>(b); push && (push->autoDefault() || push->isDefault()))
    return false;
  return true;
}

}  // namespace

class KeyboardAccess : public QObject {
public:
  static KeyboardAccess& instance() {
    static KeyboardAccess* a = new KeyboardAccess(qApp);
    return *a;
  }

  void install() {
    if (installed_) return;
    installed_ = true;
    a11y::installFactory();
    qApp->installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this, [this] { schedule(); });
    for (QWidget* w : QApplication::allWidgets())
      if (!w->toolTip().isEmpty()) nameFromToolTip(w);
  }

protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    switch (e->type()) {
      case QEvent::ToolTipChange:
        if (o->isWidgetType()) nameFromToolTip(static_cast<QWidget*>(o));
        break;
      case QEvent::FocusIn: {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(e)->reason();
        // Qt also gives the Tab reason to the focus a hidden control hands on: only a focus
        // the keys moved passes a page, else its Tab would count as the user's.
        if (keyboard_ && o->isWidgetType() &&
            (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason)) {
          showInScrollAreas(static_cast<QWidget*>(o));
          passScrollArea(qobject_cast<QScrollArea*>(o), reason == Qt::TabFocusReason);
        }
        if (auto* field = qobject_cast<QLineEdit*>(o)) nameFromPlaceholder(field);
        if (o->isWidgetType()) nameFromHolder(static_cast<QWidget*>(o));
        break;
      }
      case QEvent::Polish:
        if (auto* field = qobject_cast<QLineEdit*>(o)) nameFromPlaceholder(field);
        break;
      case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(e);
        if (!keyboard_) {
          keyboard_ = true;
          schedule();
        }
        QWidget* focus = QApplication::focusWidget();
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        if (o == focus && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !mods &&
            returnPressesButton(focus)) {
          if (!key->isAutoRepeat()) static_cast<QAbstractButton*>(focus)->click();
          return true;
        }
        if (o == focus && ((key->key() == Qt::Key_Menu && !mods) ||
                           (key->key() == Qt::Key_F10 && mods == Qt::ShiftModifier))) {
          if (!key->isAutoRepeat()) openContextMenu(focus);
          return true;
        }
        schedule();
        break;
      }
      case QEvent::ContextMenu:
        // The menu key's own menu event, where the platform sends one, comes from the key.
        if (e->spontaneous() &&
            static_cast<QContextMenuEvent*>(e)->reason() == QContextMenuEvent::Keyboard)
          return true;
        break;
      case QEvent::MouseButtonPress:
      case QEvent::TouchBegin:
        if (keyboard_) {
          keyboard_ = false;
          schedule();
        }
        break;
      case QEvent::Show:
        // Named once shown, when its page holds it: a reader walking the tree finds it named.
        if (qobject_cast<QAbstractScrollArea*>(o) || qobject_cast<ModalSheet*>(o))
          nameFromHolder(static_cast<QWidget*>(o));
        [[fallthrough]];
      case QEvent::Move:
      case QEvent::Resize:
      case QEvent::Hide:
      case QEvent::Wheel:
        if (keyboard_ && o->isWidgetType() && !qobject_cast<FocusRing*>(o)) {
          QWidget* focus = QApplication::focusWidget();
          auto* w = static_cast<QWidget*>(o);
          if (focus && (w == focus || w->isAncestorOf(focus))) schedule();
        }
        break;
      case QEvent::Paint:
        // A list's rows move under its current one (a removal, a page loaded).
        if (keyboard_ && o->isWidgetType()) {
          auto* view = qobject_cast<QAbstractItemView*>(QApplication::focusWidget());
          if (view && o == view->viewport()) schedule();
        }
        break;
      default:
        break;
    }
    return false;
  }

private:
  using QObject::QObject;

  // A scrolling page or strip that holds controls is no stop of its own: Tab goes on to them
  // (they bring themselves into view); one without controls keeps its stop, for its keys.
  void passScrollArea(QScrollArea* area, bool forward) {
    if (!area || !area->widget()) return;
    bool holdsStop = false;
    for (QWidget* w : area->widget()->findChildren<QWidget*>())
      if (layers::isTabStop(w)) {
        holdsStop = true;
        break;
      }
    if (!holdsStop) return;
    QPointer<QScrollArea> guard(area);
    QTimer::singleShot(0, this, [guard, forward] {
      if (!guard || !guard->hasFocus()) return;
      QKeyEvent tab(QEvent::KeyPress, forward ? Qt::Key_Tab : Qt::Key_Backtab,
                    forward ? Qt::NoModifier : Qt::ShiftModifier);
      QCoreApplication::sendEvent(guard, &tab);
    });
  }

  // The menu key opens what a right click on the focused control (a list: its current row)
  // opens.
  static void openContextMenu(QWidget* focus) {
    auto* view = qobject_cast<QAbstractItemView*>(focus);
    const QModelIndex current = view ? view->currentIndex() : QModelIndex();
    const QPoint inViewport = current.isValid() ? view->visualRect(current).center() : QPoint();
    const QPoint at = current.isValid() ? view->viewport()->mapTo(view, inViewport)
                                        : focus->rect().center();
    QContextMenuEvent menu(QContextMenuEvent::Keyboard, at, focus->mapToGlobal(at));
    menu.setAccepted(false);
    QCoreApplication::sendEvent(focus, &menu);
    if (menu.isAccepted() || !current.isValid()) return;
    QContextMenuEvent click(QContextMenuEvent::Mouse, inViewport,
                            view->viewport()->mapToGlobal(inViewport));
    QCoreApplication::sendEvent(view->viewport(), &click);
  }

  void schedule() {
    if (pending_) return;
    pending_ = true;
    QTimer::singleShot(0, this, [this] {
      pending_ = false;
      refresh();
    });
  }

  void refresh() {
    QWidget* focus = QApplication::focusWidget();
    if (auto* view = qobject_cast<QAbstractItemView*>(focus); view && keyboard_) showFirstRow(view);
    QWidget* window = focus ? focus->window() : nullptr;
    rings_.removeIf([](const QPointer<FocusRing>& r) { return r.isNull(); });
    bool served = false;
    for (const QPointer<FocusRing>& ring : std::as_const(rings_)) {
      const bool mine = ring->parentWidget() == window;
      served = served || mine;
      ring->follow(mine ? focus : nullptr, keyboard_);
    }
    if (!served && focus && keyboard_ && window->windowType() != Qt::Popup &&
        window->windowType() != Qt::ToolTip) {
      auto* ring = new FocusRing(window);
      rings_.append(ring);
      ring->follow(focus, keyboard_);
    }
  }

  bool installed_ = false;
  bool keyboard_ = false;
  bool pending_ = false;
  QList<QPointer<FocusRing>> rings_;
};

namespace keyboardaccess {
void install() { KeyboardAccess::instance().install(); }

bool pressFocused() {
  QWidget* focus = QApplication::focusWidget();
  QAccessibleInterface* a = focus ? QAccessible::queryAccessibleInterface(focus) : nullptr;
  QAccessibleActionInterface* actions = a ? a->actionInterface() : nullptr;
  if (!actions || !actions->actionNames().contains(QAccessibleActionInterface::pressAction()))
    return false;
  actions->doAction(QAccessibleActionInterface::pressAction());
  return true;
}
}  // namespace keyboardaccess

FocusRing::FocusRing(QWidget* window) : QWidget(window) {
  setObjectName(QStringLiteral("focus-ring"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::NoFocus);
  hide();
}

FocusRing* FocusRing::of(const QWidget* window) {
  return window ? window->findChild<FocusRing*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

void FocusRing::follow(QWidget* focus, bool keyboard) {
  QWidget* window = parentWidget();
  QRect target, outer;
  if (keyboard && focus && focus != window && focus->isVisible()) {
    auto* view = qobject_cast<QAbstractItemView*>(focus);
    if (view && view->currentIndex().isValid()) {
      // A row: the ring lies inside it, so rows above and below keep their edges.
      target = ringShownPart(view->visualRect(view->currentIndex()), view->viewport(), window);
      outer = target;
    } else {
      target = ringShownPart(focus->rect(), focus, window);
      const QWidget* holder = focus->parentWidget();
      const QRect room = holder ? ringShownPart(holder->rect(), holder, window) : window->rect();
      outer = target.adjusted(-kWidth - 1, -kWidth - 1, kWidth + 1, kWidth + 1) & room;
    }
  }
  if (outer.width() <= 2 * kWidth || outer.height() <= 2 * kWidth) {
    target_ = QRect();
    hide();
    return;
  }
  // The navigation's accent stands out on the light and the dark schemes alike; a control
  // that paints a background of its own where it differs still gets 3:1.
  const QColor bg = focus->palette().color(focus->backgroundRole());
  const QColor color = readableOn(Theme::accent(), bg, 3.0);
  if (isVisible() && outer == geometry() && target == target_ && color == color_ &&
      window->children().constLast() == this)
    return;
  target_ = target;
  color_ = color;
  setGeometry(outer);
  // Only the band the ring is drawn in: a see-through widget over a view makes each of the
  // view's repaints paint everything beneath it again, and a ring around a large container
  // would lie over all of it.
  const int band = 8;
  if (outer.width() > 2 * band && outer.height() > 2 * band)
    setMask(QRegion(rect()) - QRegion(rect().adjusted(band, band, -band, -band)));
  else
    clearMask();
  raise();
  show();
  update();
}

void FocusRing::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(Qt::NoBrush);
  const double half = kWidth / 2.0;
  const QRectF ring = QRectF(rect()).adjusted(half, half, -half, -half);
  p.setPen(QPen(color_, kWidth));
  p.drawRoundedRect(ring, 6, 6);
  // A thin dark edge inside keeps the ring apart from a fill of its own colour.
  p.setPen(QPen(QColor(0, 0, 0, 110), 1));
  p.drawRoundedRect(ring.adjusted(half + 0.5, half + 0.5, -half - 0.5, -half - 0.5), 5, 5);
}
