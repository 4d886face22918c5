#pragma once
// The player's screens in the shell: the full player inside the overlay (with the album,
// artist, subsong, tag, settings and download-again routes it leads to), the mini player of
// the bottom chrome (wide and phone forms), the side queue panel, and the warning shown
// once per MIDI file that plays on the sound font because the MT-32 ROMs are missing.
// GUI thread.

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

#include "player/player_options_sheet.h"
#include "blocks/catalogue_routes.h"
#include "ui/app_context.h"
#include "player/player_screen_services.h"
#include "player/visual_area_seam.h"

class AppShell;
class FullscreenVizMode;
class MethodChannelRegistry;
class PlayerController;
class PlayerScreen;
class PlayIntents;
class QueueController;
class Router;
class VizSelectorWidget;

// The full-screen visualizer of one player screen (made with the screen, a child of it, so
// that the host's full-screen reports reach it from the start): the mode's state drives the
// screen's full-screen layout and the visualizer area's full-screen form, a layer of its own
// while it fills the window; the pointer hides over the screen while it is active.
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
  QPointer<VizSelectorWidget> layer_;  // the area while it is a layer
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

// The player's pieces as the shell builds them, for every player screen and the mini window.
// Made by wirePlayerScreens as a child of the controller, so that it outlives the screens.
class PlayerScreenPieces : public QObject, public PlayerScreenServices {
  Q_OBJECT
public:
  // The context's player, queue and router are required (the context outlives the pieces);
  // without its play intents the pieces make their own.
  PlayerScreenPieces(const AppContext& context, LibraryRefEnsurer ensureRef, QObject* parent);
  ~PlayerScreenPieces() override;

  QWidget* makeVisualizer(PlayerScreen* screen) override;
  bool visualizerHeldElsewhere() const override;
  void toggleFullScreen(PlayerScreen* screen) override;
  bool hasVideo(PlayerScreen* screen) const override;
  QWidget* makeVideoPanel(PlayerScreen* screen) override;
  QWidget* makeDownloadBanner(QWidget* parent) override;
  void openTrackInfo(PlayerScreen* screen) override;
  bool trackInfoAvailable(PlayerScreen* screen) const override;
  void toggleFavourite(PlayerScreen* screen) override;
  void openTrackOptions(PlayerScreen* screen) override;
  void openVoices(PlayerScreen* screen) override;
  QWidget* makeMiniWindowButton(QWidget* parent) override;
  QWidget* makeLibraryToggle(QWidget* parent, const QString& refId) override;
  QString podiumLabel(const CompoPodium& podium) const override;
  void openPodium(PlayerScreen* screen, const CompoPodium& podium) override;
  QCoro::Task<QSet<QString>> catalogueArtists(QStringList names) override;
  QCoro::Task<bool> hasLocalAlbum(QString album) override;

  // The mini window's visualizer area.
  VisualAreaMaker visualAreaMaker();
  // The options sheet's ways out of the screen, each leaving it first.
  PlayerOptionsActions optionsActions(PlayerScreen* screen) const;
  // Where the player's screens and sheets lead.
  Router* router() const { return router_; }

private:
  QPointer<PlayerController> controller_;
  QPointer<QueueController> queue_;
  PlayIntents* play_;
  Router* router_;
  std::unique_ptr<PlayIntents> ownPlay_;
  LibraryRefEnsurer ensureRef_;
};

// The pieces the player's screens are handed, a child of the context's player, with the
// MT-32 fall-back warning (null without the context's player and queue).
PlayerScreenPieces* wirePlayerScreens(const AppContext& context);
// The player's parts of the shell, over the context's player and queue (none without them).
// The full player and the queue panel's way to a playlist lead where the pieces' router does.
QWidget* makePlayerScreen(AppShell* shell, const AppContext& context, PlayerScreenPieces* pieces);
QWidget* makeMiniPlayer(AppShell* shell, bool wide, const AppContext& context,
                        PlayerScreenPieces* pieces);
QWidget* makeQueuePanel(AppShell* shell, const AppContext& context, PlayerScreenPieces* pieces);
