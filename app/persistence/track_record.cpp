#include "persistence/track_record.h"

#include "persistence/sqlite_db.h"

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
