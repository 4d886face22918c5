/*
 * Turns the service's playlist JSON into records and builds the entry payload sent back. A write's
 * answer is first reduced to one row, and the playlist it carries goes through the same reader as
 * a listed one. Apart from the id, absent fields fall back to defaults or to none.
 */
#include "catalogue/playlist_records.h"

#include "catalogue/json_read.h"
#include "catalogue/utf8_literal.h"

#include <QJsonArray>

// Keys are "name"_L1: looked up without making a QString.
using namespace Qt::Literals::StringLiterals;

using namespace json_read;
using catalogue::L;

Playlist Playlist::fromJson(const QJsonObject& o) {
  Playlist p;
  p.id = reqText(o, "id"_L1, "playlist");
  p.slug = optText(o, "slug"_L1).value_or(QString());
  p.name = optText(o, "name"_L1).value_or(L("?"));
  p.description = optText(o, "description"_L1);
  p.coverUrl = optText(o, "cover_url"_L1);
  p.trackCount = intOr(o, "track_count"_L1, 0);
  // A tag that is not an object with a text name is skipped, so one bad tag does not cost the
  // playlist.
  if (const QJsonValue tags = o.value("tags"_L1); tags.isArray())
    for (const QJsonValue& t : tags.toArray())
      if (const QJsonValue n = t.toObject().value("name"_L1); t.isObject() && n.isString())
        p.tags.append(n.toString());
  p.matchReason = optText(o, "match_reason"_L1);
  // -1 keeps an absent total apart from a real total of 0.
  p.totalCount = intOr(o, "total_count"_L1, -1);
  p.isOwned = isTrue(o, "is_owned"_L1);
  p.updatedAt = optTime(o, "updated_at"_L1);
  p.reviewStatus = optText(o, "review_status"_L1).value_or("private"_L1);
  p.reviewNote = optText(o, "review_note"_L1);
  p.authorName = optText(o, "author_name"_L1);
  // Three states: absent or null stays none, which is not the same as false; any other kind, such
  // as the text "true", throws.
  if (const QJsonValue v = o.value("in_library"_L1); v.isBool())
    p.inLibrary = v.toBool();
  else if (!v.isNull() && !v.isUndefined())
    throw CatalogueTypeError(L("\"in_library\": expected bool, got ") + kindName(v));
  return p;
}

PlaylistWriteResult PlaylistWriteResult::fromAnswer(const QJsonValue& answer) {
  const QJsonValue row = firstRow(answer);
  PlaylistWriteResult r;
  // Without an object row the result keeps its defaults: no conflict, no version, no playlist.
  if (!row.isObject()) return r;
  const QJsonObject o = row.toObject();
  r.conflict = isTrue(o, "conflict"_L1);
  r.updatedAt = optTime(o, "updated_at"_L1);
  // The playlist is either nested or the row itself. Requiring a text id keeps a row holding only
  // "updated_at" from throwing in Playlist::fromJson.
  if (const QJsonValue p = o.value("playlist"_L1); p.isObject())
    r.playlist = Playlist::fromJson(p.toObject());
  else if (o.value("id"_L1).isString())
    r.playlist = Playlist::fromJson(o);
  return r;
}

QJsonObject PlaylistItemPayload::toJson() const {
  QJsonObject o;
  const auto id = catalogueSongId(songId);
  // "song_id" is written even without a catalogue id, then as null, while "ext_ref" is left out
  // when absent.
  o.insert("song_id"_L1, id ? QJsonValue(*id) : QJsonValue());
  if (extRef) o.insert("ext_ref"_L1, extRef->toJson());
  return o;
}
