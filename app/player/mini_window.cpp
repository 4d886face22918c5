/*
 * Switches the top-level window between its normal frame and the small player, and keeps the
 * always-on-top setting, the window and the host menu in step. enter and exit are coroutines
 * guarded by busy_ and active_; enter records the frame to restore before it touches the size, and
 * exit puts it back. Minimum sizes are lowered before a resize and raised after it, since a
 * minimum would otherwise hold the window open. Settings changes arrive in syncAlwaysOnTop, which
 * updates the menu and the window. Failures are caught and logged, and changed tells the widgets
 * to follow.
 */
#include "player/mini_window.h"

#include <QMainWindow>
#include <QScreen>

#include <QCoro/QCoroSignal>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <chrono>

#include "platform/app_log.h"
#include "platform/method_channel.h"
#include "platform/window_control.h"
#include "persistence/user_settings.h"

namespace {

void logMini(const QString& what, const std::exception& e) {
  logLine(logPlayer(), QStringLiteral("[mini-window] ") + what + QString::fromUtf8(e.what()));
}

// Thrown in place of returning null, so a missing window ends in the same catch blocks as other
// failures.
struct WindowGone : std::runtime_error {
  WindowGone() : std::runtime_error("no window") {}
};

QWidget* theWindow() {
  QWidget* w = WindowControl::window();
  if (!w) throw WindowGone();
  return w;
}

// Waits until the window's state satisfies want, or the cap passes (a window manager that
// never answers, or none at all).
QCoro::Task<void> awaitState(QWidget* w, std::function<bool(Qt::WindowStates)> want) {
  // The window may be deleted while the coroutine is suspended; the pointer then turns null and
  // ends the loop.
  QPointer<QWidget> alive(w);
  QTimer cap;
  cap.setSingleShot(true);
  cap.start(MiniWindow::kStateWaitCapMs);
  // The state is tested again after each signal, since the change reported may not be the one
  // wanted. Each wait gets only what is left of the cap: after 300 ms of the 900, that is 600.
  while (alive && !want(alive->windowState()) && cap.isActive()) {
    QWindow* handle = alive->windowHandle();
    if (!handle) break;
    const int left = std::max(1, cap.remainingTime());
    co_await qCoro(handle, &QWindow::windowStateChanged, std::chrono::milliseconds(left));
  }
}

}  // namespace

MiniWindow::MiniWindow() = default;
MiniWindow::~MiniWindow() = default;

// Each side is raised on its own: a stored 300 x 100 becomes 300 x 180 for the visualizer and 440
// x 132 for compact.
QSize MiniWindow::sizeFor(bool viz, std::optional<QSizeF> stored) {
  const QSize minimum = viz ? kVizMinimum : kCompactMinimum;
  if (!stored) return viz ? kVizDefault : kCompactDefault;
  return QSize(std::max(minimum.width(), int(std::lround(stored->width()))),
               std::max(minimum.height(), int(std::lround(stored->height()))));
}

bool MiniWindow::vizMode() const {
  const UserSettings* s = UserSettings::instance();
  return s && s->miniWindowVizMode();
}

void MiniWindow::init(MethodChannelRegistry* registry) {
  try {
    WindowControl::setMinimumSize(kNormalMinimum);
    // Called for its exception: without a window, set-up stops before the unit is marked
    // available.
    theWindow();
    // Must be set before the calls below, because syncAlwaysOnTop and pushMenu do nothing for an
    // unavailable unit.
    available_ = true;
    if (UserSettings* s = UserSettings::instance())
      settingsConn_ = connect(s, &UserSettings::changed, this, &MiniWindow::syncAlwaysOnTop);
    syncAlwaysOnTop();
    menu_ =
        std::make_unique<MethodChannel>(QStringLiteral("quaven/window_menu"), ChannelEnd::App,
                                        registry ? registry : &MethodChannelRegistry::instance());
    menu_->setMethodCallHandler(
        [this](const QString& method, const QVariant&, const MethodResult& result) {
          // The menu asks for the opposite of the setting, not of the window's state.
          if (method == QLatin1String("toggleAlwaysOnTop")) {
            const UserSettings* s = UserSettings::instance();
            setAlwaysOnTop(!(s && s->windowAlwaysOnTop()));
          }
          result.success();
        });
    pushMenu();
  } catch (const std::exception& e) {
    available_ = false;
    logMini(QStringLiteral("init: "), e);
  }
}

// Only stores the setting. The window and the menu follow through the settings' changed signal,
// connected in init.
bool MiniWindow::setAlwaysOnTop(bool on) {
  if (UserSettings* s = UserSettings::instance()) s->setWindowAlwaysOnTop(on);
  return on;
}

