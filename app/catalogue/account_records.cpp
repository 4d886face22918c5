#include "catalogue/utf8_literal.h"
#include "catalogue/account_records.h"

#include "catalogue/json_read.h"

using namespace json_read;

using catalogue::L;

QuavenAccount QuavenAccount::fromJson(const QJsonObject& row) {
  QuavenAccount a;
  a.email = optText(row, L("email"));
  a.displayName = optText(row, L("display_name"));
  a.emailVerified = isTrue(row, L("email_verified"));
  if (const QJsonValue c = row.value(L("created_at")); c.isString())
    a.createdAt = ServiceTime::parse(c.toString());
  a.librarySongs = intOr(row, L("library_songs"), 0);
  a.libraryAlbums = intOr(row, L("library_albums"), 0);
  a.libraryPlaylists = intOr(row, L("library_playlists"), 0);
  a.playlists = intOr(row, L("playlists"), 0);
  a.plays = intOr(row, L("plays"), 0);
  optText(row, L("user_id"));  // read for its kind only
  optText(row, L("last_seen_at"));
  return a;
}

LoginResult LoginResult::fromJson(const QJsonObject& row) {
  LoginResult r;
  r.userId = optText(row, L("user_id")).value_or(QString());
  r.created = isTrue(row, L("created"));
  r.merged = isTrue(row, L("merged"));
  r.token = optText(row, L("token"));
  optText(row, L("email"));
  return r;
}

DisplayNameResult DisplayNameResult::fromJson(const QJsonObject& row) {
  DisplayNameResult r;
  r.displayName = optText(row, L("display_name")).value_or(QString());
  r.playlistsBackInReview = intOr(row, L("playlists_back_in_review"), 0);
  return r;
}
