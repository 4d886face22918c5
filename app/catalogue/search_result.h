#pragma once
// The catalogue's track row (SearchResult), its side files (AuxFile), the reference to a
// file outside the catalogue (PlaylistExtRef) and the song-id helpers. Rows are read from
// the service's JSON by every search, browse, album and playlist call and written back for
// the saved queue. Plain values, any thread.

#include "catalogue/catalogue_records.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

namespace json_fast {
class Object;
}  // namespace json_fast

struct AuxFile {
  QString filename;
  std::optional<QString> downloadUrl;
  std::optional<QString> mirrorUrl;
  qint64 fileSize = 0;

  QJsonObject toJson() const;
  friend bool operator==(const AuxFile&, const AuxFile&) = default;
};

struct PlaylistExtRef {
  QString fileName;
  std::optional<QString> relPath;
  QString entryPath;
  qint64 subsongIdx = 0;
  bool whole = false;
  std::optional<QString> title, artist, album, albumId, formatExt;
  std::optional<double> durationS;

  static PlaylistExtRef fromJson(const QJsonObject& o);
  static PlaylistExtRef fromJson(const json_fast::Object& o);
  // Never longer than kMaxJsonBytes of UTF-8, whatever the input; texts are clipped by
  // code points so a character is never split.
  QJsonObject toJson() const;
  static constexpr int kMaxJsonBytes = 2048;
};

struct SearchResult {
  QString songId;
  QString collection;
  std::optional<QString> title;
  QString filename;
  std::optional<QString> album;
  std::optional<QString> albumId;
  QString formatExt;
  bool formatExtInferred = false;
  std::optional<QString> downloadUrl;
  std::optional<QString> mirrorUrl;
  qint64 fileSize = 0;
  std::optional<qint64> year;
  QStringList artistNames;
  QStringList artistIds;
  qint64 totalCount = 0;
  std::optional<QString> platform;
  std::optional<double> rating;
  std::optional<qint64> popularity;
  std::optional<QString> artworkUrl;
  std::optional<qint64> trackPosition;
  qint64 subsongIdx = 0;
  std::optional<qint64> subsongCount;
  bool resolvedSubsong = false;
  std::optional<QString> topSongId;
  std::optional<qint64> topSubsongIndex;
  std::optional<qint64> listenerDays;
  std::optional<qint64> totalLengthMs;
  std::optional<qint64> durationMs;
  QList<AuxFile> auxFiles;
  std::optional<QString> localPath;
  std::optional<PlaylistTrackMeta> meta;
  QList<AlbumSubsong> subsongs;
  std::optional<QString> matchTrackTitle;
  std::optional<qint64> matchTrackIndex;
  std::optional<qint64> matchTrackLengthMs;
  bool isAlbum = false;
  std::optional<QString> path;
  bool hasVideo = false;
  std::optional<CompoPodium> compoPodium;
  std::optional<PlaylistExtRef> extRef;

  // Throws FormatException for a missing or non-text required field, or a song id shaped
  // like a path (the application's library references), and CatalogueTypeError for a value
  // of the wrong kind under any other read key. A row of the catalogue never names a file on
  // this disk: "_local_path" is not read here.
  static SearchResult fromJson(const QJsonObject& row);
  static SearchResult fromJson(const json_fast::Object& row);  // a row read from its bytes
  // A row the application wrote itself (toJson: the queue's rows), its local path and a
  // library reference's id included.
  static SearchResult fromSaved(const QJsonObject& row);
  // QJsonObject keeps its keys sorted; readers never depend on key order.
  QJsonObject toJson() const;

  struct Changes {
    std::optional<QStringList> artistNames;
    std::optional<QString> downloadUrl;
    bool dropDurationMs = false;
    std::optional<qint64> durationMs;
    std::optional<QString> filename;
    std::optional<QString> mirrorUrl;
    std::optional<bool> resolvedSubsong;
    std::optional<QString> songId;
    std::optional<qint64> subsongCount;
    std::optional<qint64> subsongIdx;
    std::optional<QList<AlbumSubsong>> subsongs;
    std::optional<QString> title;
    std::optional<QString> topSongId;
    std::optional<qint64> topSubsongIndex;
  };
  SearchResult copyWith(const Changes& c) const;
  SearchResult withSubsong(qint64 index, std::optional<qint64> durationMs = std::nullopt,
                           std::optional<QString> title = std::nullopt) const;
  SearchResult withSubsongEntry(qint64 index) const;
  void makeSubsongEntry(qint64 index);  // withSubsongEntry in place, for rows read in bulk
  SearchResult narrowedToFile(const AlbumSubsong& e) const;
  static SearchResult fromExtRef(const PlaylistExtRef& r, std::optional<qint64> position);
  SearchResult copyWithIdentity(const std::optional<QString>& album,
                                const std::optional<QString>& albumId,
                                const QString& collection) const;

  QString displayTitle() const;
  QString artistLabel() const;
  QString containerName() const;
  QString subsongTitleBase() const;
  qint64 totalFileSize() const;
  QString fileSizeLabel() const;
};

// The rules behind containerName and subsongTitleBase, for rows held as JSON (the queue's):
// a container's name is its file name without a short extension; a subsong title loses
// " (n)" suffixes only where they follow that name, so "Symphony (5)" stays whole.
QString containerNameOf(const QString& filename, const QString& displayTitle);
QString subsongTitleBaseOf(const QString& displayTitle, const QString& containerName);

// Application song ids: a catalogue UUID, UUID + "#" + n, or UUID + "?subsong=" + n.
std::optional<QString> catalogueSongId(const std::optional<QString>& id);
std::pair<std::optional<QString>, qint64> catalogueSongRef(const std::optional<QString>& id,
                                                           qint64 fallback);
std::optional<QString> playLogSongId(const QString& id);

// An artist credit as names ("A & B, C"): split on "," ";" and "&", trimmed, without empty
// parts, "null" or repeats, in order; and the catalogue id at a name's position, when there
// is a non-empty one.
QStringList splitArtistCredit(const QString& credit);
std::optional<QString> artistIdAt(const QStringList& ids, int index);
