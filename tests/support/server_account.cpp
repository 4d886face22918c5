// The loopback catalogue's account procedures, play logging, reports and the metadata
// look-ups (which know no file).
#include "support/catalogue_server.h"

#include <QJsonArray>
#include <QRandomGenerator>
#include <QUuid>
#include <cstdio>

namespace {
// Registers one lambda for each account procedure; the lambdas share the server's tokens and login
// codes and the data set's accounts, playlists and play counts. A handler that acts for a caller
// resolves the token with userOf first and answers unauthorised when that is empty, before
// accounts[user] can create a record for nobody. An account starts anonymous, gains an address
// through request_login_code and then verify_login_code, and loses it again through detach_email.
// This helper wraps a single result, as the procedures answer with an array of rows even for one.
QJsonArray one(const QJsonObject& o) { return QJsonArray{o}; }
}  // namespace

void installAccountHandlers(CatalogueServer& server) {
  CatalogueServer* s = &server;
  CatalogueData* d = &server.data();
  const auto ok = [](const ServerRequest&) { return ServerResponse::empty(200); };

  // Hands out an id and a token without touching accounts in this handler; the record appears when
  // a later one first uses accounts[user], which inserts a default.
  s->setRpc(QStringLiteral("register_user"), [s](const ServerRequest&) {
    const QString user = QUuid::createUuid().toString(QUuid::WithoutBraces);
    return ServerResponse::json(
        one({{QStringLiteral("user_id"), user}, {QStringLiteral("token"), s->newToken(user)}}));
  });
  s->setRpc(QStringLiteral("get_account"), [s, d](const ServerRequest& req) {
    const QString user = s->userOf(req);
    if (user.isEmpty()) return unauthorised();
    const CatalogueData::Account& a = d->accounts[user];
    qint64 songs = 0, albums = 0, playlists = 0;
    for (const QJsonObject& item : a.library) {
      // An item without the flag counts as in the library; one marked false stays in the data but
      // is left out of the counts.
      if (!item.value(QStringLiteral("in_library")).toBool(true)) continue;
      // The conditional picks the counter itself, which is then raised, and any other or missing
      // kind counts as a song: an album, a playlist and an item with no kind give 1, 1 and 1.
      const QString kind = item.value(QStringLiteral("kind")).toString();
      (kind == QLatin1String("album")      ? albums
       : kind == QLatin1String("playlist") ? playlists
                                           : songs)++;
    }
    qint64 own = 0;
    for (const QJsonObject& p : d->playlists) own += p.value(QStringLiteral("_owner")) == user;
    return ServerResponse::json(
        one({{QStringLiteral("user_id"), user},
             {QStringLiteral("email"), a.email.isEmpty() ? QJsonValue() : QJsonValue(a.email)},
             {QStringLiteral("display_name"), a.displayName},
             {QStringLiteral("email_verified"), !a.email.isEmpty()},
             {QStringLiteral("created_at"), QStringLiteral("2026-01-02T03:04:05.123456+00:00")},
             {QStringLiteral("last_seen_at"), isoFromUs(d->nowUs())},
             {QStringLiteral("library_songs"), songs},
             {QStringLiteral("library_albums"), albums},
             {QStringLiteral("library_playlists"), playlists},
             {QStringLiteral("playlists"), own},
             {QStringLiteral("plays"), a.plays.size()}}));
  });
  s->setRpc(QStringLiteral("touch_device"), ok);
  // The mail of a login code is this line of the server's log.
  s->setRpc(QStringLiteral("request_login_code"), [s](const ServerRequest& req) {
    const QString email = req.json().value(QStringLiteral("p_email")).toString().trimmed();
    if (!email.contains(QLatin1Char('@')))
      return ServerResponse::error(400, QStringLiteral("23514"), QStringLiteral("invalid email"));
    // A test that sets loginCode knows the code beforehand. Otherwise bounded(900000) gives 0 to
    // 899999, so the code runs from 100000 to 999999 and has six digits without a leading zero.
    const QString code = s->loginCode.isEmpty()
                             ? QString::number(100000 + QRandomGenerator::global()->bounded(900000))
                             : s->loginCode;
    // Keyed by the lower-case address, so the case typed at verification does not matter, and a
    // second request replaces the first code.
    s->loginCodes.insert(email.toLower(), code);
    std::fprintf(stderr, "[CatalogueServer] login code for %s: %s\n", qPrintable(email),
                 qPrintable(code));
    return ServerResponse::empty(200);
  });
  // The address's account when there is one; else the caller's anonymous account is saved
  // under it (or a new account made). The device's own data is its to publish.
  s->setRpc(QStringLiteral("verify_login_code"), [s, d](const ServerRequest& req) {
    const QJsonObject p = req.json();
    const QString email = p.value(QStringLiteral("p_email")).toString().trimmed();
    // With no code pending for the address, a fixed loginCode is still accepted, so a test may
    // verify without asking for a code first.
    const QString expected = s->loginCodes.value(email.toLower(), s->loginCode);
    // An empty expected code means none was issued. Without that test a request with no p_code
    // would match it.
    if (expected.isEmpty() || p.value(QStringLiteral("p_code")).toString() != expected)
      return ServerResponse::error(400, QStringLiteral("23514"), QStringLiteral("invalid code"));
    // Removed after a match and not before, so a mistyped code can be tried again.
    s->loginCodes.remove(email.toLower());
    QString user = d->userOfEmail(email);
    bool created = false;
    if (user.isEmpty()) {
      const QString caller = s->userOf(req);
      // The caller's id is kept just when its account has no address yet; value() looks without
      // inserting a record. Anonymous u1 verifying a new address stays u1, but if u1 then verifies
      // a second new address it gets a fresh id, and the first address keeps its account.
      user = !caller.isEmpty() && d->accounts.value(caller).email.isEmpty()
                 ? caller
                 : QUuid::createUuid().toString(QUuid::WithoutBraces);
      d->accounts[user].email = email;
      created = true;
    }
    return ServerResponse::json(one({{QStringLiteral("user_id"), user},
                                     {QStringLiteral("created"), created},
                                     {QStringLiteral("merged"), false},
                                     {QStringLiteral("token"), s->newToken(user)},
                                     {QStringLiteral("email"), email}}));
  });
  s->setRpc(QStringLiteral("set_display_name"), [s, d](const ServerRequest& req) {
    const QString user = s->userOf(req);
    if (user.isEmpty()) return unauthorised();
    const QString name = req.json().value(QStringLiteral("p_name")).toString();
    if (name == s->takenDisplayName)
      return ServerResponse::error(409, QStringLiteral("23505"), QStringLiteral("name taken"));
    if (name.trimmed().isEmpty())
      return ServerResponse::error(400, QStringLiteral("23514"), QStringLiteral("invalid name"));
    d->accounts[user].displayName = name;
    return ServerResponse::json(one({{QStringLiteral("display_name"), name},
                                     {QStringLiteral("changed"), true},
                                     {QStringLiteral("playlists_back_in_review"), 0}}));
  });
  s->setRpc(QStringLiteral("delete_account"), [s, d](const ServerRequest& req) {
    const QString user = s->userOf(req);
    if (user.isEmpty()) return unauthorised();
    s->dropTokensOf(user);
    // take() removes the record and returns it, so the library and plays can still be counted for
    // the answer. An account with no record yields zeros.
    const CatalogueData::Account a = d->accounts.take(user);
    // Playlists live outside the account record and must be removed on their own; songPlays keeps
    // its totals.
    d->playlists.removeIf(
        [&](const QJsonObject& p) { return p.value(QStringLiteral("_owner")) == user; });
    return ServerResponse::json(
        one({{QStringLiteral("removed"), QJsonObject{{QStringLiteral("library"), a.library.size()},
                                                     {QStringLiteral("plays"), a.plays.size()}}}}));
  });
  s->setRpc(QStringLiteral("detach_email"), [s, d](const ServerRequest& req) {
    const QString user = s->userOf(req);
    if (user.isEmpty()) return unauthorised();
    // The account's data stays, and this handler drops no tokens. With no address it is anonymous
    // again, so verify_login_code can put another one on it.
    d->accounts[user].email.clear();
    return ServerResponse::empty(200);
  });
  s->setRpc(QStringLiteral("revoke_sessions"), [s](const ServerRequest& req) {
    const QString user = s->userOf(req);
    if (user.isEmpty()) return unauthorised();
    // Old tokens go first; in the other order the token handed out below would be dropped with
    // them.
    s->dropTokensOf(user);
    return ServerResponse::json(
        one({{QStringLiteral("token"), s->newToken(user)}, {QStringLiteral("user_id"), user}}));
  });
  s->setRpc(QStringLiteral("get_user_state"), [s, d](const ServerRequest& req) {
    const QString user = s->userOf(req);
    if (user.isEmpty()) return unauthorised();
    QJsonArray out;
    const auto& state = d->accounts[user].state;
    // Answers follow the order of the keys asked for, and a key with no stored value is left out
    // of the array.
    for (const QJsonValue& k : req.json().value(QStringLiteral("p_keys")).toArray())
      if (state.contains(k.toString()))
        out.append(
            QJsonObject{{QStringLiteral("key"), k.toString()},
                        {QStringLiteral("value"), state[k.toString()].first},
                        {QStringLiteral("updated_at"), isoFromUs(state[k.toString()].second)}});
    return ServerResponse::json(out);
  });
  s->setRpc(QStringLiteral("set_user_state"), [s, d](const ServerRequest& req) {
    const QString user = s->userOf(req);
    if (user.isEmpty()) return unauthorised();
    const QJsonObject p = req.json();
    const QString key = p.value(QStringLiteral("p_key")).toString();
    auto& state = d->accounts[user].state;
    // A first write, or one without a string here, goes through unconditionally. For a stored key,
    // a string that does not parse equals no stored time and so is a conflict, which returns the
    // stored value and writes nothing.
    const QJsonValue since = p.value(QStringLiteral("p_if_unmodified_since"));
    // Compared to the microsecond: a time sent back rounded is a conflict.
    if (state.contains(key) && since.isString() &&
        parseIsoUs(since.toString()) != state[key].second)
      return ServerResponse::json(
          one({{QStringLiteral("conflict"), true},
               {QStringLiteral("value"), state[key].first},
               {QStringLiteral("updated_at"), isoFromUs(state[key].second)}}));
    const qint64 at = d->nowUs();
    state[key] = {p.value(QStringLiteral("p_value")), at};
    return ServerResponse::json(one({{QStringLiteral("conflict"), false},
                                     {QStringLiteral("value"), p.value(QStringLiteral("p_value"))},
                                     {QStringLiteral("updated_at"), isoFromUs(at)}}));
  });
  s->setRpc(QStringLiteral("log_play"), [s, d](const ServerRequest& req) {
    const QJsonObject p = req.json();
    const QString id = p.value(QStringLiteral("p_song_id")).toString();
    // An id may carry a number after '#': "abc#3" is counted under "abc" and stored with 3, while
    // plain "abc" is stored with 0. The total rises for callers without a token too.
    const QString bare = id.section(QLatin1Char('#'), 0, 0);
    ++d->songPlays[bare];
    // A play delivered late says when it was played.
    const auto at = parseIsoUs(p.value(QStringLiteral("p_played_at")).toString());
    if (const QString user = s->userOf(req); !user.isEmpty())
      d->accounts[user].plays.append(
          {QStringLiteral("song"), bare, id.section(QLatin1Char('#'), 1).toLongLong(), QString(),
           QJsonValue(), p.value(QStringLiteral("p_duration_ms")).toInteger(),
           at.value_or(d->nowUs()), p.value(QStringLiteral("p_backend")).toString()});
    return ServerResponse::empty(200);
  });
  s->setRpc(QStringLiteral("log_plays_ext"), [s, d](const ServerRequest& req) {
    const QString user = s->userOf(req);
    if (user.isEmpty()) return unauthorised();
    // These plays carry a key and a reference instead of a song id, and add nothing to songPlays.
    // An event with no readable played_at gets the time of arrival.
    for (const QJsonValue& e : req.json().value(QStringLiteral("p_events")).toArray()) {
      const QJsonObject ev = e.toObject();
      const auto at = parseIsoUs(ev.value(QStringLiteral("played_at")).toString());
      d->accounts[user].plays.append(
          {QStringLiteral("ext"), QString(), 0, ev.value(QStringLiteral("ext_key")).toString(),
           ev.value(QStringLiteral("ext_ref")), ev.value(QStringLiteral("duration_ms")).toInteger(),
           at.value_or(d->nowUs()), ev.value(QStringLiteral("backend")).toString()});
    }
    return ServerResponse::empty(200);
  });
  s->setRpc(QStringLiteral("report_song"), ok);
  s->setRpc(QStringLiteral("report_video"), ok);
  for (const char* name : {"get_uade_info", "get_uade_info_batch", "get_sap_info", "get_sid_info"})
    s->setRpc(QString::fromLatin1(name),
              [](const ServerRequest&) { return ServerResponse::json(QJsonArray()); });
}
