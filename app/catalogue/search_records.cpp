#include "catalogue/search_records.h"

#include "catalogue/json_read.h"
#include "catalogue/utf8_literal.h"

using namespace json_read;
using catalogue::L;

ArtistResult ArtistResult::fromJson(const QJsonObject& o) {
  ArtistResult a;
  a.artistId = reqText(o, L("artist_id"), "artist");
  a.name = optText(o, L("name")).value_or(L("?"));
  a.country = optText(o, L("country"));
  a.realName = optText(o, L("real_name"));
  a.songCount = intOr(o, L("song_count"), 0);
  a.albumCount = intOr(o, L("album_count"), 0);
  a.artworkUrl = optText(o, L("artwork_url"));
  a.totalCount = intOr(o, L("total_count"), -1);
  a.matchReason = optText(o, L("match_reason"));
  a.truncated = isTrue(o, L("truncated"));
  return a;
}

std::optional<GroupSearchResult> GroupSearchResult::fromJson(const QJsonObject& o) {
  GroupSearchResult g;
  g.name = asText(o.value(L("name"))).value_or(QString());
  if (g.name.isEmpty()) return std::nullopt;
  if (const QJsonValue id = o.value(L("tag_id")); id.isString() && !id.toString().isEmpty())
    g.tagId = id.toString();
  g.songCount = intOr(o, L("song_count"), 0);
  g.memberCount = intOr(o, L("member_count"), 0);
  g.productionCount = intOr(o, L("production_count"), 0);
  g.videoCount = intOr(o, L("video_count"), 0);
  g.totalCount = intOr(o, L("total_count"), -1);
  return g;
}

ProductionSearchRow ProductionSearchRow::fromJson(const QJsonObject& o) {
  ProductionSearchRow r;
  r.production = ProductionRef::fromJson(o);
  r.songCount = intOr(o, L("song_count"), 0);
  r.videoCount = intOr(o, L("video_count"), 0);
  r.hasVideo = isTrue(o, L("has_video")) || r.videoCount > 0;
  r.totalCount = intOr(o, L("total_count"), 0);
  return r;
}

FacetCount FacetCount::fromJson(const QJsonObject& o) {
  return {reqText(o, L("facet_kind"), "facet"), optText(o, L("value")).value_or(QString()),
          intOr(o, L("count"), 0)};
}
