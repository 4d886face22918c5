#pragma once
// PlayerScreen: the full now-playing screen inside the shell's player overlay. From top to
// bottom: a drag pill, the visual area (the artwork panel, the visualizer, or a video
// panel; the queue panel flies in over it), the title, album and artist lines with the
// track buttons, the seek bar with its times, the transport row and the action bar. It
// follows the player controller and the queue controller; the 250 ms tick repaints only the
// position widgets. Pulling the content down closes the overlay (Escape does too, in the
// shell); a horizontal fling on the visual area skips (Ctrl+Left and Ctrl+Right from the
// keyboard). While the visualizer shows, the screen holds the display wake lock when the
// keep-awake setting is on.
//
// The pieces that other modules build plug in through PlayerScreenHooks (process-wide
// slots filled at start-up); an absent slot hides its button or keeps the artwork. The
// shell hands the navigation actions (Nav) and its overlay animation (Overlay). Built by
// the shell each time the overlay mounts, owned by it; UI thread.

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <functional>
#include <optional>

#include "catalogue/catalogue_records.h"

class ArtworkPanel;
class PlayerArtTint;
class PlayerBackdrop;
class PlayerController;
class PlayerScreen;
class PlayerSeekBar;
class QueueController;
class QueueFlight;
class QueuePanel;
class QVBoxLayout;
class TrackInfoBlock;
class TransportRow;
class ActionBar;

// Extension points of the player screen, filled once at start-up by the modules that own
// the pieces (never cleared). Each takes the screen asking.
struct PlayerScreenHooks {
  // The visualizer shown in the visual area while the visualizer is on; absent: the
  // artwork stays. The widget is owned by the screen from then on.
  static inline std::function<QWidget*(PlayerScreen*)> visualizer;
  // Whether another surface (the mini window) holds the visualizer now; the screen then
  // shows the artwork. Call PlayerScreen::refreshVisual when the answer changes.
  static inline std::function<bool()> visualizerHeldElsewhere;
  // The track information sheet, and whether the current track has anything to show in it.
  static inline std::function<void(PlayerScreen*)> openTrackInfo;
  static inline std::function<bool(PlayerScreen*)> trackInfoAvailable;
  // The favourite star: removes a favourite, or first makes the track addable to the
  // library (a file outside it is imported, asking the user) and then marks it.
  static inline std::function<void(PlayerScreen*)> toggleFavourite;
  // Which of a local track's artist names the catalogue knows (they become links); absent:
  // none do.
  static inline std::function<QCoro::Task<QSet<QString>>(QStringList names)> catalogueArtists;
  // The track options sheet (the "more" button of the track buttons).
  static inline std::function<void(PlayerScreen*)> openTrackOptions;
  // The voices sheet of the action bar.
  static inline std::function<void(PlayerScreen*)> openVoices;
  // The mini-window button of the action bar (absent or null: no button).
  static inline std::function<QWidget*(QWidget* parent)> miniWindowButton;
  // The video panel: whether the current track has videos, and the panel itself (owned by
  // the screen from then on) shown while the video is on.
  static inline std::function<bool(PlayerScreen*)> hasVideo;
  static inline std::function<QWidget*(PlayerScreen*)> videoPanel;
  // The visualizer's full-screen mode, entered from the visualizer.
  static inline std::function<void(PlayerScreen*)> enterFullScreen;
  // The library toggle of the track buttons for a library reference (absent: none).
  static inline std::function<QWidget*(QWidget* parent, const QString& refId)> libraryToggle;
  // The podium button of a placed track: its tooltip, and opening the podium's page (the
  // screen has been dismissed first). Absent: no podium button.
  static inline std::function<QString(const CompoPodium&)> podiumLabel;
  static inline std::function<void(PlayerScreen*, const CompoPodium&)> openPodium;
  // The download banner laid over the visual area while a catalogue download runs, built
  // as a child of parent (it shows and hides itself). Absent: no banner.
  static inline std::function<QWidget*(QWidget* parent)> downloadBanner;
  // Whether a local album of that name exists; the album line of a track without album id
  // is a link only then. Absent: the local database is asked.
  static inline std::function<QCoro::Task<bool>(QString album)> hasLocalAlbum;
};

class PlayerScreen : public QWidget {
  Q_OBJECT
public:
  // Where the screen's links lead (each may be absent; its link is then plain text).
  struct Nav {
    std::function<void(const QString& album, const QString& albumId, const QString& artworkUrl,
                       const QString& collection, const QString& platform)>
        openAlbum;
    std::function<void(const QString& name, const QString& artistId)> openArtist;
    std::function<void(const QString& tag)> tagSearch;
    std::function<void()> openSubsongs;
    std::function<std::optional<QString>()> containerName;
    std::function<void()> redownload;
    std::function<void()> openSettings;
    std::function<void(const QString& engine)> openEngineSettings;
    std::function<void()> close;
    // The queue panel's "add to a playlist" (absent: no such button).
    std::function<void(QWidget* context)> addQueueToPlaylist;
  };
  // The shell's overlay animation: 1 fully open, 0 closed.
  struct Overlay {
    std::function<double()> value;
    std::function<void(double)> setValue;
    std::function<void()> flingOpen;
  };

  PlayerScreen(PlayerController* controller, QueueController* queue, Nav nav, Overlay overlay,
               QWidget* parent = nullptr);
  ~PlayerScreen() override;

  PlayerController* controller() const;
  QueueController* queue() const;
  const Nav& nav() const { return nav_; }

  // ---- the visual area ----
  bool visualizerShown() const { return showVisualizer_; }
  void toggleVisualizer();
  // The visualizer's close request: full screen first, then the visualizer.
  void closeVisualizer();
  // Re-evaluates what the visual area shows (a hook's answer changed).
  void refreshVisual();
  // Full screen: only the visual area, on black, without the content width cap.
  void setFullScreen(bool on);
  bool fullScreen() const { return fullScreen_; }
  // The video panel (its hook's): shown, and in full screen.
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
  void syncWakelock();
  void relayout();
  void rebuildVisual();
  void onTrackChanged();

  // Guarded: at exit the player may go first, and the screen must still go without it.
  QPointer<PlayerController> controller_;
  QPointer<QueueController> queue_;
  Nav nav_;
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
