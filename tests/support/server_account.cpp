// The loopback catalogue's account procedures, play logging, reports and the metadata
// look-ups (which know no file).
#include "support/catalogue_server.h"

#include <QJsonArray>
#include <QUuid>

namespace {
QJsonArray one(const QJsonObject& o) { return QJsonArray{o}; }
}  // namespace

void installAccountHandlers(CatalogueServer& server) {
  CatalogueServer* s = &server;
  CatalogueData* d = &server.data();
  const auto ok = [](const ServerRequest&) { return ServerResponse::empty(200); };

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
      if (!item.value(QStringLiteral("in_library")).toBool(true)) continue;
      const QString kind = item.value(QStringLiteral("kind")).toString();
      (kind == QLatin1String("album")      ? albums
       : kind == QLatin1String("playlist") ? playlists
                                           : songs)++;
    }
    qint64 own = 0;
    for (const QJsonObject& p : d->playlists) own += p.value(QStringLiteral("_owner")) == user;
    return ServerResponse::json(
        one({{QStringLiteral("user_id"), user},
             {QStringLiteral("email"), QJsonValue()},
             {QStringLiteral("display_name"), QStringLiteral("Listener")},
             {QStringLiteral("email_verified"), false},
             {QStringLiteral("created_at"), QStringLiteral("2026-01-02T03:04:05.123456+00:00")},
             {QStringLiteral("last_seen_at"), isoFromUs(d->nowUs())},
             {QStringLiteral("library_songs"), songs},
             {QStringLiteral("library_albums"), albums},
             {QStringLiteral("library_playlists"), playlists},
             {QStringLiteral("playlists"), own},
             {QStringLiteral("plays"), a.plays.size()}}));
  });
  s->setRpc(QStringLiteral("touch_device"), ok);
  s->setRpc(QStringLiteral("request_login_code"), [](const ServerRequest& req) {
    if (!req.json().value(QStringLiteral("p_email")).toString().contains(QLatin1Char('@')))
      return ServerResponse::error(400, QStringLiteral("23514"), QStringLiteral("invalid email"));
    return ServerResponse::empty(200);
  });
  s->setRpc(QStringLiteral("verify_login_code"), [s](const ServerRequest& req) {
    const QJsonObject p = req.json();
    if (p.value(QStringLiteral("p_code")).toString() != s->loginCode)
      return ServerResponse::error(400, QStringLiteral("23514"), QStringLiteral("invalid code"));
    const QString user = QUuid::createUuid().toString(QUuid::WithoutBraces);
    return ServerResponse::json(
        one({{QStringLiteral("user_id"), user},
             {QStringLiteral("created"), true},
             {QStringLiteral("merged"), false},
             {QStringLiteral("token"), s->newToken(user)},
             {QStringLiteral("email"), p.value(QStringLiteral("p_email"))}}));
  });
  s->setRpc(QStringLiteral("set_display_name"), [s](const ServerRequest& req) {
    if (s->userOf(req).isEmpty()) return unauthorised();
    const QString name = req.json().value(QStringLiteral("p_name")).toString();
    if (name == s->takenDisplayName)
      return ServerResponse::error(409, QStringLiteral("23505"), QStringLiteral("name taken"));
    if (name.trimmed().isEmpty())
      return ServerResponse::error(400, QStringLiteral("23514"), QStringLiteral("invalid name"));
    return ServerResponse::json(one({{QStringLiteral("display_name"), name},
                                     {QStringLiteral("changed"), true},
                                     {QStringLiteral("playlists_back_in_review"), 0}}));
  });
  s->setRpc(QStringLiteral("delete_account"), [s, d](const ServerRequest& req) {
    const QString user = s->userOf(req);
    if (user.isEmpty()) return unauthorised();
    s->dropTokensOf(user);
    const CatalogueData::Account a = d->accounts.take(user);
    d->playlists.removeIf(
        [&](const QJsonObject& p) { return p.value(QStringLiteral("_owner")) == user; });
    return ServerResponse::json(
        one({{QStringLiteral("removed"), QJsonObject{{QStringLiteral("library"), a.library.size()},
                                                     {QStringLiteral("plays"), a.plays.size()}}}}));
  });
  s->setRpc(QStringLiteral("detach_email"), ok);
  s->setRpc(QStringLiteral("revoke_sessions"), [s](const ServerRequest& req) {
    const QString user = s->userOf(req);
    if (user.isEmpty()) return unauthorised();
    s->dropTokensOf(user);
    return ServerResponse::json(
        one({{QStringLiteral("token"), s->newToken(user)}, {QStringLiteral("user_id"), user}}));
  });
  s->setRpc(QStringLiteral("get_user_state"), [s, d](const ServerRequest& req) {
    const QString user = s->userOf(req);
    if (user.isEmpty()) return unauthorised();
    QJsonArray out;
    const auto& state = d->accounts[user].state;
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
    const QString bare = id.section(QLatin1Char('#'), 0, 0);
    ++d->songPlays[bare];
    if (const QString user = s->userOf(req); !user.isEmpty())
      d->accounts[user].plays.append(
          {QStringLiteral("song"), bare, id.section(QLatin1Char('#'), 1).toLongLong(), QString(),
           QJsonValue(), p.value(QStringLiteral("p_duration_ms")).toInteger(), d->nowUs(),
           p.value(QStringLiteral("p_backend")).toString()});
    return ServerResponse::empty(200);
  });
  s->setRpc(QStringLiteral("log_plays_ext"), [s, d](const ServerRequest& req) {
    const QString user = s->userOf(req);
    if (user.isEmpty()) return unauthorised();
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
