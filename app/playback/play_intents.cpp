/*
 * Turns screen requests into queue controller calls, checking first that the queue still exists.
 * The QPointer members become null when their controllers are destroyed, so this object may
 * outlive them. Empty song and track lists stop here and cannot replace the current queue.
 */
#include "playback/play_intents.h"

#include "playback/player_controller.h"
#include "playback/queue_controller.h"

PlayIntents::PlayIntents(QueueController* queue, PlayerController* player)
    : queue_(queue), player_(player) {}

void PlayIntents::playRow(const SearchResult& row) {
  if (queue_) queue_->startAlbumQueue({row}, 0);
}

// The widget is unused here. playRow is virtual, so a direct subclass that overrides it changes
// taps too.
void PlayIntents::tapRow(QWidget*, const SearchResult& row) { playRow(row); }

void PlayIntents::playRows(const QList<SearchResult>& rows, std::optional<int> start) {
  if (queue_ && !rows.isEmpty()) queue_->startAlbumQueue(rows, start);
}

void PlayIntents::enqueue(const SearchResult& row, Placement placement) {
  if (queue_) queue_->addSong(row, placement == Placement::End);
}

void PlayIntents::enqueueRows(const QList<SearchResult>& rows, Placement placement, bool silent) {
  if (queue_ && !rows.isEmpty()) queue_->addRows(rows, placement == Placement::End, silent);
}

void PlayIntents::playLocal(const QList<TrackRecord>& tracks, std::optional<int> start) {
  if (queue_ && !tracks.isEmpty()) queue_->startLocalTrackQueue(tracks, start);
}

void PlayIntents::enqueueLocal(const QList<TrackRecord>& tracks, Placement placement) {
  if (queue_ && !tracks.isEmpty())
    queue_->addLocalTracks(tracks, placement == Placement::End);
}

void PlayIntents::playLocalFile(const TrackRecord& track) {
  if (!queue_) return;
  TrackLoad load;
  load.track = track.track();
  queue_->playSingleFile(load);
}

void PlayIntents::downloadAndPlay(const SearchResult& row) {
  if (queue_) queue_->downloadAndPlayOnline(row);
}

void PlayIntents::downloadLibraryTrack(const LibraryItem& item) {
  if (queue_) queue_->downloadLibraryTrack(item);
}

void PlayIntents::startRadio(const QList<RadioSeed>& seeds) {
  if (!queue_) return;
  QList<QueueController::RadioSeed> s;
  // The queue has its own seed type, so the fields are copied across; an empty list is still
  // passed on.
  for (const RadioSeed& seed : seeds) s.append({seed.kind, seed.id});
  queue_->startFeaturedRadio(s);
}

void PlayIntents::redownloadCurrent() {
  if (queue_) queue_->redownloadCurrentTrack();
}

bool PlayIntents::busy() const {
  // A non-empty queue is enough, even without a player; otherwise a loaded file decides.
  if (queue_ && queue_->queue().size() > 0) return true;
  return player_ && player_->hasFile();
}
