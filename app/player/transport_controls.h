#pragma once
// The small transport pieces of the player's floating surfaces (the full-screen visualizer,
// the mini window): a glyph button drawn as a light icon over a dark outline so that it
// reads over any picture, a seek row (elapsed, slider, total) that seeks when released,
// the compact seek bar over pictures fed by the player, and the full-screen transport bar. GUI thread; the controller outlives them.

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class PlayerController;
class QueueController;
class FullscreenSeekBar;
class QLabel;
class QSlider;

class OutlinedGlyphButton : public QAbstractButton {
  Q_OBJECT
public:
  OutlinedGlyphButton(uint codePoint, int size, QWidget* parent = nullptr);
  void setGlyph(uint codePoint);
  QSize sizeHint() const override { return {size_ + 12, size_ + 4}; }

protected:
  void paintEvent(QPaintEvent*) override;

private:
  uint code_;
  int size_;
};

// Elapsed label, slider and total label. Dragging moves only the thumb and the label;
// releasing seeks. thin: the floating form (no labels beside a 4 px track).
class SeekRow : public QWidget {
  Q_OBJECT
public:
  SeekRow(PlayerController* controller, QWidget* parent = nullptr,
          std::optional<QColor> textColor = std::nullopt);
  void refresh();
  QSlider* slider() const { return slider_; }
  QString elapsedText() const;
  QString totalText() const;

signals:
  // A press on the bar (the full-screen player uses it to keep the sheet from dragging).
  void pressed();

protected:
  void showEvent(QShowEvent* e) override;
  void changeEvent(QEvent* e) override;

private:
  void styleSlider();
  QPointer<PlayerController> controller_;
  QLabel* elapsed_;
  QSlider* slider_ = nullptr;
  QLabel* total_;
  std::optional<double> dragging_;
};

// The compact seek bar of the full-screen visualizer and the mini window's visualizer, fed
// by the controller on every change; its seeks go to the controller, and a press on it
// emits pressed() on the bar's pointerDown. Owned by parent.
FullscreenSeekBar* followingSeekBar(PlayerController* controller, QWidget* parent);

// Previous, play/pause and next over the compact seek bar, rebuilt on every controller
// change. Actions log their line with source and the player's detail, and go through the
// queue.
class FullscreenTransportBar : public QWidget {
  Q_OBJECT
public:
  FullscreenTransportBar(PlayerController* controller, QueueController* queue, QString logSource,
                         QWidget* parent = nullptr);
  FullscreenSeekBar* seekBar() const { return seek_; }
  void refresh();

private:
  QPointer<PlayerController> controller_;
  QPointer<QueueController> queue_;
  QString source_;
  OutlinedGlyphButton* prev_;
  OutlinedGlyphButton* play_;
  OutlinedGlyphButton* next_;
  FullscreenSeekBar* seek_;
};

namespace transport {
// The shared transport actions with their log line.
void previous(QueueController* queue, PlayerController* c, const QString& source);
void playPause(QueueController* queue, PlayerController* c, const QString& source);
void next(QueueController* queue, PlayerController* c, const QString& source);
// Connects the three buttons to those actions for as long as context lives.
void wire(QAbstractButton* prev, QAbstractButton* play, QAbstractButton* next,
          QueueController* queue, PlayerController* c, const QString& source, QObject* context);
}  // namespace transport

class FullscreenVizMode;

// Hides the pointer over a widget while the full-screen mode says so; any movement over it
// shows the pointer again and re-arms the mode's timer. Lives as long as the widget.
class FullscreenCursorWrap : public QObject {
  Q_OBJECT
public:
  FullscreenCursorWrap(QWidget* target, FullscreenVizMode* mode);

protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

private:
  QPointer<QWidget> target_;
  QPointer<FullscreenVizMode> mode_;
};
