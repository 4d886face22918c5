/*
 * Turns the JSON rows of the account calls into plain values through the json_read helpers. Some
 * fields are read and their result dropped, so that a wrong kind there still fails the whole
 * record.
 */
#include "catalogue/utf8_literal.h"
#include "catalogue/account_records.h"

#include "catalogue/json_read.h"

// Keys are "name"_L1: looked up without making a QString.
using namespace Qt::Literals::StringLiterals;

using namespace json_read;

using catalogue::L;

QuavenAccount QuavenAccount::fromJson(const QJsonObject& row) {
  QuavenAccount a;
  a.email = optText(row, "email"_L1);
  a.displayName = optText(row, "display_name"_L1);
  a.emailVerified = isTrue(row, "email_verified"_L1);
  // Any other kind, null included, leaves createdAt empty instead of failing the record.
  if (const QJsonValue c = row.value("created_at"_L1); c.isString())
    a.createdAt = ServiceTime::parse(c.toString());
  a.librarySongs = intOr(row, "library_songs"_L1, 0);
  a.libraryAlbums = intOr(row, "library_albums"_L1, 0);
  a.libraryPlaylists = intOr(row, "library_playlists"_L1, 0);
  a.playlists = intOr(row, "playlists"_L1, 0);
  a.plays = intOr(row, "plays"_L1, 0);
  optText(row, "user_id"_L1);  // read for its kind only
  optText(row, "last_seen_at"_L1);
  return a;
}

LoginResult LoginResult::fromJson(const QJsonObject& row) {
  LoginResult r;
  // A missing id becomes an empty string, so callers cannot tell it from one sent empty; the token
  // stays optional and keeps that difference.
  r.userId = optText(row, "user_id"_L1).value_or(QString());
  r.created = isTrue(row, "created"_L1);
  r.merged = isTrue(row, "merged"_L1);
  r.token = optText(row, "token"_L1);
  optText(row, "email"_L1);
  return r;
}

DisplayNameResult DisplayNameResult::fromJson(const QJsonObject& row) {
  DisplayNameResult r;
  r.displayName = optText(row, "display_name"_L1).value_or(QString());
  // Without a count in the answer, no playlist is reported as back in review.
  r.playlistsBackInReview = intOr(row, "playlists_back_in_review"_L1, 0);
  return r;
}
