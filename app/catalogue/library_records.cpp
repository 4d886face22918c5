#include "catalogue/library_records.h"

#include "catalogue/json_read.h"
#include "catalogue/utf8_literal.h"

using namespace json_read;
using catalogue::L;

namespace {
std::optional<PlaylistExtRef> extRefOf(const QJsonObject& o) {
  const QJsonValue v = o.value(L("ext_ref"));
  return v.isObject() ? std::optional<PlaylistExtRef>(PlaylistExtRef::fromJson(v.toObject()))
                      : std::nullopt;
}
// "true unless the value is false".
bool unlessFalse(const QJsonObject& o, const QString& key) {
  const QJsonValue v = o.value(key);
  return !(v.isBool() && !v.toBool());
}
}  // namespace

UserLibrarySong UserLibrarySong::fromJson(const QJsonObject& o) {
  UserLibrarySong s;
  s.songId = optText(o, L("song_id")).value_or(QString());
  s.title = optText(o, L("title"));
  s.album = optText(o, L("album"));
  s.collection = optText(o, L("collection"));
  s.platform = optText(o, L("platform"));
  s.artworkUrl = optText(o, L("artwork_url"));
  s.downloadUrl = optText(o, L("download_url"));
  s.inLibrary = unlessFalse(o, L("in_library"));
  s.favourite = isTrue(o, L("favourite"));
  s.updatedAt = optTime(o, L("updated_at"));
  s.subsongIndex = optInt(o, L("subsong_index"));
  s.extKey = optText(o, L("ext_key"));
  s.extRef = extRefOf(o);
  return s;
}

UserLibraryAlbum UserLibraryAlbum::fromJson(const QJsonObject& o) {
  UserLibraryAlbum a;
  a.albumId = optText(o, L("album_id")).value_or(QString());
  a.name = optText(o, L("name")).value_or(L("?"));
  a.collection = optText(o, L("collection"));
  a.platform = optText(o, L("platform"));
  a.artworkUrl = optText(o, L("artwork_url"));
  a.inLibrary = unlessFalse(o, L("in_library"));
  a.favourite = isTrue(o, L("favourite"));
  a.updatedAt = optTime(o, L("updated_at"));
  return a;
}

LibraryIdRow LibraryIdRow::fromJson(const QJsonObject& o) {
  LibraryIdRow r;
  r.kind = optText(o, L("kind")).value_or(L("song"));
  r.id = optText(o, L("id")).value_or(QString());
  r.subsongIndex = optInt(o, L("subsong_index"));
  r.extKey = optText(o, L("ext_key"));
  r.updatedAt = optTime(o, L("updated_at"));
  r.favourite = isTrue(o, L("favourite"));
  return r;
}

UserPlayStat UserPlayStat::fromJson(const QJsonObject& o) {
  return {optText(o, L("song_id")), intOr(o, L("subsong_index"), 0), extRefOf(o),
          intOr(o, L("play_count"), 0), optTime(o, L("last_played_at"))};
}

UserPlayEvent UserPlayEvent::fromJson(const QJsonObject& o) {
  UserPlayEvent e;
  e.songId = optText(o, L("song_id"));
  e.kind = optText(o, L("kind")).value_or(e.songId && !e.songId->isEmpty() ? L("song") : L("ext"));
  e.subsongIndex = intOr(o, L("subsong_index"), 0);
  e.extKey = optText(o, L("ext_key"));
  e.extRef = extRefOf(o);
  e.playedMs = intOr(o, L("played_ms"), 0);
  e.playedAt = optTime(o, L("played_at"));
  e.backend = optText(o, L("backend"));
  return e;
}

ExtPlayEvent ExtPlayEvent::fromJson(const QJsonObject& o) {
  return {extRefOf(o), intOr(o, L("duration_ms"), 0), optTime(o, L("played_at"))};
}

LibraryBatchResult LibraryBatchResult::fromAnswer(const QJsonValue& answer) {
  const QJsonValue row = firstRow(answer);
  LibraryBatchResult r;
  if (!row.isObject()) return r;
  const QJsonObject o = row.toObject();
  if (const QJsonValue rejected = o.value(L("rejected")); rejected.isArray()) {
    for (const QJsonValue& e : rejected.toArray()) {
      const QJsonObject x = e.toObject();
      if (!e.isObject() || !x.value(L("index")).isDouble()) continue;
      r.rejected.append({integerPart(x.value(L("index")).toDouble()),
                         asText(x.value(L("code"))).value_or(QString())});
    }
  }
  r.applied = intOr(o, L("applied"), 0);
  return r;
}
