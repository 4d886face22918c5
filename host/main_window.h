#pragma once
// The host's one application window: its look, the "Always on Top" menu item,
// full-screen tracking and the channels "quaven/window" and
// "quaven/window_menu" through which the application library drives them.
// Owned by main(); GUI thread only. The channel handlers hold the window weakly.

#include <QHash>
#include <QMainWindow>
#include <QVariantMap>
#include <QPointer>

#include <memory>

class AppDelegate;
class MethodChannel;
class MethodChannelRegistry;
class MethodResult;
class QAction;
class QMenuBar;
class QWindow;

class MainWindow : public QMainWindow {
  Q_OBJECT
public:
  static constexpr int kMinimumWidth = 480;
  static constexpr int kMinimumHeight = 640;
  static QColor backgroundColor();

  // Runs the window's start-up: look, channels, full-screen tracking, then
  // asks the delegate (when given) to open its channels.
  explicit MainWindow(AppDelegate* delegate, MethodChannelRegistry* registry,
                      QWidget* parent = nullptr);
  ~MainWindow() override;

  // Puts the application's root widget in the window (empty until then).
  void setContent(QWidget* content);

  // The menu bar and its "Always on Top" item (once). Called once the window
  // shows: laying out the bar's text waits for the font database, which the
  // window need not wait for to appear; it is in place before the first paint.
  void addMenuBar();
  QAction* onTopItem() const { return onTopItem_; }
  // The menus' names in the application's language (keys "file", "quit", "window",
  // "minimize"; an absent or empty one keeps its text). Also reached through
  // "quaven/window_menu" as "setMenuTexts".
  void setMenuTexts(const QVariantMap& texts);

  // Inserts the item at the top of the menu bar's Window menu (object name
  // "windowMenu"), or else of the right-most menu, followed by a separator.
  // Answers the item, or null when the bar has no menu.
  static QAction* installAlwaysOnTopMenuItem(QMenuBar* bar, QObject* owner);

protected:
  void showEvent(QShowEvent* event) override;

private:
  void buildMenuBar();
  void trackWindowHandle();
  void fsChanged(Qt::WindowStates state);
  void toggleAlwaysOnTop();

  std::unique_ptr<MethodChannel> fsChannel_;
  std::unique_ptr<MethodChannel> menuChannel_;
  QPointer<QAction> onTopItem_;
  QHash<QString, QPointer<QAction>> menuItems_;
  QVariantMap menuTexts_;
  QPointer<QWindow> trackedHandle_;
  bool fullScreen_ = false;
};
