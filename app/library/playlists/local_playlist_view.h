#pragma once
// LocalPlaylistView: what the local playlist screen derives from a playlist's entries: the
// play queue (resolved tracks, and stand-ins for catalogue songs whose track row is gone),
// each row's queue position, the rows a filter leaves, the missing and restorable entries,
// and the order after a drag. A value; pure, any thread.

#include "persistence/playlist_entries.h"

#include <QList>
#include <QSet>

class LocalPlaylistView {
public:
  LocalPlaylistView() = default;
  LocalPlaylistView(QList<PlaylistEntry> entries, QSet<QString> missingFiles)
      : entries_(std::move(entries)), missing_(std::move(missingFiles)) {}

  const QList<PlaylistEntry>& entries() const { return entries_; }
  const QSet<QString>& missingFiles() const { return missing_; }

  // Entries without a resolved track (restorable and lost), not entries whose file is gone.
  int missingCount() const;
  QList<PlaylistEntry> restorable() const;
  // Resolved tracks (also with their file gone) and stand-ins, in entry order; lost entries
  // are left out.
  QList<TrackRecord> queueTracks() const;
  // The queue position of the entry at list position i.
  int playIndexOf(int i) const;
  static TrackRecord syntheticTrack(const PlaylistEntry& entry);

  // The list positions whose title, artist or album match the query; an entry without a
  // resolved track offers no texts, so any non-empty query hides it.
  QList<int> visibleIndices(const QString& query) const;

  enum class Tap { play, fileElsewhere, lost };
  Tap tapAt(int i) const;
  bool fileMissingAt(int i) const;

  // Moves the entry at `from` to `to` (counted after its removal); answers the ids in the
  // new order. Out-of-range positions change nothing.
  QList<qint64> move(int from, int to);
  // Puts the entries of `head` that are still here first, in that order, and the others
  // after them in their order (a reorder made on a first page, applied to the whole list);
  // answers the ids in the new order.
  QList<qint64> putFirst(const QList<qint64>& head);
  // Replaces the entry of the same id (a download bound it to a track).
  void replace(const PlaylistEntry& entry);
  QList<qint64> ids() const;

private:
  QList<PlaylistEntry> entries_;
  QSet<QString> missing_;
};
