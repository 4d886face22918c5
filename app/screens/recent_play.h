#pragma once
// What a tap on a recently played entry plays: a playable queue rebuilt for the entry.
// An album entry gives the album's local tracks, a multi-song file split into its subsongs
// (by the Amiga metadata service, an M3U playlist beside it, the catalogue's count or the
// engine's probe), or the module files of its album folder when the database knows fewer;
// failing all that, the catalogue's rows of that album. A track entry of a multi-song file
// gives its subsongs starting at the entry's; anything else is the entry alone.
//
// The steps are given as services so tests can fake them; the standard services run every
// disk and engine step (folder walks, playlists, probes, module expansion) on a pool
// thread, and the database and catalogue through their own asynchronous calls. GUI thread.

#include <QCoro/QCoroTask>
#include <QList>
#include <QStringList>
#include <functional>
#include <optional>

#include "catalogue/search_result.h"
#include "engine/engine_types.h"
#include "persistence/play_history.h"
#include "persistence/track_record.h"

class LocalDb;

struct RecentPlayServices {
  std::function<QCoro::Task<QList<TrackRecord>>(QString album, std::optional<QString> albumId,
                                                QString nearFilePath)>
      albumTracks;
  std::function<QCoro::Task<QList<TrackRecord>>(QString path)> fileTracks;
  std::function<QCoro::Task<bool>(QString albumId)> albumMaterialised;
  // The subsong count the catalogue knows for a song, none when it knows none.
  std::function<QCoro::Task<std::optional<qint64>>(QString songId)> catalogueSubsongCount;
  std::function<QCoro::Task<QList<SearchResult>>(QString album)> catalogueAlbum;
  // Playable subsongs of an Amiga player file (index, length in ms), empty when unknown.
  std::function<QCoro::Task<QList<QPair<qint64, qint64>>>(QString path)> uadePlayable;
  // Disk and engine:
  std::function<QCoro::Task<bool>(QString path)> exists;
  std::function<QCoro::Task<QList<SubsongInfo>>(QString path)> m3uEntries;  // none: empty
  std::function<QCoro::Task<int>(QString path)> probeCount;
  std::function<QCoro::Task<QList<int>>(QString path, int count)> subsongIndices;
  // The music files below a folder (recursively), sorted by path.
  std::function<QCoro::Task<QStringList>(QString dir)> audioFilesBelow;
  std::function<QCoro::Task<QList<TrackRecord>>(QList<TrackRecord> rows)> expandModules;

  static RecentPlayServices standard(LocalDb* db);
};

struct RecentPlan {
  enum class Kind { Local, Catalogue, Single };
  Kind kind = Kind::Single;
  QList<TrackRecord> local;  // Local
  std::optional<int> start;  // Local: where playing begins
  QList<SearchResult> catalogue;
  TrackRecord single;  // Single: what is queued (playing now takes the entry itself)
};

QCoro::Task<RecentPlan> resolveRecentTap(RecentEntry entry, RecentPlayServices services);
// The entry as a track: what is played now, or queued when the library has no row of it.
TrackRecord recentEntryRecord(const RecentEntry& entry);

// Whether a folder scan counts the file as music (by its extension or Amiga-style prefix).
bool isRecentScanAudio(const QString& fileName);
