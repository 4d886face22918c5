/*
 * Turns the JSON rows of artist, group, production and facet searches into plain values. Each
 * reader takes one row object and fills one record, with a default where an optional key gives
 * nothing. Only a nameless group yields no record at all; the required artist id and facet kind go
 * through a stricter lookup.
 */
#include "catalogue/search_records.h"

#include "catalogue/json_read.h"
#include "catalogue/utf8_literal.h"

// Keys are "name"_L1: looked up without making a QString.
using namespace Qt::Literals::StringLiterals;

using namespace json_read;
using catalogue::L;

ArtistResult ArtistResult::fromJson(const QJsonObject& o) {
  ArtistResult a;
  a.artistId = reqText(o, "artist_id"_L1, "artist");
  a.name = optText(o, "name"_L1).value_or(L("?"));
  a.country = optText(o, "country"_L1);
  a.realName = optText(o, "real_name"_L1);
  a.songCount = intOr(o, "song_count"_L1, 0);
  a.albumCount = intOr(o, "album_count"_L1, 0);
  a.artworkUrl = optText(o, "artwork_url"_L1);
  // -1 keeps an unstated total apart from a real total of 0.
  a.totalCount = intOr(o, "total_count"_L1, -1);
  a.matchReason = optText(o, "match_reason"_L1);
  a.truncated = isTrue(o, "truncated"_L1);
  return a;
}

std::optional<GroupSearchResult> GroupSearchResult::fromJson(const QJsonObject& o) {
  GroupSearchResult g;
  g.name = asText(o.value("name"_L1)).value_or(QString());
  if (g.name.isEmpty()) return std::nullopt;
  // A tag id that is a number or an empty string is left unset, and the group is still returned.
  if (const QJsonValue id = o.value("tag_id"_L1); id.isString() && !id.toString().isEmpty())
    g.tagId = id.toString();
  g.songCount = intOr(o, "song_count"_L1, 0);
  g.memberCount = intOr(o, "member_count"_L1, 0);
  g.productionCount = intOr(o, "production_count"_L1, 0);
  g.videoCount = intOr(o, "video_count"_L1, 0);
  g.totalCount = intOr(o, "total_count"_L1, -1);
  return g;
}

ProductionSearchRow ProductionSearchRow::fromJson(const QJsonObject& o) {
  ProductionSearchRow r;
  r.production = ProductionRef::fromJson(o);
  r.songCount = intOr(o, "song_count"_L1, 0);
  r.videoCount = intOr(o, "video_count"_L1, 0);
  // Either sign is enough: a row without "has_video" but with "video_count" 2 counts as having
  // video.
  r.hasVideo = isTrue(o, "has_video"_L1) || r.videoCount > 0;
  r.totalCount = intOr(o, "total_count"_L1, 0);
  return r;
}

FacetCount FacetCount::fromJson(const QJsonObject& o) {
  return {reqText(o, "facet_kind"_L1, "facet"), optText(o, "value"_L1).value_or(QString()),
          intOr(o, "count"_L1, 0)};
}
