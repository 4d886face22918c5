#pragma once
// The small pieces every playback surface shares:
//  - PlayerIconButton: a round icon button drawing one icon of AppIcons at a given size
//    (focusable; Space and Enter press it), optionally in a fixed colour;
//  - ShuffleButton and LoopButton: the two mode buttons of every playback surface (active
//    colour 0xFFEC2B88, idle the scheme's on-surface-variant at 45 %), the shuffle button a
//    toggle for screen readers, the loop button with its "1" badge for mode 2;
//  - GlassChrome: the slab behind floating player chrome: plain and translucent by default,
//    frosted (blurring its backdrop) when it is given one and "ui.glass_effect" is on; it
//    follows the setting at once;
//  - OutlinedGlyph: an icon drawn white over a dark outline, readable over any picture;
//  - transport::name: the tooltips of previous, play and next, which name them for screen
//    readers too.
// UI thread.

#include <QColor>
#include <QPointer>
#include <QWidget>
#include <optional>

class GlassSurface;

class PlayerIconButton : public QWidget {
  Q_OBJECT
public:
  PlayerIconButton(uint codePoint, int iconSize, QWidget* parent = nullptr);

  void setCodePoint(uint codePoint);
  uint codePoint() const { return codePoint_; }
  void setIconSize(int size);
  // A fixed colour; none follows the palette's text colour.
  void setColor(std::optional<QColor> color);
  // Inner padding around the icon (the button's size is icon + 2 × padding).
  void setPadding(int horizontal, int vertical);
  QSize sizeHint() const override;
  // The colour the icon is drawn in now.
  QColor iconColor() const;

signals:
  void clicked();

protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void keyPressEvent(QKeyEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;
  // Draws over the icon (badges).
  virtual void paintExtra(QPainter&, const QRectF&) {}

  uint codePoint_;
  int iconSize_;
  int padX_ = 8, padY_ = 8;
  std::optional<QColor> color_;
  bool hover_ = false, pressed_ = false;
};

// The mode buttons' colours. Off, they are the quiet ink of the surface they sit on (a
// tinted player carries its own scheme in its palette), dimmed.
QColor transportActiveColor();
QColor transportIdleColor(const QPalette& surface);

class ShuffleButton : public PlayerIconButton {
  Q_OBJECT
public:
  ShuffleButton(int size, QWidget* parent = nullptr);
  void setShuffle(bool on);
  bool shuffle() const { return shuffle_; }

protected:
  void changeEvent(QEvent*) override;

private:
  void refresh();
  bool shuffle_ = false;
};

class LoopButton : public PlayerIconButton {
  Q_OBJECT
public:
  LoopButton(int size, QWidget* parent = nullptr);
  // 0 off, 1 the queue, 2 the current track.
  void setLoopMode(int mode);
  int loopMode() const { return mode_; }
  bool badgeShown() const { return mode_ == 2; }

protected:
  void changeEvent(QEvent*) override;
  void paintExtra(QPainter& p, const QRectF& icon) override;

private:
  void refresh();
  int mode_ = 0;
};

class GlassChrome : public QWidget {
  Q_OBJECT
public:
  explicit GlassChrome(double radius, QWidget* parent = nullptr);
  // What the frosted form blurs (the widget behind the chrome).
  void setBackdrop(QWidget* backdrop);
  bool frosted() const;

protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

private:
  void follow();
  double radius_;
  GlassSurface* glass_;
  QPointer<QWidget> backdrop_;
};

class OutlinedGlyph : public QWidget {
public:
  OutlinedGlyph(uint codePoint, int size, QWidget* parent = nullptr);
  void setEnabledLook(bool enabled);
  QSize sizeHint() const override { return QSize(size_, size_); }

protected:
  void paintEvent(QPaintEvent*) override;

private:
  uint codePoint_;
  int size_;
  bool enabledLook_ = true;
};
// Paints a glyph white over a dark outline into r.
void paintOutlinedGlyph(QPainter& p, const QRectF& r, uint codePoint, bool enabled);

// Text drawn white over a dark outline (stroke width strokeWidth, black at 85 %), with its
// baseline-left at origin; the outlined time and track texts over pictures use it.
void paintOutlinedText(QPainter& p, QPointF origin, const QString& text, const QFont& font,
                       double strokeWidth, double opacity = 1.0);

namespace transport {
// Play or pause as the player is; any of the three may be null.
void name(QWidget* prev, QWidget* play, QWidget* next, bool playing);
}  // namespace transport
