#pragma once
// PlayIntents: what a screen asks of the queue, in the screen's own terms (catalogue rows as
// the screen holds them, local track records), each one typed call. The queue expands each
// row (subsongs, an album's members) before it becomes an entry. Methods are virtual so that
// a test can stand in for the queue; the real one forwards to the queue controller and does
// nothing once the queue is gone. GUI thread only.

#include <QList>
#include <QPointer>
#include <QString>
#include <optional>

#include "catalogue/search_result.h"
#include "persistence/library_items.h"
#include "persistence/track_record.h"

class PlayerController;
class QueueController;
class QWidget;

class PlayIntents {
public:
  enum class Placement { Next, End };

  // A featured slot radio starts from: "album" or "playlist", and its id.
  struct RadioSeed {
    QString kind;
    QString id;
  };

  PlayIntents(QueueController* queue, PlayerController* player);
  virtual ~PlayIntents() = default;
  PlayIntents(const PlayIntents&) = delete;
  PlayIntents& operator=(const PlayIntents&) = delete;

  // One catalogue row played now, as a queue of its own.
  virtual void playRow(const SearchResult& row);
  // A song the user tapped on a catalogue page, played the way of the page that was opened:
  // now by default (Home asks first, over from).
  virtual void tapRow(QWidget* from, const SearchResult& row);
  // A list of rows as the new queue, playing from start (none: the queue's own choice).
  virtual void playRows(const QList<SearchResult>& rows, std::optional<int> start);
  virtual void enqueue(const SearchResult& row, Placement placement);
  // silent: no message (a gather's later parts).
  virtual void enqueueRows(const QList<SearchResult>& rows, Placement placement,
                           bool silent = false);
  // Local tracks (library lists, playlists, favourites) as the new queue; none starts at the top.
  virtual void playLocal(const QList<TrackRecord>& tracks, std::optional<int> start);
  virtual void enqueueLocal(const QList<TrackRecord>& tracks, Placement placement);
  // One local file played now in place of the queue.
  virtual void playLocalFile(const TrackRecord& track);
  // A catalogue row fetched first and then played, as the queue's one entry.
  virtual void downloadAndPlay(const SearchResult& row);
  // A catalogue track kept in the library that this device has no file of, fetched and played.
  virtual void downloadLibraryTrack(const LibraryItem& item);
  virtual void startRadio(const QList<RadioSeed>& seeds);
  // The current catalogue song fetched again.
  virtual void redownloadCurrent();
  // Whether anything is queued or loaded (a new list would replace it).
  virtual bool busy() const;

protected:
  PlayIntents() = default;

private:
  QPointer<QueueController> queue_;
  QPointer<PlayerController> player_;
};

// A page's own way of playing: every request goes to the inner PlayIntents, except those the
// subclass overrides. The inner one outlives the variant (the root's, or a variant of a page
// below on the same navigator); the variant outlives the pages opened with it.
class PlayVariant : public PlayIntents {
public:
  explicit PlayVariant(PlayIntents& inner) : inner_(inner) {}

  void playRow(const SearchResult& row) override { inner_.playRow(row); }
  void tapRow(QWidget* from, const SearchResult& row) override { inner_.tapRow(from, row); }
  void playRows(const QList<SearchResult>& rows, std::optional<int> start) override {
    inner_.playRows(rows, start);
  }
  void enqueue(const SearchResult& row, Placement placement) override {
    inner_.enqueue(row, placement);
  }
  void enqueueRows(const QList<SearchResult>& rows, Placement placement, bool silent) override {
    inner_.enqueueRows(rows, placement, silent);
  }
  void playLocal(const QList<TrackRecord>& tracks, std::optional<int> start) override {
    inner_.playLocal(tracks, start);
  }
  void enqueueLocal(const QList<TrackRecord>& tracks, Placement placement) override {
    inner_.enqueueLocal(tracks, placement);
  }
  void playLocalFile(const TrackRecord& track) override { inner_.playLocalFile(track); }
  void downloadAndPlay(const SearchResult& row) override { inner_.downloadAndPlay(row); }
  void startRadio(const QList<RadioSeed>& seeds) override { inner_.startRadio(seeds); }
  void redownloadCurrent() override { inner_.redownloadCurrent(); }
  bool busy() const override { return inner_.busy(); }

protected:
  PlayIntents& inner() const { return inner_; }

private:
  PlayIntents& inner_;
};
