/*
 * Turns JSON objects into plain library and play-history records. Each fromJson() reads its keys
 * through the json_read helpers and extRefOf(), so an absent or null key ends as none or as a
 * fixed default, while a text or number of the wrong kind throws out of the whole record.
 * fromAnswer() is more lenient with a batch's rejected list: it skips a bad entry and keeps the
 * rest. The functions share no state.
 */
#include "catalogue/library_records.h"

#include "catalogue/json_read.h"
#include "catalogue/utf8_literal.h"

// Keys are "name"_L1: looked up without making a QString.
using namespace Qt::Literals::StringLiterals;

using namespace json_read;
using catalogue::L;

namespace {
// Anything but an object, a text or a number included, reads as none here instead of throwing as
// optText() does.
std::optional<PlaylistExtRef> extRefOf(const QJsonObject& o) {
  const QJsonValue v = o.value("ext_ref"_L1);
  return v.isObject() ? std::optional<PlaylistExtRef>(PlaylistExtRef::fromJson(v.toObject()))
                      : std::nullopt;
}
// "true unless the value is false".
bool unlessFalse(const QJsonObject& o, const QString& key) {
  // Null, 0 and the text "false" all count as true; only the JSON value false gives false.
  const QJsonValue v = o.value(key);
  return !(v.isBool() && !v.toBool());
}
}  // namespace

UserLibrarySong UserLibrarySong::fromJson(const QJsonObject& o) {
  UserLibrarySong s;
  s.songId = optText(o, "song_id"_L1).value_or(QString());
  s.title = optText(o, "title"_L1);
  s.album = optText(o, "album"_L1);
  s.collection = optText(o, "collection"_L1);
  s.platform = optText(o, "platform"_L1);
  s.artworkUrl = optText(o, "artwork_url"_L1);
  s.downloadUrl = optText(o, "download_url"_L1);
  s.inLibrary = unlessFalse(o, "in_library"_L1);
  s.favourite = isTrue(o, "favourite"_L1);
  s.updatedAt = optTime(o, "updated_at"_L1);
  s.subsongIndex = optInt(o, "subsong_index"_L1);
  s.extKey = optText(o, "ext_key"_L1);
  s.extRef = extRefOf(o);
  return s;
}

UserLibraryAlbum UserLibraryAlbum::fromJson(const QJsonObject& o) {
  UserLibraryAlbum a;
  a.albumId = optText(o, "album_id"_L1).value_or(QString());
  a.name = optText(o, "name"_L1).value_or(L("?"));
  a.collection = optText(o, "collection"_L1);
  a.platform = optText(o, "platform"_L1);
  a.artworkUrl = optText(o, "artwork_url"_L1);
  a.inLibrary = unlessFalse(o, "in_library"_L1);
  a.favourite = isTrue(o, "favourite"_L1);
  a.updatedAt = optTime(o, "updated_at"_L1);
  return a;
}

LibraryIdRow LibraryIdRow::fromJson(const QJsonObject& o) {
  LibraryIdRow r;
  r.kind = optText(o, "kind"_L1).value_or("song"_L1);
  r.id = optText(o, "id"_L1).value_or(QString());
  r.subsongIndex = optInt(o, "subsong_index"_L1);
  r.extKey = optText(o, "ext_key"_L1);
  r.updatedAt = optTime(o, "updated_at"_L1);
  r.favourite = isTrue(o, "favourite"_L1);
  return r;
}

UserPlayStat UserPlayStat::fromJson(const QJsonObject& o) {
  // The braces fill the struct in the order its fields are declared, and two of them are qint64:
  // swapping subsongIndex and playCount in the struct would still compile and mix them up.
  return {optText(o, "song_id"_L1), intOr(o, "subsong_index"_L1, 0), extRefOf(o),
          intOr(o, "play_count"_L1, 0), optTime(o, "last_played_at"_L1)};
}

UserPlayEvent UserPlayEvent::fromJson(const QJsonObject& o) {
  UserPlayEvent e;
  e.songId = optText(o, "song_id"_L1);
  // Depends on songId being read above: without a kind, a song id that is not empty means "song",
  // a missing or empty one "ext".
  e.kind = optText(o, "kind"_L1).value_or(e.songId && !e.songId->isEmpty() ? "song"_L1 : "ext"_L1);
  e.subsongIndex = intOr(o, "subsong_index"_L1, 0);
  e.extKey = optText(o, "ext_key"_L1);
  e.extRef = extRefOf(o);
  e.playedMs = intOr(o, "played_ms"_L1, 0);
  e.playedAt = optTime(o, "played_at"_L1);
  e.backend = optText(o, "backend"_L1);
  return e;
}

ExtPlayEvent ExtPlayEvent::fromJson(const QJsonObject& o) {
  return {extRefOf(o), intOr(o, "duration_ms"_L1, 0), optTime(o, "played_at"_L1)};
}

LibraryBatchResult LibraryBatchResult::fromAnswer(const QJsonValue& answer) {
  const QJsonValue row = firstRow(answer);
  LibraryBatchResult r;
  if (!row.isObject()) return r;
  const QJsonObject o = row.toObject();
  if (const QJsonValue rejected = o.value("rejected"_L1); rejected.isArray()) {
    for (const QJsonValue& e : rejected.toArray()) {
      const QJsonObject x = e.toObject();
      // Without a numeric index a rejection could not be matched to an item of the sent batch, so
      // it is left out.
      if (!e.isObject() || !x.value("index"_L1).isDouble()) continue;
      r.rejected.append({integerPart(x.value("index"_L1).toDouble()),
                         asText(x.value("code"_L1)).value_or(QString())});
    }
  }
  r.applied = intOr(o, "applied"_L1, 0);
  return r;
}
