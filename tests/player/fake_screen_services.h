/*
 * Routes some of the player screen's calls to std::function members that a test may set, and gives
 * fixed answers to the rest. Each routed method checks its function first, so an unset one yields
 * null, an empty string or set, false, or no action. The two coroutine methods await the task the
 * test returns, so a test can delay an answer and watch the screen wait.
 */
#pragma once
// The player screen's services for tests: a piece the test set answers, the others give the
// plain answer (no widget, nothing opened, nothing known).

#include <QWidget>
#include <functional>

#include "player/player_screen_services.h"
#include "blocks/catalogue_routes.h"

struct FakeScreenServices : PlayerScreenServices {
  std::function<QWidget*(PlayerScreen*)> visualizer;
  std::function<QString(const CompoPodium&)> podiumText;
  std::function<void(PlayerScreen*, const CompoPodium&)> podiumOpened;
  std::function<QCoro::Task<QSet<QString>>(QStringList)> knownArtists;
  std::function<QCoro::Task<bool>(QString)> localAlbum;
  std::function<QWidget*(QWidget* parent)> libraryToggle;

  QWidget* makeVisualizer(PlayerScreen* screen) override {
    return visualizer ? visualizer(screen) : nullptr;
  }
  bool visualizerHeldElsewhere() const override { return false; }
  void toggleFullScreen(PlayerScreen*) override {}
  bool hasVideo(PlayerScreen*) const override { return false; }
  QWidget* makeVideoPanel(PlayerScreen*) override { return nullptr; }
  // Returns a real but hidden widget, not null; a non-null parent owns it.
  QWidget* makeDownloadBanner(QWidget* parent) override {
    auto* none = new QWidget(parent);
    none->hide();
    return none;
  }
  void openTrackInfo(PlayerScreen*) override {}
  bool trackInfoAvailable(PlayerScreen*) const override { return true; }
  void toggleFavourite(PlayerScreen*) override {}
  void openTrackOptions(PlayerScreen*) override {}
  void openVoices(PlayerScreen*) override {}
  QWidget* makeMiniWindowButton(QWidget*) override { return nullptr; }
  QWidget* makeLibraryToggle(QWidget* parent, const QString&) override {
    return libraryToggle ? libraryToggle(parent) : nullptr;
  }
  QString podiumLabel(const CompoPodium& podium) const override {
    return podiumText ? podiumText(podium) : QString();
  }
  void openPodium(PlayerScreen* screen, const CompoPodium& podium) override {
    if (podiumOpened) podiumOpened(screen, podium);
  }
  // The stored function runs from this object: if it is a coroutine lambda with captures, they
  // live in that function object, so this fake must outlive the returned task.
  QCoro::Task<QSet<QString>> catalogueArtists(QStringList names) override {
    if (!knownArtists) co_return {};
    co_return co_await knownArtists(std::move(names));
  }
  QCoro::Task<bool> hasLocalAlbum(QString album) override {
    if (!localAlbum) co_return false;
    co_return co_await localAlbum(std::move(album));
  }
};
