/*
 * Keeps the entries in playlist order beside a set of missing file paths and computes its answers
 * from those two on request, with nothing cached. Building the queue and finding a row's place in
 * it rest on the same test: a resolved or restorable entry takes a place, a lost one has a row but
 * no place. Moving entries changes the list itself, so positions obtained earlier, such as those
 * from visibleIndices(), have to be asked for again afterwards.
 */
#include "library/playlists/local_playlist_view.h"

#include "blocks/library_sort.h"

#include <QFileInfo>
#include <QHash>

namespace {

// Has to accept the same entries as the two branches of queueTracks(), because playIndexOf()
// counts with it; a difference would make a row start the wrong song.
bool contributes(const PlaylistEntry& e) { return e.track || e.isRestorable(); }

std::optional<QString> nonEmpty(const std::optional<QString>& s) {
  return s && !s->isEmpty() ? s : std::nullopt;
}

}  // namespace

int LocalPlaylistView::missingCount() const {
  int n = 0;
  for (const PlaylistEntry& e : entries_)
    if (!e.track) ++n;
  return n;
}

QList<PlaylistEntry> LocalPlaylistView::restorable() const {
  QList<PlaylistEntry> out;
  for (const PlaylistEntry& e : entries_)
    if (e.isRestorable()) out.append(e);
  return out;
}

QList<TrackRecord> LocalPlaylistView::queueTracks() const {
  QList<TrackRecord> out;
  for (const PlaylistEntry& e : entries_) {
    if (e.track)
      out.append(*e.track);
    else if (e.isRestorable())
      out.append(syntheticTrack(e));
  }
  return out;
}

// With entries resolved, lost, resolved, position 2 gives 1, since the lost entry is not counted.
// A lost entry gets the index of the next queued one; tapAt() is what tells it apart.
int LocalPlaylistView::playIndexOf(int i) const {
  int n = 0;
  for (int k = 0; k < i && k < entries_.size(); ++k)
    if (contributes(entries_[k])) ++n;
  return n;
}

TrackRecord LocalPlaylistView::syntheticTrack(const PlaylistEntry& e) {
  TrackRecord t;
  // Built from the entry's id, not the song's, so two entries of one catalogue song stay distinct
  // in the queue.
  t.id = QStringLiteral("playlist-entry:") + QString::number(e.id);
  if (const auto fp = nonEmpty(e.filePath))
    t.filePath = *fp;
  else if (const auto rp = nonEmpty(e.relPath))
    t.filePath = *rp;
  else
    t.filePath = e.displayTitle();
  t.entryPath = e.entryPath;
  t.subsongIdx = e.subsongIdx;
  t.title = e.title;
  t.artist = e.artist;
  t.albumId = e.albumId;
  t.durationS = e.durationS;
  t.formatExt = e.formatExt;
  t.metaAlbum = e.album;
  t.source = QStringLiteral("online");
  t.onlineId = e.songId;
  t.isFavorite = false;
  t.inLibrary = false;
  t.playCount = 0;
  return t;
}

QList<int> LocalPlaylistView::visibleIndices(const QString& query) const {
  QList<int> out;
  out.reserve(entries_.size());
  for (int i = 0; i < entries_.size(); ++i) {
    const PlaylistEntry& e = entries_[i];
    if (query.isEmpty()) {
      out.append(i);
      continue;
    }
    if (!e.track) continue;
    const TrackRecord& t = *e.track;
    const QString title =
        t.title && !t.title->isEmpty() ? *t.title : QFileInfo(t.filePath).fileName();
    if (matchesFilterQuery(query, {title, t.artist, t.metaAlbum})) out.append(i);
  }
  return out;
}

bool LocalPlaylistView::fileMissingAt(int i) const {
  const PlaylistEntry& e = entries_[i];
  return e.track && missing_.contains(e.track->filePath);
}

LocalPlaylistView::Tap LocalPlaylistView::tapAt(int i) const {
  // Tested first because an entry whose file is gone still has its track and would otherwise count
  // as playable.
  if (fileMissingAt(i)) return Tap::fileElsewhere;
  if (!contributes(entries_[i])) return Tap::lost;
  return Tap::play;
}

// With A, B, C, D, move(0, 2) takes out A, leaving B, C, D, and inserts it at 2: B, C, A, D.
QList<qint64> LocalPlaylistView::move(int from, int to) {
  if (from >= 0 && from < entries_.size() && to >= 0 && to < entries_.size() && from != to) {
    const PlaylistEntry e = entries_.takeAt(from);
    entries_.insert(to, e);
  }
  return ids();
}

// With entries 1, 2, 3, 4 and head 3, 9, 3, 1 the result is 3, 1, 2, 4: the unknown 9 and the
// repeated 3 are skipped, so no entry is dropped or doubled.
QList<qint64> LocalPlaylistView::putFirst(const QList<qint64>& head) {
  QHash<qint64, qsizetype> at;
  for (qsizetype i = 0; i < entries_.size(); ++i) at.insert(entries_[i].id, i);
  QList<PlaylistEntry> ordered;
  ordered.reserve(entries_.size());
  QSet<qint64> taken;
  for (qint64 id : head)
    if (const auto it = at.constFind(id); it != at.cend() && !taken.contains(id)) {
      ordered.append(entries_[*it]);
      taken.insert(id);
    }
  for (const PlaylistEntry& e : entries_)
    if (!taken.contains(e.id)) ordered.append(e);
  entries_ = std::move(ordered);
  return ids();
}

void LocalPlaylistView::replace(const PlaylistEntry& entry) {
  for (PlaylistEntry& e : entries_)
    if (e.id == entry.id) e = entry;
}

QList<qint64> LocalPlaylistView::ids() const {
  QList<qint64> out;
  out.reserve(entries_.size());
  for (const PlaylistEntry& e : entries_) out.append(e.id);
  return out;
}
