// The loopback catalogue's playlists: public ones of the data set and each account's own,
// with conditional writes compared to the microsecond of the playlist's version.
#include "support/catalogue_server.h"

#include <QJsonArray>
#include <QSet>
#include <QUuid>
#include <algorithm>

namespace {

// Playlists written through these handlers carry a stamp in microseconds, while those of the data
// set may have only the text "updated_at". Both are brought to microseconds so they can be
// compared; a missing or unreadable time counts as 0.
qint64 versionOf(const QJsonObject& p) {
  if (p.contains(QStringLiteral("_updated_us")))
    return p.value(QStringLiteral("_updated_us")).toInteger();
  return parseIsoUs(str(p, "updated_at")).value_or(0);
}

// Approved playlists are open to all callers. Any other status is seen by the owner alone, and an
// empty user owns nothing.
bool visible(const QJsonObject& p, const QString& user) {
  return str(p, "review_status") == QLatin1String("approved") ||
         (!user.isEmpty() && str(p, "_owner") == user);
}

// An entry needs either an ext_ref object or a song of the catalogue. One bad entry refuses the
// whole list; an empty list passes.
bool refused(const CatalogueData& d, const QJsonArray& entries) {
  for (const QJsonValue& e : entries) {
    const QJsonObject o = e.toObject();
    if (!o.value(QStringLiteral("ext_ref")).isObject() && !d.song(str(o, "song_id"))) return true;
  }
  return false;
}

bool listed(const CatalogueData& d, const QJsonObject& pl, const QJsonObject& p,
            const QString& user) {
  const bool mine = !user.isEmpty() && str(pl, "_owner") == user;
  // With "p_only_mine" the owner's playlists count whatever their review status; without it the
  // general rule of visible() holds.
  if (p.value(QStringLiteral("p_only_mine")).toBool() ? !mine : !visible(pl, user)) return false;
  // This also drops the caller's own playlists that are not approved, so together with
  // "p_only_mine" it leaves the caller's published ones.
  if (p.value(QStringLiteral("p_only_public")).toBool() &&
      str(pl, "review_status") != QLatin1String("approved"))
    return false;
  if (p.value(QStringLiteral("p_exclude_mine")).toBool() && mine) return false;
  // A match in either the name or the description is enough.
  if (const QString q = str(p, "q");
      !containsCi(str(pl, "name"), q) && !containsCi(str(pl, "description"), q))
    return false;
  // One shared tag is enough. The request sends plain names, while the playlist keeps objects with
  // a "name".
  if (const QJsonArray tags = p.value(QStringLiteral("tags")).toArray(); !tags.isEmpty()) {
    bool any = false;
    for (const QJsonValue& t : pl.value(QStringLiteral("tags")).toArray())
      any = any || tags.contains(t.toObject().value(QStringLiteral("name")));
    if (!any) return false;
  }
  // A time that cannot be read counts as 0 and so excludes no playlist with a version of 0 or
  // later.
  if (p.value(QStringLiteral("p_since")).isString() &&
      versionOf(pl) < parseIsoUs(str(p, "p_since")).value_or(0))
    return false;
  // The single slug and the list are merged into one set of choices; with neither given, the
  // playlist has passed every filter.
  QStringList collections;
  if (p.value(QStringLiteral("collection_slug")).isString())
    collections.append(str(p, "collection_slug"));
  for (const QJsonValue& c : p.value(QStringLiteral("p_collections")).toArray())
    collections.append(c.toString());
  if (collections.isEmpty()) return true;
  // One song from one of the collections is enough. Entries whose song is not in the catalogue
  // cannot satisfy this filter.
  for (const QJsonValue& e : pl.value(QStringLiteral("_entries")).toArray())
    if (const QJsonObject* s = d.song(str(e.toObject(), "song_id"));
        s && collections.contains(str(*s, "collection")))
      return true;
  return false;
}

// Turns the stored entries into rows. Only "_entries" is read from the playlist, which lets
// get_playlist_tracks pass a made-up object for a chart.
QJsonArray tracks(const CatalogueData& d, const QJsonObject& pl, const QString& base) {
  QJsonArray out;
  int position = 0;
  for (const QJsonValue& e : pl.value(QStringLiteral("_entries")).toArray()) {
    const QJsonObject entry = e.toObject();
    QJsonObject row;
    // An entry whose song is not in the catalogue still gets a row, with a null filename, so no
    // position is lost.
    if (const QJsonObject* s = d.song(str(entry, "song_id")))
      row = d.songRow(*s, base);
    else
      row.insert(QStringLiteral("filename"), QJsonValue());
    if (entry.value(QStringLiteral("ext_ref")).isObject())
      row.insert(QStringLiteral("ext_ref"), entry.value(QStringLiteral("ext_ref")));
    if (entry.value(QStringLiteral("meta")).isObject())
      row.insert(QStringLiteral("meta"), entry.value(QStringLiteral("meta")));
    // Positions start at 1 and follow the stored order, so adding or reordering entries needs no
    // renumbering in the data.
    row.insert(QStringLiteral("track_position"), ++position);
    out.append(row);
  }
  return out;
}

}  // namespace

