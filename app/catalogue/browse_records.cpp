#include "catalogue/browse_records.h"

#include "catalogue/json_read.h"
#include "catalogue/utf8_literal.h"

using namespace json_read;
using catalogue::L;

namespace {
// Elements that are objects holding a text under `key`: (that text, the integer under
// `countKey`, 0 when absent). Other elements are skipped.
QList<QPair<QString, qint64>> countedPairs(const QJsonValue& list, const char* key,
                                           const char* countKey, const QString& what) {
  return objectsOf<QPair<QString, qint64>>(
      list, what, [&](const QJsonObject& o) -> std::optional<QPair<QString, qint64>> {
        const QJsonValue k = o.value(QLatin1String(key));
        if (!k.isString()) return std::nullopt;
        return QPair<QString, qint64>{k.toString(), intOr(o, QLatin1String(countKey), 0)};
      });
}
}  // namespace

FolderEntry FolderEntry::fromJson(const QJsonObject& o) {
  return {optText(o, L("name")).value_or(QString()), optText(o, L("dir_path")).value_or(QString()),
          intOr(o, L("dir_song_count"), 0)};
}

TagItem TagItem::fromJson(const QJsonObject& o) {
  return {reqText(o, L("slug"), "tag"), reqText(o, L("name"), "tag"), optText(o, L("category")),
          optInt(o, L("usage_count")), optInt(o, L("total_count"))};
}

Collection Collection::fromJson(const QJsonObject& o) {
  return {reqText(o, L("slug"), "collection"), reqText(o, L("name"), "collection"),
          intOr(o, L("files_count"), 0)};
}

CollectionGroupRow CollectionGroupRow::fromJson(const QJsonObject& o) {
  return {asText(o.value(L("tag_id"))), asText(o.value(L("name"))).value_or(QString()),
          intOr(o, L("artist_count"), 0), intOr(o, L("song_count"), 0)};
}

CollectionOverview CollectionOverview::fromJson(const QJsonObject& o) {
  CollectionOverview c;
  c.songCount = intOr(o, L("song_count"), 0);
  c.artistCount = intOr(o, L("artist_count"), 0);
  c.albumCount = intOr(o, L("album_count"), 0);
  c.groupCount = intOr(o, L("group_count"), 0);
  c.countries = countedPairs(o.value(L("countries")), "country", "artists",
                             L("collection overview countries"));
  c.yearMin = optInt(o, L("year_min"));
  c.yearMax = optInt(o, L("year_max"));
  c.formats = countedPairs(o.value(L("formats")), "ext", "count", L("collection overview formats"));
  c.charts = objectsOf<ChartPlaylist>(o.value(L("charts")), L("collection overview charts"),
                                      [](const QJsonObject& e) -> std::optional<ChartPlaylist> {
                                        if (!e.value(L("id")).isString()) return std::nullopt;
                                        return ChartPlaylist::fromJson(e);
                                      });
  return c;
}
