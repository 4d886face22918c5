#pragma once
// TrackRecord: one row of the tracks table as a value (also the saved-queue form of a
// local queue entry). fromMap is tolerant: a column of an unexpected type is converted
// or read as none, so one odd row never fails a whole list.

#include <QDateTime>
#include <QString>
#include <QVariantMap>
#include <optional>

struct TrackRecord {
  QString id;
  QString filePath;
  QString entryPath;
  qint64 subsongIdx = 0;
  std::optional<QString> title;
  std::optional<QString> artist;
  std::optional<QString> metaAlbum;
  std::optional<QString> albumId;
  std::optional<qint64> position;
  std::optional<double> durationS;
  std::optional<QString> formatExt;
  std::optional<qint64> subsongCount;
  QString source = QStringLiteral("local");
  std::optional<QString> onlineId;
  std::optional<QString> artworkUrl;
  std::optional<QString> collectionSlug;
  std::optional<QString> platformName;
  std::optional<qint64> year;
  bool isFavorite = false;
  bool inLibrary = false;
  qint64 playCount = 0;
  std::optional<QDateTime> lastPlayedAt;

  static TrackRecord fromMap(const QVariantMap& row);
  QVariantMap toPersistMap() const;
  QString displayTitle() const;

  struct Changes {
    std::optional<QString> title, artist, metaAlbum;
    std::optional<double> durationS;
    std::optional<QString> formatExt;
  };
  TrackRecord copyWith(const Changes& c) const;

  bool operator==(const TrackRecord&) const = default;
};
