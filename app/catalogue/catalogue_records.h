#pragma once
// Small immutable records carried by catalogue rows: the members of a container or album
// row, the extra facts of a playlist row and a demoparty podium place. Tolerant readers:
// a value of an unexpected kind reads as absent. Plain values, any thread.

#include <QJsonValue>
#include <QString>
#include <optional>

namespace json_fast {
class Value;
}  // namespace json_fast

// Each reader also takes a json_fast::Value (an answer read from its bytes), with the same rules.

struct AlbumSubsong {
  std::optional<QString> file;
  std::optional<qint64> subsong;
  std::optional<QString> title;
  std::optional<qint64> lengthMs;
  std::optional<QString> artist;

  static AlbumSubsong fromJson(const QJsonValue& v);
  static AlbumSubsong fromJson(const json_fast::Value& v);
  friend bool operator==(const AlbumSubsong&, const AlbumSubsong&) = default;
};

struct PlaylistTrackMeta {
  std::optional<qint64> rank;
  std::optional<QString> production;
  std::optional<QString> group;
  std::optional<QString> party;
  std::optional<qint64> year;

  // None for a non-object or an object without any of its six keys.
  static std::optional<PlaylistTrackMeta> fromJson(const QJsonValue& v);
  static std::optional<PlaylistTrackMeta> fromJson(const json_fast::Value& v);
};

struct CompoPodium {
  int rank = 1;  // 1..3
  QString via = QStringLiteral("self");
  std::optional<qint64> competitionId;
  std::optional<QString> competitionName;
  std::optional<QString> party;
  std::optional<QString> playlistId;
  std::optional<QString> playlistName;
  std::optional<QString> production;

  // None for a non-object, or a rank that is missing, null or outside 1..3.
  static std::optional<CompoPodium> fromJson(const QJsonValue& v);
  static std::optional<CompoPodium> fromJson(const json_fast::Value& v);
};

// "n B", "n KB" (no decimals, halves away from zero) or "n.n MB".
QString byteSizeLabel(qint64 bytes);

namespace tolerant {
std::optional<QString> text(const QJsonValue& v);
std::optional<qint64> integer(const QJsonValue& v);
std::optional<QString> text(const json_fast::Value& v);
std::optional<qint64> integer(const json_fast::Value& v);
}  // namespace tolerant
