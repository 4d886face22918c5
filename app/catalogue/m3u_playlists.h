#pragma once
// Extended M3U playlists: entry lines (a file, optionally followed by "::" and the fields
// type, track, title, duration) become subsong rows; the comment block before the first
// entry becomes an M3uInfo (album, artists, genre, image, free key: value notes); the
// playlist that belongs to a music file is chosen among those in its folder. Plain text
// processing and one non-recursive folder listing; nothing touches the network or the
// engine. Synchronous and blocking (file reads): call it off the UI thread. An
// M3uLookupCache is owned by one batch on one thread.

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <optional>

#include "engine/engine_types.h"

struct M3uInfo {
  std::optional<QString> playlist, album;
  QStringList artists;
  std::optional<QString> genre, image;
  QList<QPair<QString, QString>> fields;  // free header lines, in file order

  bool isEmpty() const {
    return !playlist && !album && !genre && !image && artists.isEmpty() && fields.isEmpty();
  }
};

// Memoises the lookups of one batch (an import, a multi-file open): each folder is listed
// once and each playlist read, counted and parsed once. Nothing is evicted.
struct M3uLookupCache {
  QHash<QString, QStringList> dirFiles;
  QHash<QString, QString> texts;
  QHash<QString, int> entryCounts;
  QHash<QString, QList<SubsongInfo>> subsongs;
  QHash<QString, std::optional<M3uInfo>> infos;  // none: the lookup found nothing useful
};

namespace m3u {

// Playlists read whole (their header, their tags) larger than this are refused as unreadable.
inline constexpr qint64 kMaxTextBytes = 8 << 20;

// Where the entries of a playlist may point. A playlist the application unpacked, downloaded
// or keeps in one of its own folders names files by name inside its own folder only: an
// absolute entry there must never make a row (and a later delete) reach a file elsewhere.
// Only a playlist the user opened from their own disk may name files anywhere.
enum class EntryScope { OwnFolder, AnyPath };

// Rows of the playlist's entries; relative entries resolve by their last component inside
// dir (sub-folders named by an entry are not followed), absolute ones likewise unless scope
// is AnyPath. A component that is empty, "." or ".." becomes "_": no entry leaves dir.
// With maxEntries at 0 or more, only the first maxEntries entries are read (and numbered
// among themselves); `more` tells whether the playlist holds others.
QList<SubsongInfo> parseM3uToSubsongs(const QString& text, const QString& dir,
                                      EntryScope scope = EntryScope::OwnFolder,
                                      int maxEntries = -1, bool* more = nullptr);
// The rows of a playlist file read as a stream up to maxEntries entries (then `more` is set),
// whatever the file's size: strict UTF-8 as far as it was read, else Latin-1. Lines longer
// than 64 KiB are skipped. Throws std::runtime_error when the file cannot be read.
QList<SubsongInfo> readM3uEntries(const QString& path, const QString& dir,
                                  EntryScope scope = EntryScope::OwnFolder, int maxEntries = -1,
                                  bool* more = nullptr);
// Strict UTF-8, else Latin-1 (every byte one character).
QString decodeText(const QByteArray& bytes);
// decodeText of the file. Throws std::runtime_error when the file cannot be read.
QString readM3uText(const QString& path);
// The year of "# @DATE yyyy" or "# Copyright yyyy", the first line that has one.
std::optional<int> parseM3uYear(const QString& text);
// The header's artists, else those of "# Music by", "# @COMPOSER" or "# @ARTIST".
QStringList parseM3uArtists(const QString& text);
// Lower-case base name -> title, from the "# %TITLE% name" line before each entry of a tag
// playlist ("!tags.m3u").
QHash<QString, QString> tagTitles(const QString& text);
// The value of the first "#@TAG value" line (any case, blanks allowed after "#" and "@").
std::optional<QString> directive(const QString& text, const QString& tag);
M3uInfo parseM3uInfo(const QString& text);
QStringList splitM3uArtists(const QString& text);
int countM3uEntries(const QString& text);
std::optional<qint64> parseM3uDuration(const QString& field);
QStringList splitEscapedCsv(const QString& text);

// The playlist of a music file in dir, or none. Read failures throw.
std::optional<QString> findM3uForFile(const QString& dir, const QString& filePath,
                                      M3uLookupCache* cache = nullptr);
std::optional<QString> pickPlaylistM3u(const QStringList& files,
                                       const std::optional<QString>& stemForTie,
                                       M3uLookupCache* cache = nullptr);
// The rows of the playlist beside path (none when there is none or it has no entry).
// Read failures throw.
std::optional<QList<SubsongInfo>> probeLocalM3u(const QString& path,
                                                M3uLookupCache* cache = nullptr);
// Never throws: failures give none.
std::optional<M3uInfo> localM3uInfo(const QString& path, M3uLookupCache* cache = nullptr);
// The one row of the playlist beside path that names path's file; none otherwise.
std::optional<SubsongInfo> localM3uEntryFor(const QString& path, M3uLookupCache* cache);

}  // namespace m3u
