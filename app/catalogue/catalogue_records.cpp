/*
 * Turns the JSON values of catalogue rows into small records and formats byte counts for display.
 * Each reader has one template body, which the overloads at the end instantiate for QJsonValue and
 * json_fast::Value, so both parsers follow the same rules. Fields go through tolerantText and
 * tolerantInteger, which give an empty optional for a value of another kind instead of failing the
 * row.
 */
#include "catalogue/catalogue_records.h"

#include "catalogue/json_fast.h"
#include "catalogue/json_read.h"

#include <QJsonObject>
#include <cmath>

// Keys are "name"_L1: looked up without making a QString.
using namespace Qt::Literals::StringLiterals;

// The unit is chosen before rounding: 1536 gives "2 KB" and 1572864 gives "1.5 MB". A negative
// count stays in bytes.
QString byteSizeLabel(qint64 n) {
  if (n < 1024) return QStringLiteral("%1 B").arg(n);
  if (n < 1048576) return QStringLiteral("%1 KB").arg(std::llround(double(n) / 1024.0));
  return QStringLiteral("%1 MB").arg(QString::number(double(n) / 1048576.0, 'f', 1));
}

namespace {

// The readers' one body for both kinds of value (QJsonValue, json_fast::Value).
template <typename V>
std::optional<QString> tolerantText(const V& v) {
  return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
}

template <typename V>
std::optional<qint64> tolerantInteger(const V& v) {
  // In Qt every JSON number passes isDouble, integers included; a string such as "12" does not,
  // and reads as absent.
  return v.isDouble() ? std::optional<qint64>(json_read::integerPart(v.toDouble())) : std::nullopt;
}

template <typename V>
AlbumSubsong albumSubsongOf(const V& v) {
  // A QJsonValue that is no object converts to an empty one, so the result then has all five
  // fields empty.
  const auto o = v.toObject();
  return {tolerantText(o.value("file"_L1)), tolerantInteger(o.value("subsong"_L1)),
          tolerantText(o.value("title"_L1)), tolerantInteger(o.value("length_ms"_L1)),
          tolerantText(o.value("artist"_L1))};
}

template <typename V>
std::optional<PlaylistTrackMeta> trackMetaOf(const V& v) {
  if (!v.isObject()) return std::nullopt;
  const auto o = v.toObject();
  bool any = false;
  // A key counts when it is present and not null, whatever its type: {"rank": "first"} still gives
  // a record, with every field empty. "kind" is tested here but not stored.
  for (const char* key : {"rank", "production", "group", "party", "year", "kind"}) {
    const auto x = o.value(QLatin1String(key));
    any = any || !(x.isUndefined() || x.isNull());
  }
  if (!any) return std::nullopt;
  return PlaylistTrackMeta{tolerantInteger(o.value("rank"_L1)),
                           tolerantText(o.value("production"_L1)),
                           tolerantText(o.value("group"_L1)), tolerantText(o.value("party"_L1)),
                           tolerantInteger(o.value("year"_L1))};
}

template <typename V>
std::optional<CompoPodium> podiumOf(const V& v) {
  if (!v.isObject()) return std::nullopt;
  const auto o = v.toObject();
  const auto rank = tolerantInteger(o.value("rank"_L1));
  // The range is checked on the 64-bit value, before the narrowing to int, so a huge rank cannot
  // wrap into 1..3.
  if (!rank || *rank < 1 || *rank > 3) return std::nullopt;
  CompoPodium p;
  p.rank = int(*rank);
  p.via = tolerantText(o.value("via"_L1)).value_or(QStringLiteral("self"));
  p.competitionId = tolerantInteger(o.value("competition_id"_L1));
  p.competitionName = tolerantText(o.value("competition_name"_L1));
  p.party = tolerantText(o.value("party"_L1));
  p.playlistId = tolerantText(o.value("playlist_id"_L1));
  p.playlistName = tolerantText(o.value("playlist_name"_L1));
  p.production = tolerantText(o.value("production"_L1));
  return p;
}

}  // namespace

namespace tolerant {
std::optional<QString> text(const QJsonValue& v) { return tolerantText(v); }
std::optional<QString> text(const json_fast::Value& v) { return tolerantText(v); }
std::optional<qint64> integer(const QJsonValue& v) { return tolerantInteger(v); }
std::optional<qint64> integer(const json_fast::Value& v) { return tolerantInteger(v); }
}  // namespace tolerant

AlbumSubsong AlbumSubsong::fromJson(const QJsonValue& v) { return albumSubsongOf(v); }
AlbumSubsong AlbumSubsong::fromJson(const json_fast::Value& v) { return albumSubsongOf(v); }

std::optional<PlaylistTrackMeta> PlaylistTrackMeta::fromJson(const QJsonValue& v) {
  return trackMetaOf(v);
}
std::optional<PlaylistTrackMeta> PlaylistTrackMeta::fromJson(const json_fast::Value& v) {
  return trackMetaOf(v);
}

std::optional<CompoPodium> CompoPodium::fromJson(const QJsonValue& v) { return podiumOf(v); }
std::optional<CompoPodium> CompoPodium::fromJson(const json_fast::Value& v) { return podiumOf(v); }
