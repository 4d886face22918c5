#include "catalogue/chart_records.h"

#include "catalogue/json_read.h"
#include "catalogue/utf8_literal.h"

#include <QRegularExpression>

using namespace json_read;
using catalogue::L;

namespace {
QVariantMap paramsOf(const QJsonValue& v) {
  return v.isObject() ? v.toObject().toVariantMap() : QVariantMap();
}
}  // namespace

PopularAlbum PopularAlbum::fromJson(const QJsonObject& o) {
  return {reqText(o, L("album_id"), "popular album"), optText(o, L("name")).value_or(QString()),
          optText(o, L("platform")), optText(o, L("collection")).value_or(QString()),
          optText(o, L("artwork_url"))};
}

PopularArtist PopularArtist::fromJson(const QJsonObject& o) {
  return {optText(o, L("artist_id")), asText(o.value(L("name"))).value_or(QString())};
}

ChartPlaylist ChartPlaylist::fromJson(const QJsonObject& o) {
  ChartPlaylist c;
  c.id = reqText(o, L("id"), "chart");
  c.slug = optText(o, L("slug")).value_or(QString());
  c.name = optText(o, L("name")).value_or(QString());
  c.description = optText(o, L("description"));
  c.chartUrl = optText(o, L("chart_url"));
  c.coverUrl = optText(o, L("cover_url"));
  c.trackCount = intOr(o, L("track_count"), 0);
  c.updatedAt = optTime(o, L("updated_at"));
  c.grain = optText(o, L("grain"));
  return c;
}

CompetitionEntry CompetitionEntry::fromJson(const QJsonObject& o) {
  CompetitionEntry e;
  e.ranking = optText(o, L("ranking")).value_or(QString());
  e.productionId = optInt(o, L("production_id"));
  e.title = optText(o, L("title")).value_or(L("?"));
  e.releaseDate = optText(o, L("release_date"));
  e.artworkUrl = optText(o, L("artwork_url"));
  if (const QJsonValue ids = o.value(L("song_ids")); ids.isArray())
    for (const QJsonValue& id : ids.toArray())
      if (id.isString() && !id.toString().isEmpty()) e.songIds.append(id.toString());
  e.songCount = intOr(o, L("song_count"), 0);
  e.hasVideo = isTrue(o, L("has_video"));
  return e;
}

std::optional<qint64> CompetitionEntry::rankNumber() const {
  static const QRegularExpression digits(QStringLiteral("^(\\d+)"));
  const auto m = digits.match(ranking);
  if (!m.hasMatch()) return std::nullopt;
  bool ok = false;
  const qint64 n = m.captured(1).toLongLong(&ok);
  return ok ? std::optional<qint64>(n) : std::nullopt;
}

FeaturedSlot FeaturedSlot::fromJson(const QJsonObject& o) {
  FeaturedSlot s;
  s.kind = optText(o, L("kind")).value_or(QString());
  s.id = optText(o, L("id")).value_or(QString());
  s.competitionId = optInt(o, L("competition_id"));
  s.name = optText(o, L("name")).value_or(L("?"));
  s.artworkUrl = optText(o, L("artwork_url"));
  s.collection = optText(o, L("collection"));
  s.trackCount = intOr(o, L("track_count"), 0);
  s.reason = optText(o, L("reason")).value_or(QString());
  s.reasonKey = optText(o, L("reason_key")).value_or(QString());
  s.reasonParams = paramsOf(o.value(L("reason_params")));
  s.groupKey = optText(o, L("group_key"));
  s.groupReasonKey = optText(o, L("group_reason_key"));
  s.groupReasonParams = paramsOf(o.value(L("group_reason_params")));
  s.groupReason = optText(o, L("group_reason"));
  s.groupNote = optText(o, L("group_note"));
  s.groupUrl = optText(o, L("group_url"));
  return s;
}

RemoteAsset RemoteAsset::fromJson(const QJsonObject& o) {
  RemoteAsset a;
  a.slug = reqText(o, L("slug"), "asset");
  a.name = reqText(o, L("name"), "asset");
  a.description = optText(o, L("description"));
  a.url = reqText(o, L("url"), "asset");
  a.sizeBytes = intOr(o, L("size_bytes"), 0);
  a.sha256 = optText(o, L("sha256"));
  a.isDefault = isTrue(o, L("is_default"));
  reqText(o, L("kind"), "asset");
  return a;
}
