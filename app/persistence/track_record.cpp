#include "persistence/track_record.h"

#include "persistence/library_items.h"
#include "persistence/play_history.h"
#include "persistence/sqlite_db.h"
#include "persistence/track_queries.h"

using namespace localdb;

TrackRecord TrackRecord::fromMap(const QVariantMap& m) {
  TrackRecord t;
  t.id = text(m.value("id"));
  t.filePath = text(m.value("file_path"));
  t.entryPath = text(m.value("entry_path"));
  t.subsongIdx = integer(m.value("subsong_idx"));
  t.title = optText(m.value("title"));
  t.artist = optText(m.value("artist"));
  t.metaAlbum = optText(m.value("meta_album"));
  t.albumId = optText(m.value("album_id"));
  t.position = optInt(m.value("position"));
  t.durationS = optReal(m.value("duration_s"));
  t.formatExt = optText(m.value("format_ext"));
  t.subsongCount = optInt(m.value("subsong_count"));
  t.source = optText(m.value("source")).value_or(QStringLiteral("local"));
  t.onlineId = optText(m.value("online_id"));
  t.artworkUrl = optText(m.value("artwork_url"));
  t.collectionSlug = optText(m.value("collection_slug"));
  t.platformName = optText(m.value("platform_name"));
  t.year = optInt(m.value("year"));
  t.isFavorite = integer(m.value("is_favorite")) == 1;
  t.inLibrary = integer(m.value("in_library")) == 1;
  t.playCount = integer(m.value("play_count"));
  if (const auto s = optInt(m.value("last_played_at")))
    t.lastPlayedAt = QDateTime::fromSecsSinceEpoch(*s, Qt::UTC);
  return t;
}

QVariantMap TrackRecord::toPersistMap() const {
  QVariantMap m;
  m["id"] = id;
  m["file_path"] = filePath;
  m["entry_path"] = entryPath;
  m["subsong_idx"] = subsongIdx;
  m["title"] = nullable(title);
  m["artist"] = nullable(artist);
  m["meta_album"] = nullable(metaAlbum);
  m["album_id"] = nullable(albumId);
  m["position"] = nullable(position);
  m["duration_s"] = nullable(durationS);
  m["format_ext"] = nullable(formatExt);
  m["subsong_count"] = nullable(subsongCount);
  m["source"] = source;
  m["online_id"] = nullable(onlineId);
  m["artwork_url"] = nullable(artworkUrl);
  m["is_favorite"] = isFavorite ? 1 : 0;
  m["in_library"] = inLibrary ? 1 : 0;
  m["play_count"] = playCount;
  m["last_played_at"] = lastPlayedAt ? QVariant(lastPlayedAt->toSecsSinceEpoch()) : QVariant();
  return m;
}

QString TrackRecord::displayTitle() const {
  if (title && !title->isEmpty()) return *title;
  const qsizetype i = filePath.lastIndexOf('/');
  return i < 0 ? filePath : filePath.mid(i + 1);
}

TrackRecord TrackRecord::copyWith(const Changes& c) const {
  TrackRecord t = *this;
  if (c.title) t.title = c.title;
  if (c.artist) t.artist = c.artist;
  if (c.metaAlbum) t.metaAlbum = c.metaAlbum;
  if (c.durationS) t.durationS = c.durationS;
  if (c.formatExt) t.formatExt = c.formatExt;
  return t;
}

Track TrackRecord::track() const {
  Track t;
  t.filePath = filePath;
  t.entryPath = entryPath;
  t.subsongIdx = int(subsongIdx);
  t.onlineId = onlineId.value_or(QString());
  t.title = title.value_or(QString());
  t.artist = artist.value_or(QString());
  t.album = metaAlbum.value_or(QString());
  t.albumId = albumId.value_or(QString());
  t.artworkUrl = artworkUrl.value_or(QString());
  t.formatExt = formatExt.value_or(QString());
  t.durationS = durationS;
  if (subsongCount) t.subsongCount = int(*subsongCount);
  t.source = source;
  t.collectionSlug = collectionSlug.value_or(QString());
  t.platformName = platformName.value_or(QString());
  if (year) t.year = int(*year);
  return t;
}

namespace {
std::optional<QString> opt(const QString& s) {
  return s.isEmpty() ? std::nullopt : std::optional<QString>(s);
}
}  // namespace

UpsertTrack Track::toUpsert() const {
  UpsertTrack t;
  t.filePath = filePath;
  t.title = opt(title);
  t.artist = opt(artist);
  t.metaAlbum = opt(album);
  t.formatExt = opt(formatExt);
  t.entryPath = entryPath;
  t.subsongIdx = subsongIdx;
  t.durationS = durationS;
  if (subsongCount) t.subsongCount = *subsongCount;
  if (!source.isEmpty()) t.source = source;
  t.onlineId = opt(onlineId);
  if (!album.isEmpty()) t.albumId = opt(albumId);
  t.artworkUrl = opt(artworkUrl);
  t.collectionSlug = opt(collectionSlug);
  t.platformName = opt(platformName);
  if (year) t.year = *year;
  return t;
}

RecentAlbumPlay Track::toRecentAlbum() const {
  return {album, filePath, opt(albumId), opt(artist), opt(artworkUrl), opt(onlineId)};
}

AddToLibrary Track::toFavouriteItem(const QString& refId) const {
  return {.type = QStringLiteral("track"),
          .refId = refId,
          .name = title,
          .album = opt(album),
          .albumId = opt(albumId),
          .artist = opt(artist),
          .artworkUrl = opt(artworkUrl),
          .collectionSlug = std::nullopt,
          .downloadUrl = std::nullopt,
          .extKey = std::nullopt,
          .filename = opt(title),
          .formatExt = opt(formatExt),
          .platformName = std::nullopt,
          .explicitAdd = false,
          .isFavorite = true};
}
