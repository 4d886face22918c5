#pragma once
// The SQL of the listening statistics: the event list that defines every figure (one row
// per counted play, statsEventsCte in listening_stats.h), and the statements the summary
// and the top tracks read instead, with the order of the columns they answer. The
// summary's reads are folds (sqlvalue::foldRows): their columns are the fold's arguments.

#include "persistence/sqlite_db.h"

#include <QString>
#include <QStringList>

namespace localdb::stats::sql {

// Every track: the parts of its track key, its descriptive columns, its format as stored
// and its length.
enum TrackColumn {
  tId,
  tExtKey,
  tOnlineId,
  tFilePath,
  tEntryPath,
  tSubsong,
  tArtist,
  tAlbumId,
  tAlbumName,
  tArtwork,
  tFormat,
  tDurationMs
};
QString tracks();
// The integers the plays refer to track ids by (play_refs.h): (ref, track id).
QString trackRefs();
// A stored format (bound) as the event list names it.
QString formatOf();
// The columns of the tracks that the statistics read from their snapshot of them.
const QStringList& describedTrackColumns();

// (album name, album id) of the account's track metadata, both set.
QString accountAlbumNames();

// Every account key that has plays, described once.
enum AccountKeyColumn {
  aSongId,
  aSubsong,
  aExtKey,
  aTrackKey,
  aArtist,
  aAlbumId,
  aAlbumName,
  aArtwork,
  aFormat,
  aCollection,
  aDurationMs
};
QString accountKeys();

// The counted local plays within the window condition, by their tracks' integer refs.
enum LocalPlayColumn { lTrackRef, lBackend, lPlayedAt, lPlayedMs };
QString localPlays(bool merged, const QString& windowCond);

// The running totals of play_totals.h: per track (id, plays, known ms, plays of unknown
// length, last instant); per engine (name, plays, known ms); per hour (hour, plays); the
// plays of unknown length (track id, engine); and the totalled plays of one track (engine,
// instant, length; bound: the bytes of the track id).
QString trackTotals();
QString engineTotals();
QString hourTotals();
QString playsOfUnknownLength();
QString totalledPlaysOf();

// The account's plays within the window condition.
enum AccountPlayColumn { pSongId, pSubsong, pExtKey, pBackend, pPlayedAt, pPlayedMs };
QString accountPlays(const QString& windowCond);

// The descriptive columns of one listed track key's row, folded by MAX: of a local track
// (bound: its id), or of an account key (bound: song id, subsong, ext key).
inline constexpr int kTopTrackColumns = 8;
QString topTrackLocal();
QString topTrackAccount();
// A listed track as a tracks row with stat_plays (column 19), bound: key, plays and the
// folded columns above.
inline constexpr int kTopTrackPlaysColumn = 19;
QString topTrackRow();

// The instants (played_at) of the counted plays that meet cond; the parameters of cond
// come twice when merged.
QString playInstants(bool merged, const QString& cond);
// As a fold, each instant with its local play's track_ref (-1 for the account's); whether
// a ref has a track is left to the reader.
QString instantRefsFolded(bool merged, const QString& cond);
// Plays per local period ("k", "n") of the instants of playInstants.
QString periodCounts(const QString& instants, bool byDay);
// The local period of one instant (bound).
QString periodOf(bool byDay);

}  // namespace localdb::stats::sql
