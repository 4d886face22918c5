/*
 * Converts a track between the forms the library stores and the one the player handles. A row map
 * becomes a TrackRecord, a TrackRecord becomes a Track, and a Track becomes the records written
 * for it. Records mark a missing text with nullopt while a Track uses an empty string, so the
 * texts both share go through one table of member pointers, with opt and value_or translating
 * between the two conventions. fillColumns applies that table to whichever record type is being
 * written.
 */
#include "persistence/track_record.h"

#include <array>
#include <utility>

#include "persistence/library_items.h"
#include "persistence/play_history.h"
#include "persistence/sqlite_db.h"
#include "persistence/track_queries.h"

using namespace localdb;

// QVariantMap::value gives an invalid QVariant for an absent key, so a row with fewer columns goes
// through the same converters as a full one.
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
  // The field is not optional, so a row without a source falls back to the same "local" the member
  // starts with.
  t.source = optText(m.value("source")).value_or(QStringLiteral("local"));
  t.onlineId = optText(m.value("online_id"));
  t.artworkUrl = optText(m.value("artwork_url"));
  t.collectionSlug = optText(m.value("collection_slug"));
  t.platformName = optText(m.value("platform_name"));
  t.year = optInt(m.value("year"));
  // Only exactly 1 counts as set, matching the 1 and 0 that toPersistMap writes; a stored 2 would
  // read as false.
  t.isFavorite = integer(m.value("is_favorite")) == 1;
  t.inLibrary = integer(m.value("in_library")) == 1;
  t.playCount = integer(m.value("play_count"));
  // Seconds since the epoch in UTC. A stored 0 is a real time, and only a missing value leaves the
  // field unset.
  if (const auto s = optInt(m.value("last_played_at")))
    t.lastPlayedAt = QDateTime::fromSecsSinceEpoch(*s, Qt::UTC);
  return t;
}

// collection_slug, platform_name and year are read by fromMap but not written here, so a record
// taken through this map and back has them unset.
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
  // Whole seconds only: a play at 12.750 s comes back as 12 s.
  m["last_played_at"] = lastPlayedAt ? QVariant(lastPlayedAt->toSecsSinceEpoch()) : QVariant();
  return m;
}

// Falls back to the last part of the path: "/music/a/song.mod" gives "song.mod", and a path
// without a slash is returned whole.
QString TrackRecord::displayTitle() const {
  if (title && !title->isEmpty()) return *title;
  const qsizetype i = filePath.lastIndexOf('/');
  return i < 0 ? filePath : filePath.mid(i + 1);
}

// nullopt in a change means "keep", so this cannot clear a field; an empty string that is present
// does replace the old text.
TrackRecord TrackRecord::copyWith(const Changes& c) const {
  TrackRecord t = *this;
  if (c.title) t.title = c.title;
  if (c.artist) t.artist = c.artist;
  if (c.metaAlbum) t.metaAlbum = c.metaAlbum;
  if (c.durationS) t.durationS = c.durationS;
  if (c.formatExt) t.formatExt = c.formatExt;
  return t;
}

namespace {

std::optional<QString> opt(const QString& s) {
  return s.isEmpty() ? std::nullopt : std::optional<QString>(s);
}

// The library's text columns of a track and the fields of the track they hold; a row and
// a write name them alike.
template <typename Record>
constexpr auto textColumns() {
  using Column = std::optional<QString> Record::*;
  using Field = QString Track::*;
  return std::array<std::pair<Column, Field>, 9>{{{&Record::title, &Track::title},
                                                  {&Record::artist, &Track::artist},
                                                  {&Record::metaAlbum, &Track::album},
                                                  {&Record::albumId, &Track::albumId},
                                                  {&Record::formatExt, &Track::formatExt},
                                                  {&Record::onlineId, &Track::onlineId},
                                                  {&Record::artworkUrl, &Track::artworkUrl},
                                                  {&Record::collectionSlug, &Track::collectionSlug},
                                                  {&Record::platformName, &Track::platformName}}};
}

// Meant for a fresh record: the texts are overwritten even with none, while subsong count, source
// and year keep the record's own value when the track has none.
template <typename Record>
void fillColumns(Record& r, const Track& t) {
  r.filePath = t.filePath;
  r.entryPath = t.entryPath;
  r.subsongIdx = t.subsongIdx;
  for (const auto& [column, field] : textColumns<Record>()) r.*column = opt(t.*field);
  r.durationS = t.durationS;
  if (t.subsongCount) r.subsongCount = *t.subsongCount;
  if (!t.source.isEmpty()) r.source = t.source;
  if (t.year) r.year = *t.year;
}

}  // namespace

Track TrackRecord::track() const {
  Track t;
  t.filePath = filePath;
  t.entryPath = entryPath;
  t.subsongIdx = int(subsongIdx);
  for (const auto& [column, field] : textColumns<TrackRecord>())
    t.*field = (this->*column).value_or(QString());
  t.durationS = durationS;
  if (subsongCount) t.subsongCount = int(*subsongCount);
  t.source = source;
  if (year) t.year = int(*year);
  return t;
}

TrackRecord TrackRecord::fromTrack(const Track& t) {
  TrackRecord r;
  fillColumns(r, t);
  return r;
}

UpsertTrack Track::toUpsert() const {
  UpsertTrack u;
  fillColumns(u, *this);
  // fillColumns copies albumId regardless of the album, so it is cleared afterwards.
  if (album.isEmpty()) u.albumId.reset();
  return u;
}

RecentAlbumPlay Track::toRecentAlbum() const {
  return {album, filePath, opt(albumId), opt(artist), opt(artworkUrl), opt(onlineId)};
}

// C++20 wants designated initialisers in declaration order, so a member added to AddToLibrary
// takes the same place here.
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
