/*
 * Builds album rows and album details from the catalogue's JSON, and the short labels shown for
 * them. Required texts go through the req readers, which fail the record; the opt readers leave an
 * absent field empty. Both record types share aliasesOf().
 */
#include "catalogue/album_records.h"

#include "catalogue/json_read.h"
#include "catalogue/utf8_literal.h"

// Keys are "name"_L1: looked up without making a QString.
using namespace Qt::Literals::StringLiterals;

using namespace json_read;
using catalogue::L;

namespace {
QList<AlbumAlias> aliasesOf(const QJsonObject& o) {
  return objectsOf<AlbumAlias>(o.value("aliases"_L1), L("album aliases"), AlbumAlias::fromJson);
}
}  // namespace

AlbumAlias AlbumAlias::fromJson(const QJsonObject& o) {
  return {reqText(o, "name"_L1, "album alias"), optText(o, "region"_L1), optText(o, "language"_L1)};
}

QString AlbumAlias::label() const {
  // The region wins when both are set: name "A" with region "EU" and language "fr" gives "A (EU)",
  // and without the region "A (fr)".
  if (!region && !language) return name;
  return name + L(" (") + (region ? *region : *language) + L(")");
}

ArtistAlbum ArtistAlbum::fromJson(const QJsonObject& o) {
  ArtistAlbum a;
  a.album = reqText(o, "album"_L1, "album");
  a.collection = reqText(o, "collection"_L1, "album");
  a.platform = optText(o, "platform"_L1);
  a.songCount = reqInt(o, "song_count"_L1, "album");
  a.artworkUrl = optText(o, "artwork_url"_L1);
  a.aliases = aliasesOf(o);
  a.albumId = optText(o, "album_id"_L1);
  a.artistNames = textList(o.value("artist_names"_L1));
  a.formatExt = optText(o, "format_ext"_L1);
  a.fileSize = intOr(o, "file_size"_L1, 0);
  a.matchReason = optText(o, "match_reason"_L1);
  // -1 marks a row that came without a total, which keeps it apart from a real total of 0.
  a.totalCount = intOr(o, "total_count"_L1, -1);
  a.hasVideo = isTrue(o, "has_video"_L1);
  a.compoPodium = CompoPodium::fromJson(o.value("compo_podium"_L1));
  a.rating = optDouble(o, "rating"_L1);
  // Tests for presence, not value: a "rating" of 0 is kept and "avg_rating" is not consulted.
  if (!a.rating) a.rating = optDouble(o, "avg_rating"_L1);
  a.popularity = optInt(o, "popularity"_L1);
  return a;
}

QString ArtistAlbum::fileSizeLabel() const { return byteSizeLabel(fileSize); }

QString ArtistAlbum::qualifier() const {
  // An empty platform counts as none, otherwise the text would start with a bare separator.
  if (platform && !platform->isEmpty()) return *platform + L(" \u00b7 ") + collection;
  return collection;
}

AlbumDetails AlbumDetails::fromJson(const QJsonObject& o) {
  AlbumDetails d;
  d.albumId = reqText(o, "album_id"_L1, "album details");
  // Checked but not stored: details lacking a name or a collection are refused even though no
  // field here keeps them.
  reqText(o, "name"_L1, "album details");
  reqText(o, "collection"_L1, "album details");
  d.platform = optText(o, "platform"_L1);
  d.year = optInt(o, "year"_L1);
  d.description = optText(o, "description"_L1);
  d.composerNames = textList(o.value("composer_names"_L1));
  d.chipNames = textList(o.value("chip_names"_L1));
  d.rating = optDouble(o, "rating"_L1);
  d.ratingCount = optInt(o, "rating_count"_L1);
  d.artworkUrl = optText(o, "artwork_url"_L1);
  d.zipUrl = optText(o, "zip_url"_L1);
  d.mirrorZipUrl = optText(o, "mirror_zip_url"_L1);
  d.aliases = aliasesOf(o);
  d.productions = objectsOf<ProductionRef>(o.value("productions"_L1), L("album productions"),
                                           ProductionRef::fromJson);
  d.compoPodium = CompoPodium::fromJson(o.value("compo_podium"_L1));
  return d;
}
