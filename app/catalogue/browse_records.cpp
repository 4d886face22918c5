/*
 * Builds the records for browsing folders, tags and collections from JSON objects. Each fromJson
 * reads its own keys through the json_read helpers, which differ in how they treat a missing
 * value: some texts are read as required, others fall back to an empty string, and counts fall
 * back to 0 or stay unset. The collection overview also reads nested lists, two of them through
 * countedPairs.
 */
#include "catalogue/browse_records.h"

#include "catalogue/json_read.h"
#include "catalogue/utf8_literal.h"

// Keys are "name"_L1: looked up without making a QString.
using namespace Qt::Literals::StringLiterals;

using namespace json_read;
using catalogue::L;

namespace {
// Elements that are objects holding a text under `key`: (that text, the integer under
// `countKey`, 0 when absent). Other elements are skipped.
QList<QPair<QString, qint64>> countedPairs(const QJsonValue& list, const char* key,
                                           const char* countKey, const QString& what) {
  // With the keys "country" and "artists", {"country": "SE", "artists": 12} becomes ("SE", 12),
  // and without "artists" it becomes ("SE", 0). An empty text is still a text and is kept.
  return objectsOf<QPair<QString, qint64>>(
      list, what, [&](const QJsonObject& o) -> std::optional<QPair<QString, qint64>> {
        const QJsonValue k = o.value(QLatin1String(key));
        if (!k.isString()) return std::nullopt;
        return QPair<QString, qint64>{k.toString(), intOr(o, QLatin1String(countKey), 0)};
      });
}
}  // namespace

FolderEntry FolderEntry::fromJson(const QJsonObject& o) {
  return {optText(o, "name"_L1).value_or(QString()), optText(o, "dir_path"_L1).value_or(QString()),
          intOr(o, "dir_song_count"_L1, 0)};
}

TagItem TagItem::fromJson(const QJsonObject& o) {
  // The two counts stay unset when absent, so an unknown count can be told from a real 0.
  return {reqText(o, "slug"_L1, "tag"), reqText(o, "name"_L1, "tag"), optText(o, "category"_L1),
          optInt(o, "usage_count"_L1), optInt(o, "total_count"_L1)};
}

Collection Collection::fromJson(const QJsonObject& o) {
  return {reqText(o, "slug"_L1, "collection"), reqText(o, "name"_L1, "collection"),
          intOr(o, "files_count"_L1, 0)};
}

CollectionGroupRow CollectionGroupRow::fromJson(const QJsonObject& o) {
  // The tag id is passed on without a fallback, while a missing name becomes an empty string.
  return {asText(o.value("tag_id"_L1)), asText(o.value("name"_L1)).value_or(QString()),
          intOr(o, "artist_count"_L1, 0), intOr(o, "song_count"_L1, 0)};
}

CollectionOverview CollectionOverview::fromJson(const QJsonObject& o) {
  CollectionOverview c;
  c.songCount = intOr(o, "song_count"_L1, 0);
  c.artistCount = intOr(o, "artist_count"_L1, 0);
  c.albumCount = intOr(o, "album_count"_L1, 0);
  c.groupCount = intOr(o, "group_count"_L1, 0);
  c.countries = countedPairs(o.value("countries"_L1), "country", "artists",
                             L("collection overview countries"));
  c.yearMin = optInt(o, "year_min"_L1);
  c.yearMax = optInt(o, "year_max"_L1);
  c.formats = countedPairs(o.value("formats"_L1), "ext", "count", L("collection overview formats"));
  c.charts = objectsOf<ChartPlaylist>(o.value("charts"_L1), L("collection overview charts"),
                                      [](const QJsonObject& e) -> std::optional<ChartPlaylist> {
                                        // Checked before parsing, so a chart without a text id is
                                        // left out and the other charts are still read.
                                        if (!e.value("id"_L1).isString()) return std::nullopt;
                                        return ChartPlaylist::fromJson(e);
                                      });
  return c;
}
