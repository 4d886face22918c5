#pragma once
// PlayerScreen: the full now-playing screen inside the shell's player overlay. From top to
// bottom: a drag pill, the visual area (the artwork panel, the visualizer, or a video
// panel; the queue panel flies in over it), the title, album and artist lines with the
// track buttons, the seek bar with its times, the transport row and the action bar. It
// follows the player controller and the queue controller; the 250 ms tick repaints only the
// position widgets. Pulling the content down closes the overlay (Escape does too, in the
// shell, once the queue is closed); a horizontal fling on the visual area skips (Ctrl+Left
// and Ctrl+Right from the keyboard). While the visualizer shows, the screen holds the
// display wake lock when the keep-awake setting is on.
//
// The pieces that other folders build come from its PlayerScreenServices; without them
// their buttons are hidden and the artwork stays. Its links lead through the context's
// router; the shell hands its overlay animation (Overlay). Built by the shell each time the
// overlay mounts, owned by it; the context's objects and the services outlive it. UI thread.

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class ArtworkPanel;
class PlayerArtTint;
class PlayerBackdrop;
class PlayerController;
class PlayerScreenServices;
class Router;
struct AlbumRef;
struct AppContext;
class PlayerSeekBar;
class QueueController;
class QueueFlight;
class QueuePanel;
class QVBoxLayout;
class TrackInfoBlock;
class TransportRow;
class ActionBar;

class PlayerScreen : public QWidget {
  Q_OBJECT
public:
  // The shell's overlay animation: 1 fully open, 0 closed; close() starts closing it.
  struct Overlay {
    std::function<double()> value;
    std::function<void(double)> setValue;
    std::function<void()> flingOpen;
    std::function<void()> close;
  };

  // The context's player and queue are required; its router leads the links (without one,
  // or for a route it cannot take, they are plain text).
  PlayerScreen(const AppContext& context, PlayerScreenServices* services, Overlay overlay,
               QWidget* parent = nullptr);
  ~PlayerScreen() override;

  PlayerController* controller() const;
  QueueController* queue() const;
  PlayerScreenServices* services() const { return services_; }
  Router* router() const { return router_; }

  // ---- the visual area ----
  bool visualizerShown() const { return showVisualizer_; }
  void toggleVisualizer();
  // The visualizer's close request: full screen first, then the visualizer.
  void closeVisualizer();
  // Re-evaluates what the visual area shows (the services' answer changed).
  void refreshVisual();
  // Full screen: only the visual area, on black, without the content width cap.
  void setFullScreen(bool on);
  bool fullScreen() const { return fullScreen_; }
  // The video panel (the services'): shown, and in full screen.
  void setVideoShown(bool shown);
  bool videoShown() const { return showVideo_; }
  void setVideoFullScreen(bool on);
  bool videoFullScreen() const { return videoFullScreen_; }
  QWidget* visualArea() const;

  // ---- the queue over the visual area ----
  bool queueOpen() const { return queueOpen_; }
  void toggleQueue();
  QueuePanel* queuePanel() const;

  // Closes the overlay (the video first), as the screen's navigation does before it leads
  // elsewhere.
  void dismiss();
  // The overlay started closing (the shell tells): the video panel goes.
  void overlayClosing();

  // The display wake lock is held by this screen.
  bool wakeLockHeld() const { return wakeLockHeld_; }

signals:
  void visualChanged();
  void fullScreenChanged(bool on);
  void queueOpenChanged(bool open);

protected:
  void resizeEvent(QResizeEvent*) override;
  void keyPressEvent(QKeyEvent*) override;
  bool eventFilter(QObject* o, QEvent* e) override;
  void mousePressEvent(QMouseEvent*) override;

private:
  class Impl;
  friend class Impl;
  // Ctrl+Left / Ctrl+Right: previous / next track, from any focused child too.
  bool modifierShortcut(QKeyEvent* e);
  void onControllerChanged();
  void onSettingsChanged();
  // The tint or the application's scheme changed: every colour taken from them is taken again.
  void retint();
  void syncWakelock();
  void relayout();
  void rebuildVisual();
  void onTrackChanged();

  // Guarded: at exit the player may go first, and the screen must still go without it.
  QPointer<PlayerController> controller_;
  QPointer<QueueController> queue_;
  Router* router_;
  PlayerScreenServices* services_;
  Overlay overlay_;
  Impl* d_;

  bool showVisualizer_ = false;
  bool showVideo_ = false;
  bool videoFullScreen_ = false;
  bool queueOpen_ = false;
  bool fullScreen_ = false;
  bool wakeLockHeld_ = false;
  QString trackKey_;
};

// The album page of the controller's track, as the player's album links open it.
AlbumRef playingAlbumPage(const PlayerController& controller);
