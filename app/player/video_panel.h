#pragma once
// The video panel: one of a song's or production's hosted videos inside the application,
// with an overlay (close, title, previous/next video, full screen, open externally) that
// hides 3 s after the last touch, and a cover when the video cannot play. The web view
// comes from the video module (libquaven_video.so, the only code that links the web
// engine), loaded on first use; where the engine cannot run here (no display, a sandbox
// refused to a root user, the module missing) the panel shows the cover and says so, and
// playback goes on. VideoScreen shows the panel over the whole window.
// GUI thread.

#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>

#include "catalogue/song_context.h"

class PlayerController;
class QGraphicsOpacityEffect;
class QLabel;
class QToolButton;
class VideoEmbedState;

namespace videoview {
// Why the web view cannot run in this process, or none when it may.
std::optional<QString> unavailableReason();
// The web view of one embed (its page, bridge and navigation filter), or null.
QWidget* create(VideoEmbedState* state, QWidget* parent);
}  // namespace videoview

class VideoPlayerPanel : public QWidget {
  Q_OBJECT
public:
  struct Options {
    QList<SongVideo> videos;  // at least one
    int initialIndex = 0;
    std::function<void()> onClose;
    std::function<void(int index)> onToggleFullScreen;  // none: no full-screen button
    bool fullScreen = false;
    bool compact = false;
    std::optional<QString> productionId, songId;
  };
  explicit VideoPlayerPanel(Options options, QWidget* parent = nullptr);
  ~VideoPlayerPanel() override;

  int index() const { return index_; }
  VideoEmbedState* embed() const { return embed_; }
  bool chromeVisible() const { return chromeVisible_; }
  bool coverShown() const;
  bool fullScreen() const { return o_.fullScreen; }
  bool compact() const { return o_.compact; }
  // The panel's form as its host changes it: full screen (the button then leaves it) and
  // compact overlay metrics.
  void setForm(bool fullScreen, bool compact);

protected:
  void resizeEvent(QResizeEvent*) override;
  void clipCorners();
  bool eventFilter(QObject* watched, QEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;

private:
  void setEmbed(VideoEmbedState* state);
  void go(int delta);
  void showChrome();
  void scheduleHide();
  void onFailure();
  void buildOverlay();
  void applyForm();
  void refreshOverlay();
  void place();

  Options o_;
  int index_ = 0;
  VideoEmbedState* embed_ = nullptr;
  QWidget* view_ = nullptr;
  QWidget* strip_ = nullptr;
  QWidget* cover_ = nullptr;
  QWidget* overlay_ = nullptr;
  QGraphicsOpacityEffect* overlayFade_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* counter_ = nullptr;
  QToolButton* prev_ = nullptr;
  QToolButton* next_ = nullptr;
  QToolButton* full_ = nullptr;
  bool chromeVisible_ = true;
  QTimer hideTimer_;
};

class VideoScreen : public QWidget {
  Q_OBJECT
public:
  // Pauses the player when it plays, then covers context's window with the panel; nothing
  // for an empty list.
  static void open(QWidget* context, PlayerController* controller, QList<SongVideo> videos,
                   std::optional<QString> productionId, std::optional<QString> songId);

protected:
  bool eventFilter(QObject* watched, QEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

private:
  VideoScreen(QWidget* window, VideoPlayerPanel::Options options);
  VideoPlayerPanel* panel_;
};
