#pragma once
// Playlists on the catalogue service: the server playlist (the user's own or a public one,
// with its review state), the result of a conditional write and the entry payload. A
// playlist's version is its "updated_at", kept to the microsecond so that a write sent
// back with it matches. Plain values, any thread.

#include "catalogue/search_result.h"
#include "catalogue/service_time.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <optional>

struct Playlist {
  QString id;
  QString slug;
  QString name = QStringLiteral("?");
  std::optional<QString> description;
  std::optional<QString> coverUrl;
  qint64 trackCount = 0;
  QStringList tags;
  std::optional<QString> matchReason;
  qint64 totalCount = -1;
  bool isOwned = false;
  std::optional<ServiceTime> updatedAt;
  QString reviewStatus = QStringLiteral("private");  // never submitted
  std::optional<QString> reviewNote;
  std::optional<QString> authorName;
  std::optional<bool> inLibrary;

  static Playlist fromJson(const QJsonObject& o);  // FormatException without a text "id"
  bool isPendingReview() const { return reviewStatus == QLatin1String("pending"); }
  bool isApproved() const { return reviewStatus == QLatin1String("approved"); }
  bool isReviewRejected() const { return reviewStatus == QLatin1String("rejected"); }
};

struct PlaylistWriteResult {
  bool conflict = false;  // a stale version: nothing was applied
  std::optional<ServiceTime> updatedAt;
  std::optional<Playlist> playlist;  // the server's current playlist

  static PlaylistWriteResult fromAnswer(const QJsonValue& answer);
};

// One entry sent to the service: a catalogue song, a file outside the catalogue, or both.
struct PlaylistItemPayload {
  std::optional<QString> songId;
  std::optional<PlaylistExtRef> extRef;

  // {"song_id": the catalogue id or null, "ext_ref": ... only when there is one}
  QJsonObject toJson() const;
};
