#pragma once
// What every window of the application does for people who use the keyboard or a screen
// reader, whatever the control (a standard one or one that paints itself):
//  - the control with the keyboard focus wears one focus ring (a list: around its current
//    row), shown once the keyboard moves the focus and hidden by a press of the pointer, as
//    desktop applications do;
//  - a scrolling page or strip that holds controls is no Tab stop of its own, and a control
//    reached by Tab is scrolled into view;
//  - Return and Enter press the focused push or tool button, as Space does; a list the keys
//    are in shows its first row as current once its rows come in;
//  - the menu key (or Shift+F10) opens what a right click on the focused control opens; in a
//    list, on its current row;
//  - an icon-only control's tooltip is also its accessible name, and a text field's hint is
//    its name, unless they were given one.
// install() sets this up once for the application. GUI thread.

#include <QRect>
#include <QWidget>

namespace keyboardaccess {

void install();
// Presses the focused control as a screen reader would (a button, a link, a tab that paints
// itself); false when it is no such control.
bool pressFocused();

}  // namespace keyboardaccess

// The ring of one window: a child laid over everything else in it, which mice pass through.
class FocusRing : public QWidget {
  Q_OBJECT
public:
  static constexpr int kWidth = 2;
  // The window's ring, or null before the window first needed one.
  static FocusRing* of(const QWidget* window);
  // The rectangle the ring surrounds, in window coordinates (empty while hidden).
  QRect target() const { return target_; }
  QColor color() const { return color_; }
  void follow(QWidget* focus, bool keyboard);

protected:
  void paintEvent(QPaintEvent*) override;

private:
  explicit FocusRing(QWidget* window);
  friend class KeyboardAccess;
  QRect target_;
  QColor color_;
};
