#pragma once
// AppSnack: the one way the application shows a short message: a single line in a rounded
// bar that slides in at the top of the window, above every page and sheet, and goes away
// by itself (3 s unless the caller passes 2 to 30 s) or when clicked. At most one message is
// visible; a new one replaces the current one at once.
//
// Static, process-wide state, GUI thread only. The root window is registered once
// (setRootWindow); messages shown from a widget go to that widget's window, otherwise to the
// root window; with neither, the message is dropped silently.

#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

class QTimer;
class QWidget;
class TopSnack;

class AppSnack {
public:
  static constexpr int kDefaultMs = 3000;
  static constexpr int kMinMs = 2000;
  static constexpr int kMaxMs = 30000;

  // The window of the application (the messenger that outlives every screen).
  static void setRootWindow(QWidget* window);
  static QWidget* rootWindow();

  static void show(QWidget* context, const QString& message,
                   std::optional<int> durationMs = std::nullopt);
  // For code that finishes after asynchronous work: messenger is captured before the wait
  // (normally rootWindow()), so the message shows even when the calling screen has gone.
  static void showOn(QWidget* messenger, const QString& message,
                     std::optional<int> durationMs = std::nullopt, bool isError = false);

  // A message with one action at its end (an undo): clicking the action runs it and hides the
  // message; clicking elsewhere on the bar only hides it. Shown as showOn shows.
  static void showWithAction(QWidget* messenger, const QString& message, const QString& label,
                             std::function<void()> action,
                             std::optional<int> durationMs = std::nullopt);

  // Starts the hide animation of the current message; nothing when none is shown.
  static void dismiss();
  // The bar now shown (also while hiding), or null.
  static QWidget* currentBar();
  static bool currentVisible();

private:
  friend class TopSnack;
  struct Action {
    QString label;
    std::function<void()> run;
  };
  static void showIn(QWidget* overlay, const QString& message, std::optional<int> durationMs,
                     bool isError, std::optional<Action> action = std::nullopt);
  static void removeNow();
  static void finish(TopSnack* bar);
};
