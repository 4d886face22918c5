#pragma once
// PlayerScreenServices: what the full player gets from the folders above it: the pieces they
// build (the visualizer and its full screen, the video panel, the download banner, the
// sheets, the library's controls) and the lookups its links wait for. The shell implements
// it and keeps it for the run; every player screen is handed it at construction. A screen
// built without one shows none of the controls it serves. GUI thread.

#include <QCoro/QCoroTask>
#include <QSet>
#include <QString>
#include <QStringList>

#include "catalogue/catalogue_records.h"

class PlayerScreen;
class QWidget;

class PlayerScreenServices {
public:
  virtual ~PlayerScreenServices() = default;

  // ---- the visual area; the widgets made are owned by the screen from then on ----
  // The visualizer shown while the visualizer is on; null: the artwork stays.
  virtual QWidget* makeVisualizer(PlayerScreen* screen) = 0;
  // Another surface (the mini window) holds the visualizer now: the screen shows the
  // artwork. The holder calls PlayerScreen::refreshVisual when this changes.
  virtual bool visualizerHeldElsewhere() const = 0;
  // The visualizer's full-screen button: in, or back out.
  virtual void toggleFullScreen(PlayerScreen* screen) = 0;
  // Whether the current track has videos, and the panel shown while the video is on.
  virtual bool hasVideo(PlayerScreen* screen) const = 0;
  virtual QWidget* makeVideoPanel(PlayerScreen* screen) = 0;
  // The banner laid over the visual area while a catalogue download runs, a child of parent
  // that shows and hides itself.
  virtual QWidget* makeDownloadBanner(QWidget* parent) = 0;

  // ---- the track buttons and the action bar ----
  virtual void openTrackInfo(PlayerScreen* screen) = 0;
  virtual bool trackInfoAvailable(PlayerScreen* screen) const = 0;
  // Removes a favourite, or first makes the track addable to the library (a file outside it
  // is imported, asking the user) and then marks it.
  virtual void toggleFavourite(PlayerScreen* screen) = 0;
  virtual void openTrackOptions(PlayerScreen* screen) = 0;
  virtual void openVoices(PlayerScreen* screen) = 0;
  // Null: no such button.
  virtual QWidget* makeMiniWindowButton(QWidget* parent) = 0;
  virtual QWidget* makeLibraryToggle(QWidget* parent, const QString& refId) = 0;
  // A placed track's podium: its tooltip, and its page (the screen has been dismissed).
  virtual QString podiumLabel(const CompoPodium& podium) const = 0;
  virtual void openPodium(PlayerScreen* screen, const CompoPodium& podium) = 0;

  // ---- what the links need ----
  // Which of a local track's artist names the catalogue knows (they become links).
  virtual QCoro::Task<QSet<QString>> catalogueArtists(QStringList names) = 0;
  // Whether a local album of that name exists: the album line of a track without album id
  // is a link only then.
  virtual QCoro::Task<bool> hasLocalAlbum(QString album) = 0;
};
