#pragma once
// FullscreenVizMode: the player screen's full-screen state. The visualizer may fill the
// window; when the window is not already in the system's full screen this asks the host to
// put it there ("toggleFullScreen" on "quaven/window") and, on leaving, takes it out again
// only when it put it there itself. The host's "onFullScreenChanged" false ends the
// visualizer's full screen too. The video panel's own full screen shares the active state
// (layout, black backdrop, pointer hiding) but never touches the window. While full screen
// is active the pointer hides 3 s after it last moved. Going away while the window is in
// the full screen this put it in asks the host to leave it.
// One per player screen, from its creation to its disposal; UI thread. No widgets.

#include <QObject>
#include <QTimer>

class MethodChannel;
class MethodChannelRegistry;

class FullscreenVizMode : public QObject {
  Q_OBJECT
public:
  static constexpr int kCursorHideMs = 3000;

  explicit FullscreenVizMode(MethodChannelRegistry* registry = nullptr, QObject* parent = nullptr);
  ~FullscreenVizMode() override;

  bool osFullScreen() const { return osFullScreen_; }
  bool vizFullScreen() const { return vizFullScreen_; }
  bool enteredOsFullScreen() const { return enteredOsFullScreen_; }
  bool cursorHidden() const { return cursorHidden_; }
  // (visualizer full screen and the visualizer shown) or (video full screen and the video
  // shown).
  bool active() const;

  // The window's state when the screen is made: a full screen the user chose before any
  // report could reach this mode counts as reported, so it is neither entered nor left here.
  void startFrom(bool osFullScreen) { osFullScreen_ = osFullScreen; }

  // What the screen shows; each change re-arms the pointer timer.
  void setVisualizerShown(bool shown);
  void setVideo(bool shown, bool fullScreen);

  // The visualizer area's full-screen button.
  void toggleVizFullscreen();
  // Closing the visualizer leaves its full screen first.
  void leaveVizFullscreen();
  // Any pointer movement, and every change of what is shown: shows the pointer and re-arms
  // the timer.
  void pokeCursor();

signals:
  void changed();
  void cursorHiddenChanged(bool hidden);

private:
  void onHostMessage(const QString& method, const QVariant& args);
  void sendToggle();
  void setCursorHidden(bool hidden);

  MethodChannel* channel_;
  QTimer cursorTimer_;
  bool osFullScreen_ = false;
  bool vizFullScreen_ = false;
  bool enteredOsFullScreen_ = false;
  bool visualizerShown_ = false;
  bool videoShown_ = false;
  bool videoFullScreen_ = false;
  bool cursorHidden_ = false;
};
