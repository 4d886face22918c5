#pragma once
// The player's screens in the shell: the full player inside the overlay (with the album,
// artist, subsong, tag, settings and download-again routes it leads to), the mini player of
// the bottom chrome (wide and phone forms), the side queue panel, and the warning shown
// once per MIDI file that plays on the sound font because the MT-32 ROMs are missing.
// Called once at start-up, before the shell is built. GUI thread.

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

#include "shell/app_shell.h"

class FullscreenVizMode;
class MethodChannelRegistry;
class PlayerController;
class PlayerScreen;
class VizSelectorWidget;

// The full-screen visualizer of one player screen (made with the screen, a child of it, so
// that the host's full-screen reports reach it from the start): the mode's state drives the screen's full-screen layout and the visualizer
// area's full-screen form; the pointer hides over the screen while it is active.
class PlayerFullScreen : public QObject {
  Q_OBJECT
public:
  static PlayerFullScreen* of(PlayerScreen* screen, MethodChannelRegistry* registry = nullptr);
  FullscreenVizMode& mode() { return *mode_; }
  // The screen's visualizer area, as its hook makes it.
  void setVisualizer(VizSelectorWidget* viz);

private:
  PlayerFullScreen(PlayerScreen* screen, MethodChannelRegistry* registry);
  void observe();
  void follow();

  QPointer<PlayerScreen> screen_;
  FullscreenVizMode* mode_;
  QPointer<VizSelectorWidget> viz_;
};

// Shows the MT-32 fall-back warning after a load, once per loaded file (again for the same
// file only after another file was warned about), however often its load result arrives.
class Mt32FallbackWarning : public QObject {
  Q_OBJECT
public:
  Mt32FallbackWarning(PlayerController* controller, std::function<bool()> fellBack,
                      std::function<void(const QString& text)> show, QObject* parent = nullptr);
  // A load result: warns when it should.
  void onLoadResult(bool ok);
  QString warnedPath() const { return warnedPath_; }

private:
  PlayerController* controller_;
  std::function<bool()> fellBack_;
  std::function<void(const QString&)> show_;
  QString warnedPath_;
};

struct AppContext;

void wirePlayerScreens(AppShell::Services& services, const AppContext& ctx);