void MiniWindow::syncAlwaysOnTop() {
  const UserSettings* s = UserSettings::instance();
  const bool on = s && s->windowAlwaysOnTop();
  // Comes before the early return: the menu keeps its own record of what it was sent, apart from
  // appliedOnTop_.
  pushMenu();
  if (!available_ || on == appliedOnTop_) return;
  appliedOnTop_ = on;
  try {
    theWindow();
    WindowControl::setAlwaysOnTop(on);
  } catch (const std::exception& e) {
    logMini(QStringLiteral("alwaysOnTop: "), e);
  }
}

void MiniWindow::setMenuTitle(const QString& title) {
  if (menuTitle_ == title) return;
  menuTitle_ = title;
  pushMenu();
}

void MiniWindow::setMenuTexts(const QVariantMap& texts) {
  if (menuTexts_ == texts) return;
  menuTexts_ = texts;
  pushMenu();
}

// Sends only what differs from the last push. pushedChecked_ starts empty, so the first tick state
// goes out even when it is false.
void MiniWindow::pushMenu() {
  if (!available_ || !menu_) return;
  if (!menuTexts_.isEmpty() && pushedTexts_ != menuTexts_) {
    pushedTexts_ = menuTexts_;
    menu_->invokeMethod(QStringLiteral("setMenuTexts"), menuTexts_, [](const MethodCallResult& r) {
      if (r.isError())
        logLine(logPlayer(), QStringLiteral("[mini-window] menu: ") + r.errorMessage());
    });
  }
  const UserSettings* s = UserSettings::instance();
  const bool checked = s && s->windowAlwaysOnTop();
  if (pushedChecked_ == checked && pushedTitle_ == menuTitle_) return;
  pushedChecked_ = checked;
  pushedTitle_ = menuTitle_;
  QVariantMap args{{QStringLiteral("checked"), checked}};
  if (menuTitle_) args.insert(QStringLiteral("title"), *menuTitle_);
  menu_->invokeMethod(QStringLiteral("setAlwaysOnTop"), args, [](const MethodCallResult& r) {
    if (r.isError())
      logLine(logPlayer(), QStringLiteral("[mini-window] menu: ") + r.errorMessage());
  });
}

void MiniWindow::setTitleBarHidden(QWidget* w, bool hidden) {
  try {
    if (w->windowFlags().testFlag(Qt::FramelessWindowHint) == hidden) return;
    // Changing a window flag hides the widget and makes its native window anew, so geometry,
    // visibility and activity are read first and put back after.
    const QRect frame = w->geometry();
    const bool visible = w->isVisible();
    const bool active = w->isActiveWindow();
    w->setWindowFlag(Qt::FramelessWindowHint, hidden);
    // The window's menu goes with its title bar (a desktop menu bar would stay in the small
    // window).
    if (auto* main = qobject_cast<QMainWindow*>(w))
      if (QWidget* menu = main->menuWidget()) menu->setVisible(!hidden);
    w->setGeometry(frame);
    if (visible) WindowControl::showRebuilt(w, active);
  } catch (const std::exception& e) {
    logMini(QStringLiteral("étape ignorée: "), e);
  }
}

// With an origin the window moves there; without one it keeps its top-left corner as far as the
// screen allows.
void MiniWindow::applyModeSize(std::optional<QPoint> origin) {
  QWidget* w = theWindow();
  const bool viz = vizMode();
  const UserSettings* s = UserSettings::instance();
  const QSize size = sizeFor(viz, s ? s->miniWindowSize(viz) : std::nullopt);
  w->setMinimumSize(kShrinkMinimum);
  if (origin) {
    w->setGeometry(QRect(*origin, size));
  } else {
    // The size changes in place, but a window grown past the screen's edge (compact at the
    // top-right corner, then the larger visualizer) would hide the area's close button:
    // it moves back just enough to stay on the screen.
    QRect frame(w->geometry().topLeft(), size);
    if (const QScreen* screen = w->screen()) {
      const QRect area = screen->availableGeometry();
      if (frame.right() > area.right()) frame.moveRight(area.right());
      if (frame.bottom() > area.bottom()) frame.moveBottom(area.bottom());
      // Left and top are corrected last, so on a screen smaller than the window it is the top-left
      // corner that stays in view.
      if (frame.left() < area.left()) frame.moveLeft(area.left());
      if (frame.top() < area.top()) frame.moveTop(area.top());
    }
    w->setGeometry(frame);
  }
  w->setMinimumSize(viz ? kVizMinimum : kCompactMinimum);
}

