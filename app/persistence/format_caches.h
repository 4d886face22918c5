#pragma once
// Per-file metadata fetched from the catalogue and kept in the library database, keyed
// by the tune's digest: UADE module information, SID STIL blocks per subsong, SAP STIL
// information. Plain functions over a connection (LocalDb's worker); none notifies.
// UadeInfo/UadeSubsong are the records the catalogue client fills and reads back.

#include "persistence/sqlite_db.h"

#include <QJsonValue>
#include <optional>

struct SidCover {
  std::optional<QString> title, artist, comment;
  bool operator==(const SidCover&) const = default;
};

struct SidSubsongCache {
  qint64 subsongIdx = 0;
  std::optional<qint64> lengthMs;
  std::optional<QString> stilName, stilAuthor, stilTitle, stilArtist, stilComment;
  QList<SidCover> stilCovers;
  static SidSubsongCache fromRow(const QVariantMap& r);
  bool operator==(const SidSubsongCache&) const = default;
};

struct SapInfoCache {
  std::optional<QString> stilName, stilAuthor, stilTitle, stilArtist, stilComment;
  QList<SidCover> stilCovers;
  bool isEmpty() const;
  bool operator==(const SapInfoCache&) const = default;
};

struct UadeSubsong {
  qint64 idx = 0;
  std::optional<qint64> lengthMs;
  std::optional<QString> songend;
  bool operator==(const UadeSubsong&) const = default;
};

struct UadeInfo {
  qint64 minSubsong = 1;
  qint64 subsongCount = 0;
  std::optional<QString> format;
  std::optional<qint64> channels;
  QStringList authors;
  std::optional<QString> album;
  std::optional<qint64> year;
  QList<UadeSubsong> subsongs;
  bool operator==(const UadeInfo&) const = default;
};

// None for no covers; a key is written only when its value is present.
std::optional<QString> encodeSidCovers(const QList<SidCover>& covers);
// Anything that is not a JSON array of objects reads as no covers.
QList<SidCover> decodeSidCovers(const std::optional<QString>& json);
QList<SidCover> sidCoversFromJson(const QJsonValue& value);

namespace localdb {

// Throws when the stored authors are not a JSON array.
std::optional<UadeInfo> getUadeCache(sqlite3* db, const QString& md5);
void upsertUadeCache(sqlite3* db, const QString& md5, const UadeInfo& info, qint64 now);

// None when the digest was never stored; an empty list for a tune stored without subsongs.
std::optional<QList<SidSubsongCache>> getSidInfoCache(sqlite3* db, const QString& md5);
std::optional<SidSubsongCache> getSidGlobalStilCache(sqlite3* db, const QString& md5);
void upsertSidInfoCache(sqlite3* db, const QString& md5, const QList<SidSubsongCache>& subsongs,
                        const std::optional<SidSubsongCache>& global, qint64 now);

std::optional<SapInfoCache> getSapInfoCache(sqlite3* db, const QString& md5);
void upsertSapInfoCache(sqlite3* db, const QString& md5, const SapInfoCache& info, qint64 now);

struct SidTrackMeta {
  std::optional<double> durationS;
  std::optional<QString> title;
  std::optional<QString> artist;         // fills an empty artist only
  std::optional<QString> artistToClear;  // a stored artist equal to it is removed
};
// Given both artists, a stored artist that is empty or equal to artistToClear becomes
// artist. False when nothing was to be written.
bool updateSidTrackMeta(sqlite3* db, const QString& filePath, qint64 subsong,
                        const SidTrackMeta& m);

}  // namespace localdb
