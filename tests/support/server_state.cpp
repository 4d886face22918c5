// The loopback catalogue's accounts kept in a file, so that a server stopped and started
// again knows its accounts, their library, plays, state, own playlists and sessions.
#include "support/catalogue_server.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

namespace {

// Counterpart of accountOf, which reads the same keys back. A field added to Account needs a line
// in both, or it returns with its default after a restart.
QJsonObject accountJson(const CatalogueData::Account& a) {
  QJsonArray library, plays;
  for (auto it = a.library.begin(); it != a.library.end(); ++it)
    library.append(QJsonObject{{QStringLiteral("key"), it.key()}, {QStringLiteral("row"), it.value()}});
  for (const CatalogueData::Play& p : a.plays)
    plays.append(QJsonObject{{QStringLiteral("kind"), p.kind},
                             {QStringLiteral("song_id"), p.songId},
                             {QStringLiteral("subsong"), p.subsongIndex},
                             {QStringLiteral("ext_key"), p.extKey},
                             {QStringLiteral("ext_ref"), p.extRef},
                             {QStringLiteral("ms"), p.playedMs},
                             {QStringLiteral("at"), p.playedAtUs},
                             {QStringLiteral("backend"), p.backend}});
  QJsonObject state;
  for (auto it = a.state.begin(); it != a.state.end(); ++it)
    state.insert(it.key(), QJsonObject{{QStringLiteral("value"), it.value().first},
                                       {QStringLiteral("at"), it.value().second}});
  return {{QStringLiteral("email"), a.email},
          {QStringLiteral("display_name"), a.displayName},
          {QStringLiteral("library"), library},
          {QStringLiteral("plays"), plays},
          {QStringLiteral("state"), state}};
}

CatalogueData::Account accountOf(const QJsonObject& o) {
  CatalogueData::Account a;
  a.email = o.value(QStringLiteral("email")).toString();
  // Without a stored name the account keeps the one a newly made Account has.
  a.displayName = o.value(QStringLiteral("display_name")).toString(a.displayName);
  for (const QJsonValue& v : o.value(QStringLiteral("library")).toArray())
    a.library.insert(v.toObject().value(QStringLiteral("key")).toString(),
                     v.toObject().value(QStringLiteral("row")).toObject());
  for (const QJsonValue& v : o.value(QStringLiteral("plays")).toArray()) {
    const QJsonObject p = v.toObject();
    // The values are given by position, so their order must follow the members of
    // CatalogueData::Play. toInteger keeps the full 64 bits, which a time in microseconds needs;
    // toInt would fall back to 0.
    a.plays.append({p.value(QStringLiteral("kind")).toString(),
                    p.value(QStringLiteral("song_id")).toString(),
                    p.value(QStringLiteral("subsong")).toInteger(),
                    p.value(QStringLiteral("ext_key")).toString(), p.value(QStringLiteral("ext_ref")),
                    p.value(QStringLiteral("ms")).toInteger(), p.value(QStringLiteral("at")).toInteger(),
                    p.value(QStringLiteral("backend")).toString()});
  }
  const QJsonObject state = o.value(QStringLiteral("state")).toObject();
  for (auto it = state.begin(); it != state.end(); ++it)
    a.state.insert(it.key(), {it.value().toObject().value(QStringLiteral("value")),
                              it.value().toObject().value(QStringLiteral("at")).toInteger()});
  return a;
}

}  // namespace

// The path is set first because loadState reads it from stateFile_. A file that does not exist yet
// counts as success, as on a first start; false means that one is there but could not be loaded.
bool CatalogueServer::setStateFile(const QString& path) {
  stateFile_ = path;
  return !QFile::exists(path) || loadState();
}

bool CatalogueServer::loadState() {
  QFile f(stateFile_);
  if (!f.open(QIODevice::ReadOnly)) return false;
  const QJsonObject root = QJsonDocument::fromJson(f.readAll()).object();
  // Text that does not parse, or whose top level is not an object, also ends here as an empty
  // object, before any account, token or playlist has been touched.
  if (root.isEmpty()) return false;
  const QJsonObject accounts = root.value(QStringLiteral("accounts")).toObject();
  for (auto it = accounts.begin(); it != accounts.end(); ++it)
    data_.accounts.insert(it.key(), accountOf(it.value().toObject()));
  const QJsonObject tokens = root.value(QStringLiteral("tokens")).toObject();
  for (auto it = tokens.begin(); it != tokens.end(); ++it) tokens_.insert(it.key(), it.value().toString());
  // Playlists are appended, not keyed like accounts and tokens, so loading the same file twice
  // into one server would list them twice.
  for (const QJsonValue& v : root.value(QStringLiteral("playlists")).toArray())
    data_.playlists.append(v.toObject());
  return true;
}

void CatalogueServer::saveState() {
  QJsonObject accounts, tokens;
  for (auto it = data_.accounts.begin(); it != data_.accounts.end(); ++it)
    accounts.insert(it.key(), accountJson(it.value()));
  for (auto it = tokens_.begin(); it != tokens_.end(); ++it) tokens.insert(it.key(), it.value());
  QJsonArray own;
  // Only playlists with an _owner are written. As loadState appends what it reads, saving the
  // others too would double those the catalogue already holds at the next start.
  for (const QJsonObject& p : data_.playlists)
    if (p.contains(QStringLiteral("_owner"))) own.append(p);
  // QSaveFile writes to a temporary file and puts it in place on commit, so a server stopped
  // midway leaves the previous state whole. Without the commit nothing would be replaced.
  QSaveFile f(stateFile_);
  if (!f.open(QIODevice::WriteOnly)) return;
  f.write(QJsonDocument(QJsonObject{{QStringLiteral("accounts"), accounts},
                                    {QStringLiteral("tokens"), tokens},
                                    {QStringLiteral("playlists"), own}})
              .toJson(QJsonDocument::Compact));
  f.commit();
}
