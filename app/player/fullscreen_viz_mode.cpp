/*
 * Tracks which panel fills the player screen and keeps the window's full screen in step through
 * messages to the host. A request to the host does not change osFullScreen_; only startFrom and
 * the host's report do, and the report can also end the visualizer's mode. The setters and the
 * toggle emit changed() and then restart the pointer timer.
 */
#include "player/fullscreen_viz_mode.h"

#include "platform/method_channel.h"

FullscreenVizMode::FullscreenVizMode(MethodChannelRegistry* registry, QObject* parent)
    : QObject(parent),
      channel_(new MethodChannel(QStringLiteral("quaven/window"), ChannelEnd::App,
                                 registry ? registry : &MethodChannelRegistry::instance())) {
  cursorTimer_.setSingleShot(true);
  cursorTimer_.setInterval(kCursorHideMs);
  connect(&cursorTimer_, &QTimer::timeout, this, [this] {
    // Checked again on firing, since a host report can end full screen without stopping the timer.
    if (active()) setCursorHidden(true);
  });
  channel_->setMethodCallHandler(
      [this](const QString& method, const QVariant& args, const MethodResult& result) {
        onHostMessage(method, args);
        result.success();
      });
}

FullscreenVizMode::~FullscreenVizMode() {
  // Messages after disposal reach no one.
  channel_->setMethodCallHandler({});
  // A screen that goes however it goes takes the window out of the full screen it put it in.
  if (vizFullScreen_ && enteredOsFullScreen_ && osFullScreen_) sendToggle();
  delete channel_;
}

bool FullscreenVizMode::active() const {
  return (vizFullScreen_ && visualizerShown_) || (videoFullScreen_ && videoShown_);
}

void FullscreenVizMode::onHostMessage(const QString& method, const QVariant& args) {
  if (method != QLatin1String("onFullScreenChanged")) return;
  // Only the boolean true counts: 1 or "true" do not.
  const bool full = args.typeId() == QMetaType::Bool && args.toBool();
  osFullScreen_ = full;
  if (!full) {
    // With the mode ended here, the next press of the button enters full screen again instead of
    // leaving it.
    vizFullScreen_ = false;
    enteredOsFullScreen_ = false;
  }
  emit changed();
}

void FullscreenVizMode::sendToggle() {
  // Not awaited; a host that does not answer leaves osFullScreen as it was.
  channel_->invokeMethod(QStringLiteral("toggleFullScreen"));
}

void FullscreenVizMode::toggleVizFullscreen() {
  if (!vizFullScreen_) {
    vizFullScreen_ = true;
    if (!osFullScreen_) {
      enteredOsFullScreen_ = true;
      sendToggle();
    }
  } else {
    vizFullScreen_ = false;
    // Sent only when the host has reported full screen: the message is a toggle, so a window
    // outside full screen would be put into it.
    if (enteredOsFullScreen_ && osFullScreen_) sendToggle();
    enteredOsFullScreen_ = false;
  }
  emit changed();
  pokeCursor();
}

void FullscreenVizMode::leaveVizFullscreen() {
  if (vizFullScreen_) toggleVizFullscreen();
}

void FullscreenVizMode::setVisualizerShown(bool shown) {
  if (visualizerShown_ == shown) return;
  visualizerShown_ = shown;
  emit changed();
  pokeCursor();
}

void FullscreenVizMode::setVideo(bool shown, bool fullScreen) {
  if (videoShown_ == shown && videoFullScreen_ == fullScreen) return;
  videoShown_ = shown;
  videoFullScreen_ = fullScreen;
  emit changed();
  pokeCursor();
}

void FullscreenVizMode::pokeCursor() {
  setCursorHidden(false);
  cursorTimer_.stop();
  // Outside full screen the timer stays stopped and the pointer visible.
  if (active()) cursorTimer_.start();
}

void FullscreenVizMode::setCursorHidden(bool hidden) {
  if (cursorHidden_ == hidden) return;
  cursorHidden_ = hidden;
  emit cursorHiddenChanged(hidden);
}
