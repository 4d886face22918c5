#pragma once
// The pieces of the shell's layout: the navigation rail, the phone chrome (bar, circular
// button, mini-player slot), the full-player overlay frame, the drop highlight, the more
// menu, and the stand-ins shown while the screens of later subsystems do not exist (an empty
// tab page, a simple mini player and player page, an empty queue panel).
// Owned by AppShell; GUI thread.

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>
#include <functional>

#include "shell/app_shell.h"
#include "shell/shell_tabs.h"

class GlassSurface;
class PlayerController;
class QLabel;

// One destination of the rail or the phone bar for the keyboard and screen readers: a button
// over the destination's rectangle that paints nothing (the bar paints every destination),
// named by the destination's label and checked while it is the selected one. Only the
// selected destination is a Tab stop; the arrow keys of the bar's direction (and Home, End)
// move the focus along the bar, Return or Space opens the focused one.
class NavEntry : public QAbstractButton {
  Q_OBJECT
public:
  NavEntry(QWidget* bar, Qt::Orientation orientation);
  void setSelected(bool selected);

protected:
  void paintEvent(QPaintEvent*) override {}
  void keyPressEvent(QKeyEvent* e) override;
  void nextCheckState() override;

private:
  Qt::Orientation orientation_;
};

class ShellRail : public QWidget {
  Q_OBJECT
public:
  explicit ShellRail(AppShell* shell);
  void setState(int selected, bool extended, int downloads, bool paused);
  // Destination rectangles, in order (seven tabs, then the downloads).
  QRect destinationRect(int d) const;
  NavEntry* entry(int d) const { return entries_.value(d); }

signals:
  void selected(int destination);

protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void changeEvent(QEvent* e) override;

private:
  void placeEntries();
  QList<NavEntry*> entries_;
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
  // The bar's entry at a position (four tabs, then More), and the condensed chrome's button.
  NavEntry* barEntry(int position) const;
  NavEntry* expandEntry() const;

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
