#include "catalogue/preset_records.h"

#include "catalogue/json_read.h"
#include "catalogue/utf8_literal.h"

using namespace json_read;
using catalogue::L;

PresetInfo PresetInfo::fromJson(const QJsonObject& o) {
  PresetInfo p;
  p.id = firstText(o, {"preset_id", "id"});
  p.name = asText(firstPresent(o, {"name", "title"})).value_or(QString());
  p.pack = firstText(o, {"pack", "pack_slug"});
  p.path = firstText(o, {"path", "file_path", "rel_path"});
  p.author = optText(o, L("author"));
  p.downloadUrl = optText(o, L("download_url"));
  p.sha256 = optText(o, L("sha256"));
  p.position = optInt(o, L("item_position"));
  p.totalUses = optInt(o, L("total_uses"));
  if (const QJsonValue stats = o.value(L("stats")); !p.totalUses && stats.isObject())
    p.totalUses = optInt(stats.toObject(), L("total_uses"));
  return p;
}

PresetFolderEntry PresetFolderEntry::fromJson(const QJsonObject& o) {
  return {optText(o, L("name")).value_or(QString()),
          firstText(o, {"path", "dir_path"}).value_or(QString()),
          intOr(o, L("dir_preset_count"), 0)};
}

PresetPack PresetPack::fromJson(const QJsonObject& o) {
  PresetPack p;
  p.slug = reqText(o, L("slug"), "preset pack");
  p.name = asText(o.value(L("name"))).value_or(p.slug);
  p.description = optText(o, L("description"));
  p.license = optText(o, L("license"));
  p.version = optText(o, L("version"));
  p.presetCount = intOr(o, L("preset_count"), 0);
  p.totalBytes = intOr(o, L("total_bytes"), 0);
  p.isDefault = isTrue(o, L("is_default"));
  p.archiveUrl = optText(o, L("archive_url"));
  p.texturesUrl = optText(o, L("textures_url"));
  p.contentHash = optText(o, L("content_hash"));
  p.texturesHash = optText(o, L("textures_hash"));
  p.texturesCount = intOr(o, L("textures_count"), 0);
  p.texturesBytes = intOr(o, L("textures_bytes"), 0);
  return p;
}

PresetPlaylistInfo PresetPlaylistInfo::fromJson(const QJsonObject& o) {
  return {asText(firstPresent(o, {"id", "playlist_id"})).value_or(QString()),
          asText(o.value(L("name"))).value_or(QString()),
          firstInt(o, {"item_count", "preset_count"}).value_or(0)};
}
