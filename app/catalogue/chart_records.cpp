/*
 * Builds chart, popularity, competition, featured-slot and asset records from JSON objects,
 * reading the keys through the json_read helpers. A row that lacks a field read with reqText is
 * refused with a FormatException; other missing fields become an empty optional, an empty text, 0,
 * false or "?". The ranking of a competition entry is kept as text, and rankNumber derives a
 * number from it on request.
 */
#include "catalogue/chart_records.h"

#include "catalogue/json_read.h"
#include "catalogue/utf8_literal.h"

#include <QRegularExpression>

// Keys are "name"_L1: looked up without making a QString.
using namespace Qt::Literals::StringLiterals;

using namespace json_read;
using catalogue::L;

namespace {
// Anything but an object gives an empty map, so absent parameters and {} look the same to the
// caller.
QVariantMap paramsOf(const QJsonValue& v) {
  return v.isObject() ? v.toObject().toVariantMap() : QVariantMap();
}
}  // namespace

PopularAlbum PopularAlbum::fromJson(const QJsonObject& o) {
  // The values are positional and must follow the field order of PopularAlbum; two swapped
  // neighbours of compatible types would still compile.
  return {reqText(o, "album_id"_L1, "popular album"), optText(o, "name"_L1).value_or(QString()),
          optText(o, "platform"_L1), optText(o, "collection"_L1).value_or(QString()),
          optText(o, "artwork_url"_L1)};
}

PopularArtist PopularArtist::fromJson(const QJsonObject& o) {
  return {optText(o, "artist_id"_L1), asText(o.value("name"_L1)).value_or(QString())};
}

ChartPlaylist ChartPlaylist::fromJson(const QJsonObject& o) {
  ChartPlaylist c;
  c.id = reqText(o, "id"_L1, "chart");
  c.slug = optText(o, "slug"_L1).value_or(QString());
  c.name = optText(o, "name"_L1).value_or(QString());
  c.description = optText(o, "description"_L1);
  c.chartUrl = optText(o, "chart_url"_L1);
  c.coverUrl = optText(o, "cover_url"_L1);
  c.trackCount = intOr(o, "track_count"_L1, 0);
  c.updatedAt = optTime(o, "updated_at"_L1);
  c.grain = optText(o, "grain"_L1);
  return c;
}

CompetitionEntry CompetitionEntry::fromJson(const QJsonObject& o) {
  CompetitionEntry e;
  e.ranking = optText(o, "ranking"_L1).value_or(QString());
  e.productionId = optInt(o, "production_id"_L1);
  e.title = optText(o, "title"_L1).value_or(L("?"));
  e.releaseDate = optText(o, "release_date"_L1);
  e.artworkUrl = optText(o, "artwork_url"_L1);
  // A value that is no array leaves the list empty. Inside an array, items that are empty or not
  // text are dropped: ["A", "", 3] gives just "A".
  if (const QJsonValue groups = o.value("groups"_L1); groups.isArray())
    for (const QJsonValue& g : groups.toArray())
      if (g.isString() && !g.toString().isEmpty()) e.groups.append(g.toString());
  // The same filter applies, so songIds can be shorter than the array received. songCount comes
  // from its own key and need not equal the list's length.
  if (const QJsonValue ids = o.value("song_ids"_L1); ids.isArray())
    for (const QJsonValue& id : ids.toArray())
      if (id.isString() && !id.toString().isEmpty()) e.songIds.append(id.toString());
  e.songCount = intOr(o, "song_count"_L1, 0);
  e.hasVideo = isTrue(o, "has_video"_L1);
  return e;
}

std::optional<qint64> CompetitionEntry::rankNumber() const {
  // The pattern is anchored at the start: "3b" gives 3, while "shared 2" gives no number.
  static const QRegularExpression digits(QStringLiteral("^(\\d+)"));
  const auto m = digits.match(ranking);
  if (!m.hasMatch()) return std::nullopt;
  bool ok = false;
  // A run of digits too long for qint64, such as 99999999999999999999, clears ok and counts as no
  // number.
  const qint64 n = m.captured(1).toLongLong(&ok);
  return ok ? std::optional<qint64>(n) : std::nullopt;
}

FeaturedSlot FeaturedSlot::fromJson(const QJsonObject& o) {
  FeaturedSlot s;
  s.kind = optText(o, "kind"_L1).value_or(QString());
  s.id = optText(o, "id"_L1).value_or(QString());
  s.competitionId = optInt(o, "competition_id"_L1);
  s.name = optText(o, "name"_L1).value_or(L("?"));
  s.artworkUrl = optText(o, "artwork_url"_L1);
  s.collection = optText(o, "collection"_L1);
  s.trackCount = intOr(o, "track_count"_L1, 0);
  s.reason = optText(o, "reason"_L1).value_or(QString());
  s.reasonKey = optText(o, "reason_key"_L1).value_or(QString());
  s.reasonParams = paramsOf(o.value("reason_params"_L1));
  s.groupKey = optText(o, "group_key"_L1);
  s.groupReasonKey = optText(o, "group_reason_key"_L1);
  s.groupReasonParams = paramsOf(o.value("group_reason_params"_L1));
  s.groupReason = optText(o, "group_reason"_L1);
  s.groupNote = optText(o, "group_note"_L1);
  s.groupUrl = optText(o, "group_url"_L1);
  return s;
}

RemoteAsset RemoteAsset::fromJson(const QJsonObject& o) {
  RemoteAsset a;
  a.slug = reqText(o, "slug"_L1, "asset");
  a.name = reqText(o, "name"_L1, "asset");
  a.description = optText(o, "description"_L1);
  a.url = reqText(o, "url"_L1, "asset");
  a.sizeBytes = intOr(o, "size_bytes"_L1, 0);
  a.sha256 = optText(o, "sha256"_L1);
  a.isDefault = isTrue(o, "is_default"_L1);
  // Called only for its check: the value is discarded, but an asset without a text "kind" is still
  // refused.
  reqText(o, "kind"_L1, "asset");
  return a;
}
