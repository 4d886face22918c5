#pragma once
// The small transport pieces of the player's floating surfaces (the full-screen visualizer,
// the mini window): a glyph button drawn as a light icon over a dark outline so that it
// reads over any picture, a seek row (elapsed, slider, total) that seeks when released,
// and the full-screen transport bar made of them. GUI thread; the controller outlives them.

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class PlayerController;
class QueueController;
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

private:
  QPointer<PlayerController> controller_;
  QLabel* elapsed_;
  QSlider* slider_;
  QLabel* total_;
  std::optional<double> dragging_;
};

// Previous, play/pause and next over a seek row, rebuilt on every controller change.
// Actions log their line with source and go through the queue.
class FullscreenTransportBar : public QWidget {
  Q_OBJECT
public:
  FullscreenTransportBar(PlayerController* controller, QueueController* queue, QString logSource,
                         QWidget* parent = nullptr);
  SeekRow* seekRow() const { return seek_; }
  void refresh();

private:
  QPointer<PlayerController> controller_;
  QPointer<QueueController> queue_;
  QString source_;
  OutlinedGlyphButton* prev_;
  OutlinedGlyphButton* play_;
  OutlinedGlyphButton* next_;
  SeekRow* seek_;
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
