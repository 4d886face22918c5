#include "ui/layer_stack.h"

#include "ui/list_row.h"

#include <QApplication>
#include <QHash>
#include <QKeyEvent>
#include <QPointer>
#include <QScrollArea>
#include <QSet>
#include <QTimer>

namespace {

struct LayerEntry {
  QPointer<QWidget> layer;
  const QWidget* raw;  // the layer's address, to find its entry while it is destroyed
  QPointer<QWidget> window;
  std::function<void()> close;
  QPointer<QWidget> returnTo;
  QPointer<QWidget> lastInside;  // the layer's control that last had the focus
};

bool insideLayer(const QWidget* root, const QWidget* w) {
  return w && root && (w == root || root->isAncestorOf(w));
}

QWidget* nextTabStopIn(QWidget* root, QWidget* from, bool forward) {
  QWidget* w = from;
  // The focus chain is a ring over the whole window; one turn is enough.
  for (int guard = 0; guard < 100000; ++guard) {
    w = forward ? w->nextInFocusChain() : w->previousInFocusChain();
    if (!w || w == from) break;
    if (insideLayer(root, w) && layers::isTabStop(w)) return w;
  }
  return nullptr;
}

// Where the keyboard enters a layer: its first stop, or, when that is a scrolling list of a
// sheet's rows, the first row, as Tab would pass the list. A list that takes the keys only to
// scroll would leave Return, Space and the arrows answering nothing.
QWidget* entryStop(QWidget* layer) {
  QWidget* first = layers::firstTabStop(layer);
  auto* area = qobject_cast<QScrollArea*>(first);
  if (!area || !area->widget()) return first;
  QWidget* inner = nextTabStopIn(area->widget(), area, true);
  return qobject_cast<ListRow*>(inner) ? inner : first;
}

class LayerStack : public QObject {
public:
  static LayerStack& instance() {
    static LayerStack* stack = [] {
      auto* s = new LayerStack(qApp);
      qApp->installEventFilter(s);
      // A control that held the focus went (a sheet made its rows anew): the topmost layer of
      // the active window takes the keyboard back rather than leave it nowhere.
      connect(qApp, &QApplication::focusChanged, s, [s](QWidget*, QWidget* now) {
        if (now) return;
        QTimer::singleShot(0, s, [s] {
          QWidget* window = QApplication::activeWindow();
          QWidget* top = window && !QApplication::focusWidget() ? s->topOf(window) : nullptr;
          if (!top) return;
          QWidget* target = entryStop(top);
          (target ? target : top)->setFocus(Qt::OtherFocusReason);
        });
      });
      return s;
    }();
    return *stack;
  }

  void push(QWidget* layer, std::function<void()> close) {
    QPointer<QWidget> returnTo;
    for (qsizetype i = 0; i < entries_.size(); ++i)
      if (entries_[i].raw == layer) {
        returnTo = entries_[i].returnTo;
        entries_.removeAt(i);
        break;
      }
    QWidget* focus = QApplication::focusWidget();
    if (!returnTo && focus && focus->window() == layer->window() && !insideLayer(layer, focus))
      returnTo = focus;
    const bool known = watched_.contains(layer);
    entries_.append({layer, layer, layer->window(), std::move(close), returnTo, {}});
    if (!known) {
      watched_.insert(layer);
      layer->installEventFilter(this);
      connect(layer, &QObject::destroyed, this, [this, layer] {
        watched_.remove(layer);
        drop(layer);
      });
    }
    if (!insideLayer(layer, QApplication::focusWidget())) {
      QWidget* first = entryStop(layer);
      (first ? first : layer)->setFocus(Qt::OtherFocusReason);
    }
  }

