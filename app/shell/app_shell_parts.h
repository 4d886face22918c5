#pragma once
// The pieces of the shell's layout: the navigation rail, the phone chrome (bar, circular
// button, mini-player slot), the full-player overlay frame, the drop highlight, the more
// menu, and the stand-ins shown while the screens of later subsystems do not exist (an empty
// tab page, a simple mini player and player page, an empty queue panel).
// Owned by AppShell; GUI thread.

#include <QPointer>
#include <QWidget>
#include <functional>

#include "shell/app_shell.h"
#include "shell/shell_tabs.h"

class GlassSurface;
class PlayerController;
class QLabel;

class ShellRail : public QWidget {
  Q_OBJECT
public:
  explicit ShellRail(AppShell* shell);
  void setState(int selected, bool extended, int downloads, bool paused);
  // Destination rectangles, in order (seven tabs, then the downloads).
  QRect destinationRect(int d) const;

signals:
  void selected(int destination);

protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;

private:
  int selected_ = 0;
  bool extended_ = false;
  int downloads_ = 0;
  bool paused_ = false;
};

class PhoneChrome : public QWidget {
  Q_OBJECT
public:
  // makeMini: the mini player of the phone layout, made (and owned) when a file first
  // shows in it.
  PhoneChrome(AppShell* shell, QWidget* parent, std::function<QWidget*()> makeMini);
  void refreshState();
  void layoutFor(int width, double c, double v, bool hasFile, double follow);
  QWidget* miniPlayer() const { return mini_; }  // null until made
  QWidget* bar() const;
  // Destination rectangles of the bar, in bar coordinates (four tabs, then More).
  QRect barDestinationRect(int position) const;

private:
  AppShell* shell_;
  class PhoneBar* bar_;
  std::function<QWidget*()> makeMini_;
  QWidget* mini_ = nullptr;
};

class PlayerOverlay : public QWidget {
  Q_OBJECT
public:
  PlayerOverlay(AppShell* shell, QWidget* screen);
  void setFrame(const AppShell::OverlayFrame& f);

signals:
  void closeRequested();

protected:
  void paintEvent(QPaintEvent*) override;

private:
  QWidget* clip_;
  QWidget* screen_;
  AppShell::OverlayFrame frame_{};
};

class DropHighlight : public QWidget {
public:
  explicit DropHighlight(QWidget* parent);

protected:
  void paintEvent(QPaintEvent*) override;
};

class MoreMenu : public QWidget {
  Q_OBJECT
public:
  MoreMenu(AppShell* shell, const QList<ShellTab>& overflow, int selected, int downloads,
           bool paused);
signals:
  void chosen(int destination);
};

class EmptyTabPage : public QWidget {
public:
  explicit EmptyTabPage(const ShellTab& tab, QWidget* parent = nullptr);

protected:
  void changeEvent(QEvent* e) override;

private:
  ShellTab tab_;
  QLabel* title_;
};

class MiniPlayerSlot : public QWidget {
  Q_OBJECT
public:
  explicit MiniPlayerSlot(AppShell* shell);
  void setController(PlayerController* c);

protected:
  void paintEvent(QPaintEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;

private:
  AppShell* shell_;
  QPointer<PlayerController> controller_;
};

class PlayerPlaceholder : public QWidget {
public:
  explicit PlayerPlaceholder(AppShell* shell);
};

class QueuePlaceholder : public QWidget {
public:
  explicit QueuePlaceholder(AppShell* shell);

protected:
  void changeEvent(QEvent* e) override;

private:
  QLabel* title_;
};
