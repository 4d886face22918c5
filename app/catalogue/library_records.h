#pragma once
// Records of the account's library (songs, albums, the short id form), play statistics,
// play history and a library batch's result. Times keep the service's microseconds.
// Plain values, any thread.

#include "catalogue/search_result.h"
#include "catalogue/service_time.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

struct UserLibrarySong {
  QString songId;
  std::optional<QString> title, album, collection, platform, artworkUrl, downloadUrl;
  bool inLibrary = true;  // a missing key counts as in the library
  bool favourite = false;
  std::optional<ServiceTime> updatedAt;
  std::optional<qint64> subsongIndex;
  std::optional<QString> extKey;
  std::optional<PlaylistExtRef> extRef;

  static UserLibrarySong fromJson(const QJsonObject& o);
};

struct UserLibraryAlbum {
  QString albumId;
  QString name = QStringLiteral("?");
  std::optional<QString> collection, platform, artworkUrl;
  bool inLibrary = true;
  bool favourite = false;
  std::optional<ServiceTime> updatedAt;

  static UserLibraryAlbum fromJson(const QJsonObject& o);
};

// The short form of a library item.
struct LibraryIdRow {
  QString kind = QStringLiteral("song");
  QString id;
  std::optional<qint64> subsongIndex;
  std::optional<QString> extKey;
  std::optional<ServiceTime> updatedAt;
  bool favourite = false;

  static LibraryIdRow fromJson(const QJsonObject& o);
};

struct UserPlayStat {
  std::optional<QString> songId;
  qint64 subsongIndex = 0;
  std::optional<PlaylistExtRef> extRef;
  qint64 playCount = 0;
  std::optional<ServiceTime> lastPlayedAt;

  static UserPlayStat fromJson(const QJsonObject& o);
};

struct UserPlayEvent {
  QString kind;  // "song" or "ext"
  std::optional<QString> songId;
  qint64 subsongIndex = 0;
  std::optional<QString> extKey;
  std::optional<PlaylistExtRef> extRef;
  qint64 playedMs = 0;
  std::optional<ServiceTime> playedAt;
  std::optional<QString> backend;

  static UserPlayEvent fromJson(const QJsonObject& o);
};

struct ExtPlayEvent {
  std::optional<PlaylistExtRef> extRef;
  qint64 durationMs = 0;
  std::optional<ServiceTime> playedAt;

  static ExtPlayEvent fromJson(const QJsonObject& o);
};

struct LibraryBatchRejection {
  qint64 index = 0;  // position of the item in the sent batch
  QString code;      // "23514": refused for good; any other: try again later
  friend bool operator==(const LibraryBatchRejection&, const LibraryBatchRejection&) = default;
};

struct LibraryBatchResult {
  qint64 applied = 0;
  QList<LibraryBatchRejection> rejected;

  // From the first row of the answer; (0, none) for anything but an object.
  static LibraryBatchResult fromAnswer(const QJsonValue& answer);
};
