#pragma once
// The widgets of the mini-window mode (see MiniWindow): MiniWindowHost wraps the whole
// application and swaps it for the mini player while the mode is active (the application
// stays built and hidden at its pre-mini size); Ctrl+Shift+M and Meta+Shift+M toggle the
// mode anywhere in the window. MiniWindowButton enters the mode (absent before set-up).
// MiniWindowPlayer is the small window's content: compact (artwork, titles, seek row,
// transport, pin and leave buttons; dragging moves the window) or the visualizer with a
// floating control bar. The keyboard works it alone: a control of the shown page has the
// focus, Escape goes back a step (the visualizer to compact, compact to the application).
// GUI thread; the controller and queue outlive them.

#include <functional>
#include <QPointer>
#include <QToolButton>
#include <QWidget>
#include <optional>

#include "player/visual_area_seam.h"

class ArtworkImage;
class LoopButton;
class OutlinedGlyphButton;
class PlayerController;
class QLabel;
class QueueController;
class QStackedLayout;
class QToolButton;
class ScrollingText;
class SeekRow;
class ShuffleButton;

class MiniWindowHost : public QWidget {
  Q_OBJECT
public:
  using MakeMiniPlayer = std::function<QWidget*()>;
  // The content is owned from now on; the mini player is made (and owned) when the mode
  // first shows, since most runs never show it.
  MiniWindowHost(MakeMiniPlayer makeMiniPlayer, QWidget* content, QWidget* parent = nullptr);
  // Without content yet: a content built as the host's child afterwards is styled once,
  // where moving a built tree into a window styles all of it again.
  explicit MiniWindowHost(MakeMiniPlayer makeMiniPlayer);
  void setContent(QWidget* content);  // once
  QWidget* content() const { return content_; }
  QWidget* miniPlayer() const { return mini_; }  // null until the mode first shows
  // The window's logical size, as the shortcut hands it to the mode.
  QSize windowSize() const;

protected:
  void resizeEvent(QResizeEvent*) override;
  void changeEvent(QEvent* e) override;

private:
  // The host's menus, named in the application's language.
  void nameMenus();
  void setUp();
  void follow();
  void place();

  MakeMiniPlayer makeMini_;
  QWidget* mini_ = nullptr;
  QWidget* content_ = nullptr;
  // The application's control that had the keyboard when the mode began: it has it again
  // when the mode ends.
  QPointer<QWidget> returnFocus_;
};

class MiniWindowButton : public QToolButton {
  Q_OBJECT
public:
  explicit MiniWindowButton(int iconSize, QWidget* parent = nullptr);

protected:
  void changeEvent(QEvent* e) override;

private:
  void follow();
  void paintIcon();
  int iconSize_;
};

// Moves the window while dragged: the window manager's move where it offers one, else the
// window follows the pointer itself (a desktop without that protocol, a bare X server).
class WindowDragArea : public QWidget {
  Q_OBJECT
public:
  explicit WindowDragArea(QWidget* parent = nullptr);
  // The press that starts a drag, for a widget that moves the window from its own presses.
  void press(QMouseEvent* e);
  void move(QMouseEvent* e);
  void release();

protected:
  void mousePressEvent(QMouseEvent* e) override { press(e); }
  void mouseMoveEvent(QMouseEvent* e) override { move(e); }
  void mouseReleaseEvent(QMouseEvent*) override { release(); }

private:
  std::optional<QPoint> grip_;  // the pointer's offset from the window's corner
};

class MiniWindowPlayer : public QWidget {
  Q_OBJECT
public:
  // makeVisualArea builds its visualizer mode's area (none: the artwork).
  MiniWindowPlayer(PlayerController* controller, QueueController* queue,
                   VisualAreaMaker makeVisualArea = {}, QWidget* parent = nullptr);
  bool vizArmed() const { return vizArea_ != nullptr; }

protected:
  bool eventFilter(QObject* watched, QEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void showEvent(QShowEvent*) override;
  void hideEvent(QHideEvent*) override;
  void changeEvent(QEvent* e) override;

private:
  QWidget* buildCompact();
  QWidget* buildViz();
  // The compact inks that follow the theme alone (the rest follow the state in refresh).
  void applyThemeInks();
  void refresh();
  void followMode();
  // The shown page's first control takes the keyboard unless one of its own has it.
  void focusShownPage();
  void armViz();
  void disarmViz();
  QToolButton* chromeButton(uint code, const QColor& color, const QString& tip);

  QPointer<PlayerController> controller_;
  QPointer<QueueController> queue_;
  VisualAreaMaker makeVisualArea_;
  QStackedLayout* stack_ = nullptr;
  // compact
  QWidget* compact_ = nullptr;
  ArtworkImage* art_ = nullptr;
  ScrollingText* title_ = nullptr;
  ScrollingText* subtitle_ = nullptr;
  QToolButton* toViz_ = nullptr;
  QToolButton* pin_ = nullptr;
  QToolButton* leave_ = nullptr;
  SeekRow* seek_ = nullptr;
  ShuffleButton* shuffle_ = nullptr;
  QToolButton* prev_ = nullptr;
  QToolButton* play_ = nullptr;
  QToolButton* next_ = nullptr;
  LoopButton* loop_ = nullptr;
  // visualizer
  QWidget* viz_ = nullptr;
  QWidget* vizArea_ = nullptr;
  QWidget* vizBar_ = nullptr;
  WindowDragArea* vizStrip_ = nullptr;  // the top strip that moves the window
  WindowDragArea* drag_ = nullptr;      // the compact player's drag (anywhere)
  OutlinedGlyphButton* vizPin_ = nullptr;
  OutlinedGlyphButton* vizPlay_ = nullptr;
  QString trackKey_;
  bool armPending_ = false;
};
