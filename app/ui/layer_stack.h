#pragma once
// Layers: widgets laid over a whole window (a sheet, the full player, the first-start pages)
// that hide what lies below them. While a window has one open:
//  - Escape closes the topmost layer wherever the keyboard focus is; a control inside it
//    that takes Escape itself (a drag being cancelled) keeps it;
//  - Tab and Backtab move only among the topmost layer's controls, never to the hidden
//    ones below, and a focus that falls below (a control of the layer hid) comes back; a
//    control that claims Tab for itself by accepting its shortcut override (a range
//    slider going to its other handle) gets it instead;
//  - when a layer goes (hidden, destroyed or left), the control that had the focus before
//    it opened gets the focus back, or the page the layer opened beneath it.
// A pushed layer takes the focus: its first control, or itself when it has none.
// Panes: parts of a page or a layer that Escape closes on their own (a queue beside the
// content) while the keyboard is inside them, after a control inside had its turn; they
// neither take the focus nor hold Tab, and what holds them never sees that Escape.
// GUI thread; the application's one event filter serves every window.

#include <QWidget>
#include <functional>

namespace layers {

// Puts `layer` on top of its window's layers; `close` is what Escape does. Push it before
// focusing anything in it: the control that has the focus then is the one it returns to. A
// layer pushed again moves to the top and keeps that control.
void push(QWidget* layer, std::function<void()> close);
// Takes `layer` off now (one that animates out), returning the focus.
void leave(QWidget* layer);
// Makes `pane` close with `close` on Escape (an empty one makes it a pane no more).
void setPane(QWidget* pane, std::function<void()> close);
// When `layer` goes, the focus goes to `target` in place of the control it came from: a page
// the layer opened beneath it.
void handFocusOnLeave(QWidget* layer, QWidget* target);
// The topmost open layer of the window that holds `inside`, or null.
QWidget* topmost(const QWidget* inside);
// Whether `w` can take the focus by Tab now.
bool isTabStop(const QWidget* w);
// The first control of `root` that takes the focus by Tab, or null.
QWidget* firstTabStop(QWidget* root);

}  // namespace layers
