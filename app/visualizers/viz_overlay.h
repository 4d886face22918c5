#pragma once
// VizOverlayState: when the visualizer area's controls show. Hidden at first; a tap, F1 or
// "i" shows them; pointer movement only keeps shown controls up (it never shows hidden
// ones); they hide 3 s after the last pointer activity, not 3 s after they appeared. A
// chooser tap dismisses them at once. While one of them holds the keyboard they stay: a
// control the keys are on never fades away under them. The clock is injectable for tests.
// UI thread.

#include <QObject>
#include <QTimer>

#include <functional>

class VizOverlayState : public QObject {
  Q_OBJECT
public:
  using Clock = std::function<qint64()>;  // milliseconds
  explicit VizOverlayState(QObject* parent = nullptr, Clock clock = {}, int hideMs = 3000);

  bool shown() const { return shown_; }
  void show();
  void poke();  // pointer move or hover
  void dismiss();
  // The keyboard came to a control (shows them and keeps them) or left them (they hide 3 s
  // later unless the pointer keeps them).
  void setHeld(bool held);
  bool held() const { return held_; }
  // The hide timer's slot; tests call it directly after moving their clock.
  void hideTimerFired();
  bool hideTimerActive() const { return hideTimer_.isActive(); }

signals:
  void shownChanged(bool shown);

private:
  void setShown(bool shown);
  Clock clock_;
  int hideMs_;
  QTimer hideTimer_;
  qint64 lastActivity_ = 0;
  bool shown_ = false;
  bool held_ = false;
};

// What a key does in the visualizer area.
enum class VizKeyAction {
  none,
  showOverlay,
  nextPreset,
  prevPreset,
  toggleLock,
  toggleOrder,
  pickPreset
};
// text: the key's text; ctrlOrMeta/alt: modifiers held; editing: focus in a text field.
VizKeyAction vizKeyAction(int key, const QString& text, bool ctrlOrMeta, bool alt, bool editing,
                          bool projectmShown);
