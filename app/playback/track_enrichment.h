#pragma once
// TrackEnrichment: what a load leaves to be found out in the background once the track
// plays: the real length of a UADE module, the catalogue context of a catalogue song
// (videos, notes, tags, productions, its competition placing), and the identity of a
// catalogue song whose album, artwork or artist the library lacks. (Artwork beside or in
// the file is the controller's own step of loading.)
// Every result is checked against the load it was started for and dropped when another
// track (or another load of the same file) is current by then; nothing here delays
// playback or is shown as an error.
//
// Owned by the PlayerController (one per run); UI thread. The primed podium is
// process-wide: the download routine sets it before it starts, the next load takes it.

#include <QCoro/QCoroTask>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

#include "catalogue/catalogue_records.h"
#include "catalogue/song_context.h"

class PlayerController;
class PlayerEngine;

class TrackEnrichment : public QObject {
  Q_OBJECT
public:
  TrackEnrichment(PlayerController& controller, PlayerEngine* engine, QObject* parent = nullptr);

  static void primePodium(const QString& songId, std::optional<CompoPodium> podium);
  // Empties the slot; the placing when it was primed for this song (by its id before "#").
  static std::optional<CompoPodium> takePrimedPodium(const QString& songId);

  // A load made the track current: the context is reset, the primed podium taken, and the
  // background lookups of this load start.
  void trackLoaded();
  // The play was recorded in the library: a catalogue song missing its identity is looked
  // up once per run (later loads only take the file's artist tag).
  QCoro::Task<void> backfillIdentity(QString path, QString artist, QString album);

  const QList<SongVideo>& videos() const { return videos_; }
  const QList<SongNote>& notes() const { return notes_; }
  const QMap<QString, QStringList>& tags() const { return tags_; }
  const QList<ProductionRef>& productions() const { return productions_; }
  const std::optional<CompoPodium>& compoPodium() const { return compoPodium_; }
  bool artistFromFileTag() const { return artistFromFileTag_; }

signals:
  void changed();

private:
  QCoro::Task<void> fetchContext(quint64 generation, QString onlineId);
  QCoro::Task<void> applyUadeDuration(quint64 generation, QString path, int subsong);
  void fallBackToFileTagArtist(const QString& path);
  bool stillCurrent(quint64 generation) const;

  PlayerController& controller_;
  PlayerEngine* engine_;
  QList<SongVideo> videos_;
  QList<SongNote> notes_;
  QMap<QString, QStringList> tags_;
  QList<ProductionRef> productions_;
  std::optional<CompoPodium> compoPodium_;
  bool artistFromFileTag_ = false;
  QSet<QString> backfilledIds_;
};