  // `layer` may be mid-destruction: only its address is used.
  void drop(const QWidget* layer) {
    qsizetype at = -1;
    for (qsizetype i = 0; i < entries_.size() && at < 0; ++i)
      if (entries_[i].raw == layer) at = i;
    if (at < 0) return;
    const LayerEntry gone = entries_.takeAt(at);
    QWidget* window = gone.window;
    // A layer below another one of its window leaves the focus where it is.
    bool wasTop = true;
    for (qsizetype i = at; i < entries_.size(); ++i)
      if (entries_[i].layer && entries_[i].window == window) wasTop = false;
    if (!wasTop || !window) return;
    QWidget* focus = QApplication::focusWidget();
    QWidget* target = gone.returnTo;
    if (target && (!target->isVisible() || !target->isEnabled() || target->window() != window))
      target = nullptr;
    if (QWidget* below = topOf(window); below && !insideLayer(below, target)) {
      if (insideLayer(below, focus)) return;
      target = layers::firstTabStop(below);
      if (!target) target = below;
    }
    if (target && target != focus) target->setFocus(Qt::OtherFocusReason);
  }

  void handOver(const QWidget* layer, QWidget* target) {
    for (LayerEntry& e : entries_)
      if (e.raw == layer) e.returnTo = target;
  }

  QWidget* topOf(const QWidget* window) const {
    for (auto it = entries_.crbegin(); it != entries_.crend(); ++it)
      if (it->layer && it->layer->window() == window && it->layer->isVisible()) return it->layer;
    return nullptr;
  }

  void setPane(QWidget* pane, std::function<void()> close) {
    if (!close) {
      panes_.remove(pane);
      return;
    }
    if (!panes_.contains(pane))
      connect(pane, &QObject::destroyed, this, [this, pane] { panes_.remove(pane); });
    panes_.insert(pane, std::move(close));
  }

protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (paneResend_ && e->type() == QEvent::KeyPress && o->isWidgetType() &&
        !insideLayer(paneResend_, static_cast<QWidget*>(o))) {
      // Unanswered inside the pane: it stops here, for the pane to close.
      paneUnanswered_ = true;
      return true;
    }
    if (e->type() == QEvent::Hide && watched_.contains(o)) {
      // Only a layer hidden itself leaves; one whose window is minimised stays.
      auto* w = static_cast<QWidget*>(o);
      if (w->isHidden()) drop(w);
      return false;
    }
    if (e->type() == QEvent::FocusIn && o->isWidgetType()) {
      followFocus(static_cast<QWidget*>(o));
      return false;
    }
    if (e->type() != QEvent::KeyPress || resending_ || !o->isWidgetType()) return false;
    auto* receiver = static_cast<QWidget*>(o);
    QWidget* focus = QApplication::focusWidget();
    // Once per key: the event reaches the parents of a control that ignored it too.
    if (focus ? receiver != focus : !receiver->isWindow()) return false;
    QWidget* top = topOf(receiver->window());
    auto* key = static_cast<QKeyEvent*>(e);
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    if (key->key() == Qt::Key_Escape && !mods && closePaneAround(focus, top, key)) return true;
    if (!top) return false;
    if ((key->key() == Qt::Key_Tab && !(mods & ~Qt::ShiftModifier)) ||
        (key->key() == Qt::Key_Backtab && !(mods & ~Qt::ShiftModifier))) {
      const bool forward = key->key() == Qt::Key_Tab && !(mods & Qt::ShiftModifier);
      if (insideLayer(top, focus) && claimsKey(focus, key)) return false;
      QWidget* from = insideLayer(top, focus) ? focus : top;
      QWidget* next = nextTabStopIn(top, from, forward);
      if (next) next->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
      else if (!insideLayer(top, focus)) top->setFocus(Qt::OtherFocusReason);
      return true;
    }
    if (key->key() == Qt::Key_Escape && !mods) {
      if (insideLayer(top, focus)) {
        // The control and the layer get it first; unanswered, the layer closes.
        QKeyEvent copy(key->type(), key->key(), key->modifiers(), key->text());
        resending_ = true;
        QCoreApplication::sendEvent(focus, &copy);
        resending_ = false;
        if (copy.isAccepted()) return true;
      }
      for (auto it = entries_.crbegin(); it != entries_.crend(); ++it)
        if (it->layer == top) {
          if (it->close) {
            const auto close = it->close;
            close();
          }
          break;
        }
      return true;
    }
    return false;
  }

private:
  using QObject::QObject;