void installPlaylistHandlers(CatalogueServer& server) {
  CatalogueServer* s = &server;
  CatalogueData* d = &server.data();

  // A write to one of the caller's playlists: checks the owner and the version, applies
  // `change` and answers the write's result (a conflict with the current playlist instead
  // when the version is stale).
  const auto write = [s,
                      d](std::function<ServerResponse(QJsonObject&, const QJsonObject&)> change) {
    return [s, d, change](const ServerRequest& req) {
      const QString user = s->userOf(req);
      if (user.isEmpty()) return unauthorised();
      const QJsonObject p = req.json();
      // The iterator points into the stored list, so `change` edits the playlist itself and not a
      // copy.
      auto it = std::find_if(d->playlists.begin(), d->playlists.end(), [&](const QJsonObject& pl) {
        return pl.value(QStringLiteral("id")) == p.value(QStringLiteral("p_playlist_id"));
      });
      // A playlist of another owner gets the same answer as one that does not exist, so the caller
      // cannot tell the two apart.
      if (it == d->playlists.end() || str(*it, "_owner") != user)
        return ServerResponse::error(404, QStringLiteral("P0002"),
                                     QStringLiteral("playlist not found"));
      // The version is compared before anything is changed. Without the field the write is
      // unconditional; a time that cannot be read equals no version and so counts as a conflict.
      // The conflict is answered as a success with its flag set, so clients must look at the flag
      // and not only at the status.
      if (p.value(QStringLiteral("p_if_unmodified_since")).isString() &&
          parseIsoUs(str(p, "p_if_unmodified_since")) != versionOf(*it))
        return ServerResponse::json(
            QJsonArray{QJsonObject{{QStringLiteral("conflict"), true},
                                   {QStringLiteral("updated_at"), isoFromUs(versionOf(*it))},
                                   {QStringLiteral("playlist"), d->playlistRow(*it, user)}}});
      // Any status but 200 ends the write with the old version kept. `change` must therefore make
      // its checks before its first edit, since nothing is rolled back here.
      if (ServerResponse refusal = change(*it, p); refusal.status != 200) return refusal;
      // Must come before the answer is built: the client needs the new version for its next
      // conditional write.
      it->insert(QStringLiteral("_updated_us"), d->nowUs());
      return ServerResponse::json(
          QJsonArray{QJsonObject{{QStringLiteral("conflict"), false},
                                 {QStringLiteral("updated_at"), isoFromUs(versionOf(*it))},
                                 {QStringLiteral("playlist"), d->playlistRow(*it, user)}}});
    };
  };
  // Status 200 merely tells `write` to go on; this empty answer itself is never sent to the
  // client.
  const auto ok = [] { return ServerResponse::empty(200); };
  const auto badEntries = [] {
    return ServerResponse::error(400, QStringLiteral("23514"),
                                 QStringLiteral("unknown song in entries"));
  };

  // The caller's own playlists, then the catalogue playlists saved in its library (with
  // whether they still are).
  s->setRpc(QStringLiteral("user_playlists"), [s, d](const ServerRequest& req) {
    const QString user = s->userOf(req);
    if (user.isEmpty()) return unauthorised();
    QJsonArray out;
    // Remembers the ids sent in the first loop, so a playlist that is both owned and saved is not
    // listed twice.
    QSet<QString> listed;
    const CatalogueData::Account& account = d->accounts[user];
    // An owned playlist without a library row counts as not saved; a row that lacks the flag
    // counts as saved.
    const auto saved = [&](const QString& id) {
      for (const QJsonObject& item : account.library)
        if (str(item, "kind") == QLatin1String("playlist") && str(item, "id") == id)
          return item.value(QStringLiteral("in_library")).toBool(true);
      return false;
    };
    for (const QJsonObject& pl : d->playlists)
      if (str(pl, "_owner") == user) {
        QJsonObject row = d->playlistRow(pl, user);
        row.insert(QStringLiteral("in_library"), saved(str(pl, "id")));
        out.append(row);
        listed.insert(str(pl, "id"));
      }
    for (const QJsonObject& item : account.library) {
      if (str(item, "kind") != QLatin1String("playlist") || listed.contains(str(item, "id")))
        continue;
      const QJsonObject* pl = d->find(d->playlists, QStringLiteral("id"), item.value(QStringLiteral("id")));
      // A library row may outlive its playlist, as after delete_playlist, and is then skipped.
      if (!pl) continue;
      QJsonObject row = d->playlistRow(*pl, user);
      row.insert(QStringLiteral("in_library"), item.value(QStringLiteral("in_library")).toBool(true));
      out.append(row);
    }
    return ServerResponse::json(out);
  });
  s->setRpc(QStringLiteral("list_playlists"), [s, d](const ServerRequest& req) {
    const QJsonObject p = req.json();
    // No sign-in is required: without a user, `listed` lets only approved playlists through, and
    // none at all under "p_only_mine".
    const QString user = s->userOf(req);
    QList<QJsonObject> rows;
    for (const QJsonObject& pl : d->playlists)
      if (listed(*d, pl, p, user)) rows.append(d->playlistRow(pl, user));
    // Sorting has to come before paging, so that all pages are cut from the same order.
    sortRows(rows, p, QStringLiteral("name"));
    return ServerResponse::json(pageOf(rows, p));
  });
  s->setRpc(QStringLiteral("get_playlist_tracks"), [s, d](const ServerRequest& req) {
    const QJsonValue id = req.json().value(QStringLiteral("p_playlist_id"));
    const QJsonObject* pl = d->find(d->playlists, QStringLiteral("id"), id);
    // A published chart of songs is read as a playlist of its songs.
    if (const QJsonObject* chart = pl ? nullptr : d->find(d->charts, QStringLiteral("id"), id)) {
      // Each song id of the chart is wrapped as a playlist entry, the form `tracks` reads. Charts
      // have no owner or review status to check, so visible() is not asked.
      QJsonArray entries;
      for (const QJsonValue& song : chart->value(QStringLiteral("_songs")).toArray())
        entries.append(QJsonObject{{QStringLiteral("song_id"), song}});
      return ServerResponse::json(tracks(*d, QJsonObject{{QStringLiteral("_entries"), entries}},
                                         CatalogueServer::originOf(req)));
    }
    // A playlist the caller may not see is answered like an unknown one, with an empty list and no
    // error.
    if (!pl || !visible(*pl, s->userOf(req))) return ServerResponse::json(QJsonArray());
    return ServerResponse::json(tracks(*d, *pl, CatalogueServer::originOf(req)));
  });
  s->setRpc(QStringLiteral("create_playlist"), [s, d, badEntries](const ServerRequest& req) {
    const QString user = s->userOf(req);
    if (user.isEmpty()) return unauthorised();
    const QJsonObject p = req.json();
    // Trimming serves the check alone: a name of spaces is refused, but a valid name is stored
    // just as sent.
    if (str(p, "p_name").trimmed().isEmpty())
      return ServerResponse::error(400, QStringLiteral("23514"), QStringLiteral("empty name"));
    const QJsonArray entries = p.value(QStringLiteral("p_entries")).toArray();
    // The entries are checked before the playlist is built, so a refused request adds nothing.
    if (refused(*d, entries)) return badEntries();
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The slug is the name in lower case with runs of spaces reduced to one hyphen: "  My  Mix "
    // becomes "my-mix". Slugs may repeat; the id is what tells playlists apart. The status
    // "private" keeps the new playlist visible to its owner only.
    QJsonObject pl{
        {QStringLiteral("id"), id},
        {QStringLiteral("slug"),
         str(p, "p_name").toLower().simplified().replace(QLatin1Char(' '), QLatin1Char('-'))},
        {QStringLiteral("name"), p.value(QStringLiteral("p_name"))},
        {QStringLiteral("author_name"), QStringLiteral("Listener")},
        {QStringLiteral("review_status"), QStringLiteral("private")},
        {QStringLiteral("_owner"), user},
        {QStringLiteral("_entries"), entries},
        {QStringLiteral("_updated_us"), d->nowUs()}};
    if (p.value(QStringLiteral("p_description")).isString())
      pl.insert(QStringLiteral("description"), p.value(QStringLiteral("p_description")));
    d->playlists.append(pl);
    return ServerResponse::json(QJsonArray{d->playlistRow(pl, user)});
  });
  s->setRpc(QStringLiteral("update_playlist"), write([ok](QJsonObject& pl, const QJsonObject& p) {
              // The name is written at each update, so the caller sends it even when only the
              // description changes. The description is touched only if its key is present, and a
              // null sent there replaces the old text.
              pl.insert(QStringLiteral("name"), p.value(QStringLiteral("p_name")));
              if (p.contains(QStringLiteral("p_description")))
                pl.insert(QStringLiteral("description"), p.value(QStringLiteral("p_description")));
              return ok();
            }));
  s->setRpc(QStringLiteral("add_playlist_items"),
            write([d, ok, badEntries](QJsonObject& pl, const QJsonObject& p) {
              const QJsonArray added = p.value(QStringLiteral("p_entries")).toArray();
              // One unknown song refuses the whole addition, before the stored entries are
              // touched.
              if (refused(*d, added)) return badEntries();
              QJsonArray entries = pl.value(QStringLiteral("_entries")).toArray();
              // New entries go to the end, and a song already in the playlist may be added again.
              for (const QJsonValue& e : added) entries.append(e);
              pl.insert(QStringLiteral("_entries"), entries);
              return ok();
            }));
  s->setRpc(QStringLiteral("reorder_playlist"),
            write([d, ok, badEntries](QJsonObject& pl, const QJsonObject& p) {
              if (refused(*d, p.value(QStringLiteral("p_entries")).toArray())) return badEntries();
              // The list sent replaces the stored one; it is not checked against the old entries.
              // The caller has to send the full list, as an entry left out is removed.
              pl.insert(QStringLiteral("_entries"), p.value(QStringLiteral("p_entries")));
              return ok();
            }));
  s->setRpc(QStringLiteral("delete_playlist"), [s, d](const ServerRequest& req) {
    const QString user = s->userOf(req);
    if (user.isEmpty()) return unauthorised();
    const QJsonValue id = req.json().value(QStringLiteral("p_playlist_id"));
    // Does not go through `write`, so no version is compared. An id that is unknown or belongs to
    // someone else removes nothing and is still answered with 200, so a repeated delete gets the
    // same answer as the first.
    d->playlists.removeIf([&](const QJsonObject& pl) {
      return pl.value(QStringLiteral("id")) == id && str(pl, "_owner") == user;
    });
    return ServerResponse::empty(200);
  });
  // The review: an empty playlist is refused for publication; others wait for a reviewer.
  for (const char* name : {"submit_playlist_for_review", "withdraw_playlist"}) {
    // Both procedures share one handler body; the flag is copied into each handler and decides the
    // new status.
    const bool submit = qstrcmp(name, "submit_playlist_for_review") == 0;
    s->setRpc(QString::fromLatin1(name), [s, d, submit](const ServerRequest& req) {
      const QString user = s->userOf(req);
      if (user.isEmpty()) return unauthorised();
      const QJsonValue id = req.json().value(QStringLiteral("p_playlist_id"));
      for (QJsonObject& pl : d->playlists) {
        if (pl.value(QStringLiteral("id")) != id || str(pl, "_owner") != user) continue;
        // Only submitting needs entries; an empty playlist can still be withdrawn.
        if (submit && pl.value(QStringLiteral("_entries")).toArray().isEmpty())
          return ServerResponse::error(400, QStringLiteral("23514"),
                                       QStringLiteral("playlist is empty"));
        // Neither status is "approved", so after either call visible() shows the playlist to its
        // owner alone.
        pl.insert(QStringLiteral("review_status"),
                  submit ? QStringLiteral("pending") : QStringLiteral("private"));
        // The change of status counts as a new version, so a conditional write based on the
        // version before it gets a conflict.
        pl.insert(QStringLiteral("_updated_us"), d->nowUs());
        return ServerResponse::json(QJsonArray{d->playlistRow(pl, user)});
      }
      return ServerResponse::error(404, QStringLiteral("P0002"),
                                   QStringLiteral("playlist not found"));
    });
  }
}