// Leaves full screen, then the maximised state, and only then records the frame and shrinks.
// Ignored when unavailable, already active or busy.
QCoro::Task<void> MiniWindow::enter(QSize size) {
  if (!available_ || active_ || busy_) co_return;
  busy_ = true;
  // The quit may take the unit while a wait below is pending: it ends where it resumes.
  const QPointer<MiniWindow> alive(this);
  try {
    QWidget* w = theWindow();
    if (w->isFullScreen()) {
      WindowControl::setFullScreen(false);
      QCoro::Task<void> left =
          awaitState(w, [](Qt::WindowStates s) { return !s.testFlag(Qt::WindowFullScreen); });
      co_await std::move(left);
      if (!alive) co_return;
      // Fetched again, because the window may have gone or been replaced during the wait.
      w = theWindow();
    }
    // Read after leaving full screen, since the window may come back maximised from there.
    wasMaximized_ = w->isMaximized();
    if (wasMaximized_) {
      w->showNormal();
      QCoro::Task<void> normal =
          awaitState(w, [](Qt::WindowStates s) { return !s.testFlag(Qt::WindowMaximized); });
      co_await std::move(normal);
      if (!alive) co_return;
      w = theWindow();
    }
    const QRect frame = w->geometry();
    restoreBounds_ = frame;
    // The size passed in was measured on the maximised window; the content is kept at the size of
    // the frame that will be restored.
    layoutSize_ = wasMaximized_ ? frame.size() : size;
    // The state is announced before the window shrinks, so the host pins the normal content at
    // layoutSize_ first and it is not laid out in the tiny frame.
    active_ = true;
    vizHeld_ = true;
    emit changed();
    setTitleBarHidden(w, true);
    const bool viz = vizMode();
    const UserSettings* s = UserSettings::instance();
    const QSize mode = sizeFor(viz, s ? s->miniWindowSize(viz) : std::nullopt);
    // Lines up the right edges. QRect::right() is one less than left plus width: a frame at x 100,
    // 1000 wide, gives 1099 + 1 - 440 = 660. A place remembered from the last exit comes first.
    const QPoint origin =
        miniOrigin_.value_or(QPoint(frame.right() + 1 - mode.width(), frame.top()));
    applyModeSize(origin);
  } catch (const std::exception& e) {
    logMini(QStringLiteral("enter: "), e);
  }
  busy_ = false;
  emit changed();
}

QCoro::Task<void> MiniWindow::exit() {
  if (!available_ || !active_ || busy_) co_return;
  busy_ = true;
  try {
    QWidget* w = theWindow();
    // Remembering the small window's place and size is optional: a failure here must not stop the
    // restoring below.
    try {
      const QRect mini = w->geometry();
      miniOrigin_ = mini.topLeft();
      if (UserSettings* s = UserSettings::instance())
        s->setMiniWindowSize(vizMode(), mini.width(), mini.height());
    } catch (const std::exception&) {
    }
    setTitleBarHidden(w, false);
    if (restoreBounds_) {
      w->setMinimumSize(kShrinkMinimum);
      w->setGeometry(*restoreBounds_);
    }
    w->setMinimumSize(kNormalMinimum);
    // Maximised after the normal frame is set, so un-maximising later returns to that frame.
    if (wasMaximized_) w->showMaximized();
  } catch (const std::exception& e) {
    logMini(QStringLiteral("exit: "), e);
  }
  active_ = false;
  layoutSize_.reset();
  busy_ = false;
  emit changed();
  // The full player takes its visualizer back once the normal layout has had a frame.
  QTimer::singleShot(16, this, [this] {
    // Entering again within this frame keeps the visualizer held.
    if (active_) return;
    vizHeld_ = false;
    emit changed();
  });
  co_return;
}

QCoro::Task<void> MiniWindow::toggle(QSize size) {
  if (active_)
    co_await exit();
  else
    co_await enter(size);
}

void MiniWindow::setVizMode(bool on) {
  UserSettings* s = UserSettings::instance();
  if (!s || s->miniWindowVizMode() == on) return;
  try {
    if (active_) {
      const QRect now = theWindow()->geometry();
      // The size on screen belongs to the mode being left, hence !on. It is stored before the
      // switch, as applyModeSize then reads the new mode from the settings.
      s->setMiniWindowSize(!on, now.width(), now.height());
    }
    s->setMiniWindowVizMode(on);
    emit changed();
    if (active_) applyModeSize(std::nullopt);
  } catch (const std::exception& e) {
    logMini(QStringLiteral("mode: "), e);
  }
}
