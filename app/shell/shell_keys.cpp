// The shell's keys: switching tabs, going to the search field, full screen, play and pause
// and the media keys, and the back action.

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QShortcut>
#include <QStackedWidget>

#include "platform/window_control.h"
#include "player/transport_controls.h"
#include "shell/app_shell.h"
#include "shell/app_shell_parts.h"
#include "ui/keyboard_access.h"
#include "ui/layer_stack.h"
#include "ui/navigator.h"

namespace {
const QString kKeyboard = QStringLiteral("clavier");

bool inTextField(const QWidget* w) {
  for (; w; w = w->parentWidget())
    if (w->inherits("QLineEdit") || w->inherits("QTextEdit") ||
        w->inherits("QPlainTextEdit") || w->inherits("QAbstractSpinBox"))
      return true;
  return false;
}
}  // namespace

bool AppShell::layerAboveShell() const {
  QWidget* top = layers::topmost(this);
  return top && top != overlay_;
}

void AppShell::installShortcuts() {
  const auto add = [this](const QKeySequence& key, std::function<void()> act) {
    auto* s = new QShortcut(key, this);
    s->setContext(Qt::WindowShortcut);
    connect(s, &QShortcut::activated, this, [this, act = std::move(act)] {
      if (!layerAboveShell()) act();
    });
  };
  // Ctrl+1 to Ctrl+8: the tabs in the rail's order, then the downloads.
  for (int d = 0; d <= kDownloadsRailIndex; ++d)
    add(QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_1 + d)), [this, d] {
      closePlayerOverlay();
      const bool change = d != tabIndex_;
      onTabSelected(d);
      // The keyboard goes along into the tab shown, unless it was on the rail.
      if (change && d < ShellTab::Count && !(rail_ && rail_->isAncestorOf(QApplication::focusWidget())))
        if (QWidget* first = layers::firstTabStop(navigators_[size_t(d)])) first->setFocus(Qt::ShortcutFocusReason);
    });
  add(QKeySequence::Find, [this] { focusSearch(); });
  add(QKeySequence(Qt::Key_F11), [] { WindowControl::setFullScreen(!WindowControl::isFullScreen()); });
}

void AppShell::focusSearch() {
  closePlayerOverlay();
  if (tabIndex_ != ShellTab::Search) onTabSelected(ShellTab::Search);
  Navigator* nav = navigator(ShellTab::Search);
  nav->popToRoot();
  if (QWidget* root = nav->rootPage()) root->setFocus(Qt::ShortcutFocusReason);
}

void AppShell::keyPressEvent(QKeyEvent* e) {
  if (!shellKey(e)) QWidget::keyPressEvent(e);
}

bool AppShell::shellKey(QKeyEvent* e) {
  const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
  PlayerController* c = controller_;
  switch (e->key()) {
    case Qt::Key_Escape:
      // A layer over the player (the visualizer's full screen) is the one Escape closes.
      if (layerAboveShell()) return false;
      break;
    case Qt::Key_Back:
      break;
    case Qt::Key_Left:
      if (mods != Qt::AltModifier) return false;
      break;
    case Qt::Key_Space:
      if (mods || inTextField(QApplication::focusWidget())) return false;
      // A control that paints itself and left Space unanswered is still pressed by it;
      // only where no control takes it does Space play and pause.
      if (!keyboardaccess::pressFocused() && c && hasFile())
        transport::playPause(queue_, c, kKeyboard);
      e->accept();
      return true;
    default:
      return false;
  }
  // The back action: the full player closes first; otherwise the tab goes back one page.
  if (playerMounted_)
    closePlayerOverlay();
  else
    navigators_[size_t(tabIndex_)]->back();
  e->accept();
  return true;
}

bool AppShell::mediaOrStrayKey(QObject* receiver, QKeyEvent* e) {
  auto* w = static_cast<QWidget*>(receiver);
  QWidget* focus = QApplication::focusWidget();
  // Once per key: the event reaches the parents of a control that ignored it too.
  if (w->window() != window() || (focus ? w != focus : !w->isWindow())) return false;
  PlayerController* c = controller_;
  switch (e->key()) {
    case Qt::Key_MediaTogglePlayPause:
    case Qt::Key_MediaPlay:
    case Qt::Key_MediaPause:
      if (c && hasFile() && (e->key() == Qt::Key_MediaTogglePlayPause ||
                             (e->key() == Qt::Key_MediaPlay) != c->isPlaying()))
        transport::playPause(queue_, c, kKeyboard);
      return true;
    case Qt::Key_MediaNext:
      if (c) transport::next(queue_, c, kKeyboard);
      return true;
    case Qt::Key_MediaPrevious:
      if (c) transport::previous(queue_, c, kKeyboard);
      return true;
    case Qt::Key_Slash:
      // Taken before a list can search its rows for it; not while the mini window stands in
      // for the shell, whose search field is hidden.
      if (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier) ||
          inTextField(focus) || layerAboveShell() || !isVisible())
        break;
      focusSearch();
      return true;
    default:
      break;
  }
  if (focus || layers::topmost(this) || !isVisible()) return false;
  return shellKey(e);
}
