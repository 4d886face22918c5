#pragma once
// Records of the account calls: the account summary, the result of an e-mail login, of a
// display-name change, and one entry of the account's key-value state. Times keep the
// service's microseconds. Plain values, any thread.

#include "catalogue/service_time.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>

struct QuavenAccount {
  std::optional<QString> email;
  std::optional<QString> displayName;
  bool emailVerified = false;
  std::optional<ServiceTime> createdAt;
  qint64 librarySongs = 0, libraryAlbums = 0, libraryPlaylists = 0, playlists = 0, plays = 0;

  static QuavenAccount fromJson(const QJsonObject& row);  // CatalogueTypeError on a wrong kind
};

struct LoginResult {
  QString userId;
  bool created = false;
  bool merged = false;
  std::optional<QString> token;

  static LoginResult fromJson(const QJsonObject& row);
};

struct DisplayNameResult {
  QString displayName;
  qint64 playlistsBackInReview = 0;

  static DisplayNameResult fromJson(const QJsonObject& row);
};

struct UserStateEntry {
  QJsonValue value;
  std::optional<ServiceTime> updatedAt;
};
