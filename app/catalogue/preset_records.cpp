/*
 * Reads preset records from the service's JSON: single presets, browse folders, packs and curated
 * playlists. Several fields are looked up under alternative key names, listed in order of
 * preference. Only a pack insists on a field, its slug; elsewhere a missing value becomes none,
 * empty text or zero.
 */
#include "catalogue/preset_records.h"

#include "catalogue/json_read.h"
#include "catalogue/utf8_literal.h"

// Keys are "name"_L1: looked up without making a QString.
using namespace Qt::Literals::StringLiterals;

using namespace json_read;
using catalogue::L;

PresetInfo PresetInfo::fromJson(const QJsonObject& o) {
  PresetInfo p;
  p.id = firstText(o, {"preset_id", "id"});
  p.name = asText(firstPresent(o, {"name", "title"})).value_or(QString());
  p.pack = firstText(o, {"pack", "pack_slug"});
  p.path = firstText(o, {"path", "file_path", "rel_path"});
  p.author = optText(o, "author"_L1);
  p.downloadUrl = optText(o, "download_url"_L1);
  p.sha256 = optText(o, "sha256"_L1);
  p.position = optInt(o, "item_position"_L1);
  p.totalUses = optInt(o, "total_uses"_L1);
  // The nested count is only a fallback: a top-level 5 beside a nested 9 gives 5, and the 9 is
  // used when the top level gives none.
  if (const QJsonValue stats = o.value("stats"_L1); !p.totalUses && stats.isObject())
    p.totalUses = optInt(stats.toObject(), "total_uses"_L1);
  return p;
}

PresetFolderEntry PresetFolderEntry::fromJson(const QJsonObject& o) {
  // The braces fill the members by position, so they must follow the declaration order; name and
  // path are both QString, and swapping them would still compile.
  return {optText(o, "name"_L1).value_or(QString()),
          firstText(o, {"path", "dir_path"}).value_or(QString()),
          intOr(o, "dir_preset_count"_L1, 0)};
}

PresetPack PresetPack::fromJson(const QJsonObject& o) {
  PresetPack p;
  p.slug = reqText(o, "slug"_L1, "preset pack");
  // Must come after the slug is read, since a pack without a text name shows its slug.
  p.name = asText(o.value("name"_L1)).value_or(p.slug);
  p.description = optText(o, "description"_L1);
  p.license = optText(o, "license"_L1);
  p.version = optText(o, "version"_L1);
  p.presetCount = intOr(o, "preset_count"_L1, 0);
  p.totalBytes = intOr(o, "total_bytes"_L1, 0);
  p.isDefault = isTrue(o, "is_default"_L1);
  p.archiveUrl = optText(o, "archive_url"_L1);
  p.texturesUrl = optText(o, "textures_url"_L1);
  p.contentHash = optText(o, "content_hash"_L1);
  p.texturesHash = optText(o, "textures_hash"_L1);
  p.texturesCount = intOr(o, "textures_count"_L1, 0);
  p.texturesBytes = intOr(o, "textures_bytes"_L1, 0);
  return p;
}

PresetPlaylistInfo PresetPlaylistInfo::fromJson(const QJsonObject& o) {
  // Also filled by position. "item_count" is preferred to "preset_count", and 0 stands in when
  // neither gives a number.
  return {asText(firstPresent(o, {"id", "playlist_id"})).value_or(QString()),
          asText(o.value("name"_L1)).value_or(QString()),
          firstInt(o, {"item_count", "preset_count"}).value_or(0)};
}
