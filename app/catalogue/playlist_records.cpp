#include "catalogue/playlist_records.h"

#include "catalogue/json_read.h"
#include "catalogue/utf8_literal.h"

#include <QJsonArray>

using namespace json_read;
using catalogue::L;

Playlist Playlist::fromJson(const QJsonObject& o) {
  Playlist p;
  p.id = reqText(o, L("id"), "playlist");
  p.slug = optText(o, L("slug")).value_or(QString());
  p.name = optText(o, L("name")).value_or(L("?"));
  p.description = optText(o, L("description"));
  p.coverUrl = optText(o, L("cover_url"));
  p.trackCount = intOr(o, L("track_count"), 0);
  if (const QJsonValue tags = o.value(L("tags")); tags.isArray())
    for (const QJsonValue& t : tags.toArray())
      if (const QJsonValue n = t.toObject().value(L("name")); t.isObject() && n.isString())
        p.tags.append(n.toString());
  p.matchReason = optText(o, L("match_reason"));
  p.totalCount = intOr(o, L("total_count"), -1);
  p.isOwned = isTrue(o, L("is_owned"));
  p.updatedAt = optTime(o, L("updated_at"));
  p.reviewStatus = optText(o, L("review_status")).value_or(L("private"));
  p.reviewNote = optText(o, L("review_note"));
  p.authorName = optText(o, L("author_name"));
  if (const QJsonValue v = o.value(L("in_library")); v.isBool())
    p.inLibrary = v.toBool();
  else if (!v.isNull() && !v.isUndefined())
    throw CatalogueTypeError(L("\"in_library\": expected bool, got ") + kindName(v));
  return p;
}

PlaylistWriteResult PlaylistWriteResult::fromAnswer(const QJsonValue& answer) {
  const QJsonValue row = firstRow(answer);
  PlaylistWriteResult r;
  if (!row.isObject()) return r;
  const QJsonObject o = row.toObject();
  r.conflict = isTrue(o, L("conflict"));
  r.updatedAt = optTime(o, L("updated_at"));
  if (const QJsonValue p = o.value(L("playlist")); p.isObject())
    r.playlist = Playlist::fromJson(p.toObject());
  else if (o.value(L("id")).isString())
    r.playlist = Playlist::fromJson(o);
  return r;
}

QJsonObject PlaylistItemPayload::toJson() const {
  QJsonObject o;
  const auto id = catalogueSongId(songId);
  o.insert(L("song_id"), id ? QJsonValue(*id) : QJsonValue());
  if (extRef) o.insert(L("ext_ref"), extRef->toJson());
  return o;
}
