#include "catalogue/album_records.h"

#include "catalogue/json_read.h"
#include "catalogue/utf8_literal.h"

using namespace json_read;
using catalogue::L;

namespace {
QList<AlbumAlias> aliasesOf(const QJsonObject& o) {
  return objectsOf<AlbumAlias>(o.value(L("aliases")), L("album aliases"), AlbumAlias::fromJson);
}
}  // namespace

AlbumAlias AlbumAlias::fromJson(const QJsonObject& o) {
  return {reqText(o, L("name"), "album alias"), optText(o, L("region")), optText(o, L("language"))};
}

QString AlbumAlias::label() const {
  if (!region && !language) return name;
  return name + L(" (") + (region ? *region : *language) + L(")");
}

ArtistAlbum ArtistAlbum::fromJson(const QJsonObject& o) {
  ArtistAlbum a;
  a.album = reqText(o, L("album"), "album");
  a.collection = reqText(o, L("collection"), "album");
  a.platform = optText(o, L("platform"));
  a.songCount = reqInt(o, L("song_count"), "album");
  a.artworkUrl = optText(o, L("artwork_url"));
  a.aliases = aliasesOf(o);
  a.albumId = optText(o, L("album_id"));
  a.artistNames = textList(o.value(L("artist_names")));
  a.formatExt = optText(o, L("format_ext"));
  a.fileSize = intOr(o, L("file_size"), 0);
  a.matchReason = optText(o, L("match_reason"));
  a.totalCount = intOr(o, L("total_count"), -1);
  a.hasVideo = isTrue(o, L("has_video"));
  a.compoPodium = CompoPodium::fromJson(o.value(L("compo_podium")));
  a.rating = optDouble(o, L("rating"));
  if (!a.rating) a.rating = optDouble(o, L("avg_rating"));
  a.popularity = optInt(o, L("popularity"));
  return a;
}

QString ArtistAlbum::fileSizeLabel() const { return byteSizeLabel(fileSize); }

QString ArtistAlbum::qualifier() const {
  if (platform && !platform->isEmpty()) return *platform + L(" \u00b7 ") + collection;
  return collection;
}

AlbumDetails AlbumDetails::fromJson(const QJsonObject& o) {
  AlbumDetails d;
  d.albumId = reqText(o, L("album_id"), "album details");
  reqText(o, L("name"), "album details");
  reqText(o, L("collection"), "album details");
  d.platform = optText(o, L("platform"));
  d.year = optInt(o, L("year"));
  d.description = optText(o, L("description"));
  d.composerNames = textList(o.value(L("composer_names")));
  d.chipNames = textList(o.value(L("chip_names")));
  d.rating = optDouble(o, L("rating"));
  d.ratingCount = optInt(o, L("rating_count"));
  d.artworkUrl = optText(o, L("artwork_url"));
  d.zipUrl = optText(o, L("zip_url"));
  d.mirrorZipUrl = optText(o, L("mirror_zip_url"));
  d.aliases = aliasesOf(o);
  d.productions = objectsOf<ProductionRef>(o.value(L("productions")), L("album productions"),
                                           ProductionRef::fromJson);
  d.compoPodium = CompoPodium::fromJson(o.value(L("compo_podium")));
  return d;
}
