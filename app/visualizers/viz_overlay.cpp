/*
 * Turns taps, pointer movement and keyboard focus into one shown flag, and maps keys to actions
 * without keeping state. Activity is only a timestamp, which the single-shot timer checks when it
 * fires, then waits again or hides.
 */
#include "visualizers/viz_overlay.h"

#include <QDateTime>

VizOverlayState::VizOverlayState(QObject* parent, Clock clock, int hideMs)
    : QObject(parent), clock_(std::move(clock)), hideMs_(hideMs) {
  if (!clock_) clock_ = [] { return QDateTime::currentMSecsSinceEpoch(); };
  hideTimer_.setSingleShot(true);
  connect(&hideTimer_, &QTimer::timeout, this, &VizOverlayState::hideTimerFired);
}

void VizOverlayState::show() {
  lastActivity_ = clock_();
  hideTimer_.start(hideMs_);
  setShown(true);
}

void VizOverlayState::poke() {
  if (hideTimer_.isActive()) lastActivity_ = clock_();
}

void VizOverlayState::dismiss() {
  if (held_) return;
  hideTimer_.stop();
  setShown(false);
}

void VizOverlayState::setHeld(bool held) {
  if (held_ == held) return;
  held_ = held;
  // Letting go restarts the full wait, because a timeout during the hold left the timer stopped.
  if (held || shown_) show();
}

void VizOverlayState::hideTimerFired() {
  if (held_) return;  // letting go re-arms it
  const qint64 since = clock_() - lastActivity_;
  if (since < hideMs_) {
    // With hideMs_ at 3000, a move 1000 ms after show() gives since = 2000 here, so 1000 ms
    // remain.
    hideTimer_.start(int(hideMs_ - since));
    return;
  }
  hideTimer_.stop();
  setShown(false);
}

void VizOverlayState::setShown(bool shown) {
  if (shown_ == shown) return;
  // Stored before the signal, so slots that read shown() see the new value.
  shown_ = shown;
  emit shownChanged(shown);
}

VizKeyAction vizKeyAction(int key, const QString& text, bool ctrlOrMeta, bool alt, bool editing,
                          bool projectmShown) {
  if (ctrlOrMeta || alt || editing) return VizKeyAction::none;
  const QString t = text.toLower();
  if (key == Qt::Key_F1 || t == QLatin1String("i")) return VizKeyAction::showOverlay;
  // The letters below need projectM on show; otherwise handleKey gets none and lets the key pass.
  if (!projectmShown) return VizKeyAction::none;
  if (t == QLatin1String("n")) return VizKeyAction::nextPreset;
  if (t == QLatin1String("p")) return VizKeyAction::prevPreset;
  if (t == QLatin1String("h")) return VizKeyAction::toggleLock;
  if (t == QLatin1String("s")) return VizKeyAction::toggleOrder;
  if (t == QLatin1String("l")) return VizKeyAction::pickPreset;
  return VizKeyAction::none;
}
