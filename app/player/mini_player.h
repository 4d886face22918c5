#pragma once
// MiniPlayer: the bar at the bottom of the shell while a track is current: artwork, title
// and album with the queue position, previous, play/pause and next (the wide bar adds
// shuffle, loop, the mini-window button and the queue toggle), and a thin progress line.
// A click (or Enter) opens the full player; dragging the bar up pulls the player open with
// the pointer and lets it settle; a horizontal fling skips. Rebuilt on every change of the
// controller, repainting only what changed; a tick that only moves the position touches the
// progress line alone, and repaints it only when its end moves by a pixel. Out of sight it
// follows nothing and catches up when shown. UI thread.

#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>
#include <deque>
#include <functional>

namespace transport {
enum class Action;
}

class ArtworkImage;
class GlassChrome;
class LoopButton;
class PlayerController;
class PlayerIconButton;
class QueueController;
class ScrollingText;
class ShuffleButton;
class ProgressGlide;

class MiniPlayer : public QWidget {
  Q_OBJECT
public:
  struct Shell {
    std::function<void()> open;
    std::function<bool()> queueOpen;           // the side queue panel is shown
    std::function<void()> toggleQueue;         // none: no queue button
    std::function<void(double)> setOpenValue;  // while dragging
    std::function<double()> openValue;
    std::function<void()> flingOpen, flingClosed;
    std::function<void()> dragBegin, dragEnd;
    std::function<QWidget*(QWidget* parent)> miniWindowButton;  // none: no button
  };

  MiniPlayer(PlayerController* controller, QueueController* queue, Shell shell, bool wide,
             QWidget* parent = nullptr);

  void setWide(bool wide);
  bool wide() const { return wide_; }
  // What the bar floats over (the shell's pages): its glass frosts that, as the glass
  // setting says.
  void setBackdrop(QWidget* backdrop);
  double progress() const { return progress_; }

protected:
  void resizeEvent(QResizeEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void keyPressEvent(QKeyEvent*) override;
  void paintEvent(QPaintEvent*) override;
  void showEvent(QShowEvent*) override;
  void changeEvent(QEvent* e) override;
  bool eventFilter(QObject* o, QEvent* e) override;

private:
  void refresh();
  void followPosition();
  double target() const;
  void setProgress(double v);
  int fillPixels() const;
  void layoutRow();
  void tap(transport::Action action);

  QPointer<PlayerController> controller_;
  QPointer<QueueController> queue_;
  Shell shell_;
  bool wide_;
  GlassChrome* glass_;
  ArtworkImage* art_;
  ScrollingText* title_;
  ScrollingText* sub_;
  ShuffleButton* shuffle_;
  PlayerIconButton* prev_;
  PlayerIconButton* play_;
  PlayerIconButton* next_;
  LoopButton* loop_;
  QPointer<QWidget> miniWin_;
  PlayerIconButton* queueBtn_;
  QWidget* line_;
  ProgressGlide* lineGlide_;
  double progress_ = 0.0;
  int paintedFill_ = -1;  // the line's filled pixels as last painted

  // gestures
  QPointF pressPos_;
  bool pressed_ = false;
  enum class Drag { None, Vertical, Horizontal } drag_ = Drag::None;
  double screenH_ = 1.0;
  std::deque<std::pair<qint64, QPointF>> samples_;
  QElapsedTimer clock_;
};
