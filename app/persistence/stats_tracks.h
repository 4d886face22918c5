#pragma once
// StatsTracks: every track as the statistics describe it (track key, artwork, artist,
// album, format, collection and length), read in one pass and shared by the summaries of
// every window while the tracks' described columns are unchanged (TracksState), so that a
// window's summary reads only its plays. The process keeps the latest one read outside a
// caller's transaction; each summary holds the one it was built on. Immutable once built;
// safe for any thread.

#include "persistence/sqlite_values.h"
#include "persistence/stamped_cache.h"

#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace localdb::stats {

// What a track or an account key contributes to the rows it is folded into.
struct Described {
  sqlvalue::Slice k, artwork;
  int artist = -1, albumId = -1, albumName = -1, format = -1, collection = -1;
  std::optional<qint64> durationMs;
};

// Album names that map to exactly one catalogue album id: name id -> album id id, or -2
// when two ids share the name.
using AlbumIds = std::unordered_map<int, int>;
void noteAlbumName(AlbumIds& uuid, int name, int albumId, const sqlvalue::Interner& values);

struct StatsTracks {
  struct Track : Described {
    sqlvalue::Slice id;
    int key = -1;  // the number of its track key, shared by the tracks of an equal key
  };

  // A summary continues these with the values of the account's plays.
  sqlvalue::Arena arena;
  sqlvalue::Interner artists, albums, formats, collections;
  std::vector<Track> tracks;              // in the order the table gives them
  std::vector<sqlvalue::Slice> keyTexts;  // by key number
  sqlvalue::SliceIndex keys;              // key text -> key number
  sqlvalue::SliceIndex ids;               // track id -> index of tracks
  std::vector<int> byRef;                 // a play's track_ref -> index of tracks, or -1
  AlbumIds albumIds;                      // of every track
  TracksState state;

  // The track of an id as the event list's join matches it; -1 when none.
  int indexOf(int type, QByteArrayView id) const {
    return type == SQLITE_NULL ? -1 : ids.find(arena, type, id);
  }
  // Whether a play's track_ref is that of a track here.
  bool hasRef(qint64 ref) const {
    return ref >= 0 && quint64(ref) < byRef.size() && byRef[size_t(ref)] >= 0;
  }
};

// The tracks in the state the caller's transaction sees: the kept ones when they are of
// that state, else read now, and kept when keep says that what is read may be kept.
std::shared_ptr<const StatsTracks> statsTracks(sqlite3* db, bool keep);

}  // namespace localdb::stats