  // Escape with the focus in a pane (within the topmost layer, if any): the control and the
  // pane's own parts get it first; unanswered, the innermost such pane closes.
  bool closePaneAround(QWidget* focus, QWidget* top, const QKeyEvent* key) {
    QWidget* pane = nullptr;
    // Up to the focus's window: a dialog asked from a pane answers its own Escape.
    for (QWidget* w = focus; w && !pane; w = w->isWindow() ? nullptr : w->parentWidget())
      if (panes_.contains(w) && w->isVisible()) pane = w;
    if (!pane || (top && !insideLayer(top, pane))) return false;
    QKeyEvent copy(key->type(), key->key(), key->modifiers(), key->text());
    paneResend_ = pane;
    paneUnanswered_ = false;
    resending_ = true;
    QCoreApplication::sendEvent(focus, &copy);
    resending_ = false;
    paneResend_ = nullptr;
    if (copy.isAccepted() && !paneUnanswered_) return true;
    const auto close = panes_.value(pane);
    close();
    return true;
  }

  // Whether `focus` takes the key itself, asked as Qt asks before a shortcut.
  bool claimsKey(QWidget* focus, const QKeyEvent* key) {
    QKeyEvent ask(QEvent::ShortcutOverride, key->key(), key->modifiers(), key->text());
    ask.setAccepted(false);
    resending_ = true;
    QCoreApplication::sendEvent(focus, &ask);
    resending_ = false;
    return ask.isAccepted();
  }

  // The focus stays in the topmost layer: a control of it that hides hands the focus to the
  // next one in the window's chain, which may lie below; it comes back once the event is over.
  void followFocus(QWidget* w) {
    QWidget* top = topOf(w->window());
    if (!top) return;
    if (insideLayer(top, w)) {
      for (LayerEntry& e : entries_)
        if (e.raw == top) e.lastInside = w;
      return;
    }
    QPointer<QWidget> layer(top);
    QTimer::singleShot(0, this, [this, layer] {
      QWidget* focus = QApplication::focusWidget();
      if (!layer || !focus || focus->window() != layer->window() ||
          topOf(layer->window()) != layer || insideLayer(layer, focus))
        return;
      QWidget* target = nullptr;
      for (const LayerEntry& e : std::as_const(entries_))
        if (e.raw == layer && e.lastInside && layers::isTabStop(e.lastInside)) target = e.lastInside;
      if (!target) target = entryStop(layer);
      (target ? target : layer.data())->setFocus(Qt::OtherFocusReason);
    });
  }
  QList<LayerEntry> entries_;
  QSet<const QObject*> watched_;
  QHash<const QWidget*, std::function<void()>> panes_;
  QPointer<QWidget> paneResend_;  // the pane whose focus is being offered an Escape
  bool paneUnanswered_ = false;
  bool resending_ = false;
};

}  // namespace

namespace layers {

void push(QWidget* layer, std::function<void()> close) {
  if (layer) LayerStack::instance().push(layer, std::move(close));
}

void leave(QWidget* layer) {
  if (layer) LayerStack::instance().drop(layer);
}

void setPane(QWidget* pane, std::function<void()> close) {
  if (pane) LayerStack::instance().setPane(pane, std::move(close));
}

void handFocusOnLeave(QWidget* layer, QWidget* target) {
  if (layer && target) LayerStack::instance().handOver(layer, target);
}

QWidget* topmost(const QWidget* w) {
  return w ? LayerStack::instance().topOf(w->window()) : nullptr;
}

bool isTabStop(const QWidget* w) {
  return w && (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !w->focusProxy() &&
         w->isVisible() && w->isEnabled() && !w->isWindow();
}

QWidget* firstTabStop(QWidget* root) {
  if (!root) return nullptr;
  if (isTabStop(root)) return root;
  return nextTabStopIn(root, root, true);
}

}  // namespace layers
