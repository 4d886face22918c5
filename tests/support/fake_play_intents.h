/*
 * Keeps a log of play requests so that a test can check what a screen asked for. Each override
 * appends one Call through add() and fills in only the arguments it was given; nothing is played,
 * queued or downloaded. A test reads the log whole from calls, or by method name through of().
 */
#pragma once
// PlayIntents that record what a screen asked of the queue instead of asking it.

#include <QList>
#include <QString>

#include "playback/play_intents.h"

class FakePlayIntents : public PlayIntents {
public:
  struct Call {
    QString what;  // the method's name
    QList<SearchResult> rows;
    QList<TrackRecord> tracks;
    // Empty when the caller named no start row, and also for methods that take none; a start of 0
    // is kept apart from both.
    std::optional<int> start;
    Placement placement = Placement::End;
    bool silent = false;
    QList<RadioSeed> seeds;
    QList<LibraryItem> items;
  };

  QList<Call> calls;
  // What busy() answers. It holds nothing back: calls are recorded whether it is set or not.
  bool isBusy = false;

  // The calls of one method, in order.
  QList<Call> of(const QString& what) const {
    // Matches the exact method name, so a misspelt one gives an empty list rather than an error.
    QList<Call> out;
    for (const Call& c : calls)
      if (c.what == what) out.append(c);
    return out;
  }

  void playRow(const SearchResult& row) override { add("playRow").rows = {row}; }
  void playRows(const QList<SearchResult>& rows, std::optional<int> start) override {
    Call& c = add("playRows");
    c.rows = rows;
    c.start = start;
  }
  void enqueue(const SearchResult& row, Placement placement) override {
    Call& c = add("enqueue");
    c.rows = {row};
    c.placement = placement;
  }
  void enqueueRows(const QList<SearchResult>& rows, Placement placement, bool silent) override {
    Call& c = add("enqueueRows");
    c.rows = rows;
    c.placement = placement;
    c.silent = silent;
  }
  void playLocal(const QList<TrackRecord>& tracks, std::optional<int> start) override {
    Call& c = add("playLocal");
    c.tracks = tracks;
    c.start = start;
  }
  void enqueueLocal(const QList<TrackRecord>& tracks, Placement placement) override {
    Call& c = add("enqueueLocal");
    c.tracks = tracks;
    c.placement = placement;
  }
  void playLocalFile(const TrackRecord& track) override { add("playLocalFile").tracks = {track}; }
  void downloadAndPlay(const SearchResult& row) override { add("downloadAndPlay").rows = {row}; }
  void downloadLibraryTrack(const LibraryItem& item) override {
    add("downloadLibraryTrack").items = {item};
  }
  void startRadio(const QList<RadioSeed>& seeds) override { add("startRadio").seeds = seeds; }
  void redownloadCurrent() override { add("redownloadCurrent"); }
  bool busy() const override { return isBusy; }

private:
  // The reference points into calls and is good only until the next append, so callers fill it in
  // at once.
  Call& add(const QString& what) {
    calls.append(Call{});
    calls.last().what = what;
    return calls.last();
  }
};
