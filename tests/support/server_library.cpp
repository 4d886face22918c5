// The loopback catalogue's library membership, the library read back, play statistics and
// history. "p_since" is inclusive: a row changed at that very microsecond is sent again.
#include "support/catalogue_server.h"

#include <QJsonArray>
#include <algorithm>

namespace {

// No value means no lower bound. That is the case when "p_since" is missing or not a string, and
// when parseIsoUs gives no value for it.
std::optional<qint64> sinceOf(const QJsonObject& p) {
  return p.value(QStringLiteral("p_since")).isString()
             ? parseIsoUs(p.value(QStringLiteral("p_since")).toString())
             : std::nullopt;
}

// Without a bound each row passes. With the bound 1000, a row stamped 1000 passes and one stamped
// 999 does not.
bool atOrAfter(qint64 us, const std::optional<qint64>& since) { return !since || us >= *since; }

// Applies one library change; the refusal code, or empty when applied.
QString applyChange(CatalogueData& d, CatalogueData::Account& account, const QJsonObject& item,
                    const QString& prefix) {
  // The prefix lets one function read both forms of a change: set_library sends its fields as
  // "p_item_type" and so on, while the batch items use the bare names.
  const auto v = [&](const char* key) { return item.value(prefix + QLatin1String(key)); };
  const QString type = v("item_type").toString();
  const QString id = v("item_id").toString();
  const QString extKey = v("ext_key").toString();
  // All checks come before the first write, so a refused change leaves the account's library
  // untouched.
  if (type != QLatin1String("song") && type != QLatin1String("album") &&
      type != QLatin1String("playlist"))
    return QStringLiteral("23514");
  if (id.isEmpty() && extKey.isEmpty()) return QStringLiteral("23514");
  // A song with an ext_key need not be in the catalogue; one without it must be.
  if (type == QLatin1String("song") && extKey.isEmpty() && !d.song(id))
    return QStringLiteral("23514");
  // An album has to be in the catalogue even when an ext_key is sent. Playlist ids are not looked
  // up here.
  if (type == QLatin1String("album") && !d.find(d.albums, QStringLiteral("album_id"), id))
    return QStringLiteral("23514");
  const qint64 sub = v("subsong_index").toInteger();
  // The key makes type, id, subsong and ext_key together the identity of a row: song "s1" with no
  // subsong and no ext_key becomes "song|s1|0|". Another subsong of the same song is therefore a
  // row of its own.
  const QString key = QStringLiteral("%1|%2|%3|%4").arg(type, id).arg(sub).arg(extKey);
  // Starts from the stored row, or from an empty one, so fields the change does not send keep
  // their old values.
  QJsonObject row = account.library.value(key);
  row.insert(QStringLiteral("kind"), type);
  row.insert(QStringLiteral("id"), id);
  row.insert(QStringLiteral("subsong_index"), sub);
  if (!extKey.isEmpty()) row.insert(QStringLiteral("ext_key"), extKey);
  if (v("ext_ref").isObject()) row.insert(QStringLiteral("ext_ref"), v("ext_ref"));
  // A favourite is in the library; leaving the library clears the favourite.
  if (v("value").isBool()) {
    row.insert(QStringLiteral("in_library"), v("value").toBool());
    if (!v("value").toBool()) row.insert(QStringLiteral("favourite"), false);
  }
  // Handled after "value", so the favourite wins when the two disagree: value false with favourite
  // true first clears both flags, then sets both.
  if (v("favourite").isBool()) {
    row.insert(QStringLiteral("favourite"), v("favourite").toBool());
    if (v("favourite").toBool()) row.insert(QStringLiteral("in_library"), true);
  }
  // A new row sent with neither flag still needs "in_library", because songItem and albumItem copy
  // it without a default.
  if (!row.contains(QStringLiteral("in_library"))) row.insert(QStringLiteral("in_library"), false);
  // Each accepted change gets a fresh stamp, even one that alters nothing, so the row is sent
  // again to clients that ask by "p_since".
  row.insert(QStringLiteral("_updated_us"), d.nowUs());
  account.library.insert(key, row);
  return QString();
}

qint64 updatedUs(const QJsonObject& row) {
  return row.value(QStringLiteral("_updated_us")).toInteger();
}

// Joins the account's row with the catalogue's song. The account's fields are always sent, while
// the catalogue's depend on the song being found.
QJsonObject songItem(const CatalogueData& d, const QJsonObject& item, const QString& base) {
  QJsonObject r{{QStringLiteral("song_id"), item.value(QStringLiteral("id"))},
                {QStringLiteral("in_library"), item.value(QStringLiteral("in_library"))},
                {QStringLiteral("favourite"), item.value(QStringLiteral("favourite")).toBool()},
                {QStringLiteral("updated_at"), isoFromUs(updatedUs(item))},
                {QStringLiteral("subsong_index"), item.value(QStringLiteral("subsong_index"))}};
  if (item.contains(QStringLiteral("ext_key")))
    r.insert(QStringLiteral("ext_key"), item.value(QStringLiteral("ext_key")));
  if (item.contains(QStringLiteral("ext_ref")))
    r.insert(QStringLiteral("ext_ref"), item.value(QStringLiteral("ext_ref")));
  // For a song known only by its ext_key the lookup finds nothing, and the row goes out without a
  // title or addresses.
  if (const QJsonObject* s = d.song(str(item, "id"))) {
    const QJsonObject row = d.songRow(*s, base);
    // Takes a fixed choice of fields from the full song row, skipping those it lacks.
    for (const char* key :
         {"title", "album", "collection", "platform", "artwork_url", "download_url"})
      if (row.contains(QLatin1String(key)))
        r.insert(QLatin1String(key), row.value(QLatin1String(key)));
  }
  return r;
}

// The album counterpart of songItem; it needs no base address, since it copies the stored
// artwork_url as it stands.
QJsonObject albumItem(const CatalogueData& d, const QJsonObject& item) {
  QJsonObject r{{QStringLiteral("album_id"), item.value(QStringLiteral("id"))},
                {QStringLiteral("in_library"), item.value(QStringLiteral("in_library"))},
                {QStringLiteral("favourite"), item.value(QStringLiteral("favourite")).toBool()},
                {QStringLiteral("updated_at"), isoFromUs(updatedUs(item))}};
  if (const QJsonObject* a =
          d.find(d.albums, QStringLiteral("album_id"), item.value(QStringLiteral("id")))) {
    // The catalogue keeps the album's title under "album"; the answer calls it "name".
    r.insert(QStringLiteral("name"), a->value(QStringLiteral("album")));
    for (const char* key : {"collection", "platform", "artwork_url"})
      if (a->contains(QLatin1String(key)))
        r.insert(QLatin1String(key), a->value(QLatin1String(key)));
  }
  return r;
}

QList<CatalogueData::Play> playsSince(const CatalogueData::Account& a,
                                      const std::optional<qint64>& since) {
  QList<CatalogueData::Play> out;
  for (const CatalogueData::Play& p : a.plays)
    if (atOrAfter(p.playedAtUs, since)) out.append(p);
  // Orders by time played, whatever the order of logging, so the history can be cut into pages.
  // Plays with equal times keep their logged order.
  std::stable_sort(out.begin(), out.end(),
                   [](const auto& x, const auto& y) { return x.playedAtUs < y.playedAtUs; });
  return out;
}

}  // namespace

void installLibraryHandlers(CatalogueServer& server) {
  CatalogueServer* s = &server;
  CatalogueData* d = &server.data();
  // Procedures of an account: the handler gets the account of the request's token.
  const auto account =
      [s, d](std::function<ServerResponse(const ServerRequest&, CatalogueData::Account&)> f) {
        return [s, d, f](const ServerRequest& req) {
          const QString user = s->userOf(req);
          // The handler runs only for a known user, so no account is made under an empty name. The
          // index operator creates an empty account on a user's first call, and the handler gets a
          // reference, so its changes are kept.
          return user.isEmpty() ? unauthorised() : f(req, d->accounts[user]);
        };
      };

  s->setRpc(QStringLiteral("set_library"),
            account([d](const ServerRequest& req, CatalogueData::Account& a) {
              const QJsonObject p = req.json();
              const QString code = applyChange(*d, a, p, QStringLiteral("p_"));
              if (!code.isEmpty())
                return ServerResponse::error(400, code, QStringLiteral("library row refused"));
              // The answer carries the newest stamp in the whole library, not just that of the row
              // written.
              qint64 at = 0;
              for (const QJsonObject& row : a.library) at = std::max(at, updatedUs(row));
              return ServerResponse::json(
                  QJsonArray{QJsonObject{{QStringLiteral("updated_at"), isoFromUs(at)}}});
            }));
  s->setRpc(QStringLiteral("set_library_batch"),
            account([d](const ServerRequest& req, CatalogueData::Account& a) {
              const QJsonArray items = req.json().value(QStringLiteral("p_items")).toArray();
              qint64 applied = 0;
              QJsonArray rejected;
              // Rows are applied one by one and a refused row undoes nothing. With three rows of
              // which the second has an unknown type, applied is 2 and rejected holds index 1 with
              // code 23514. Two changes to the same row take effect in the order sent.
              for (qsizetype i = 0; i < items.size(); ++i) {
                const QString code = applyChange(*d, a, items[i].toObject(), QString());
                if (code.isEmpty())
                  ++applied;
                else
                  rejected.append(
                      QJsonObject{{QStringLiteral("index"), i}, {QStringLiteral("code"), code}});
              }
              return ServerResponse::json(QJsonArray{QJsonObject{
                  {QStringLiteral("applied"), applied}, {QStringLiteral("rejected"), rejected}}});
            }));
  s->setRpc(QStringLiteral("user_songs"),
            account([d](const ServerRequest& req, CatalogueData::Account& a) {
              const auto since = sinceOf(req.json());
              QJsonArray out;
              // Rows no longer in the library are sent too, with in_library false; this is how a
              // client that asks by "p_since" learns of a removal.
              for (const QJsonObject& item : a.library)
                if (str(item, "kind") == QLatin1String("song") && atOrAfter(updatedUs(item), since))
                  out.append(songItem(*d, item, CatalogueServer::originOf(req)));
              return ServerResponse::json(out);
            }));
  s->setRpc(
      QStringLiteral("user_albums"),
      account([d](const ServerRequest& req, CatalogueData::Account& a) {
        const auto since = sinceOf(req.json());
        QJsonArray out;
        // Follows the same rule as user_songs: removed albums are included with their flag
        // cleared.
        for (const QJsonObject& item : a.library)
          if (str(item, "kind") == QLatin1String("album") && atOrAfter(updatedUs(item), since))
            out.append(albumItem(*d, item));
        return ServerResponse::json(out);
      }));
  s->setRpc(
      QStringLiteral("user_library_ids"),
      account([](const ServerRequest&, CatalogueData::Account& a) {
        QJsonArray out;
        for (const QJsonObject& item : a.library) {
          // Here, unlike in user_songs, a row that is neither in the library nor a favourite is
          // left out, so the answer is the present library and tells nothing of removals. Rows of
          // all kinds are listed, playlists included.
          if (!item.value(QStringLiteral("in_library")).toBool() &&
              !item.value(QStringLiteral("favourite")).toBool())
            continue;
          QJsonObject r{
              {QStringLiteral("kind"), item.value(QStringLiteral("kind"))},
              {QStringLiteral("id"), item.value(QStringLiteral("id"))},
              {QStringLiteral("subsong_index"), item.value(QStringLiteral("subsong_index"))},
              {QStringLiteral("updated_at"), isoFromUs(updatedUs(item))},
              {QStringLiteral("favourite"), item.value(QStringLiteral("favourite")).toBool()}};
          if (item.contains(QStringLiteral("ext_key")))
            r.insert(QStringLiteral("ext_key"), item.value(QStringLiteral("ext_key")));
          out.append(r);
        }
        return ServerResponse::json(out);
      }));
  s->setRpc(
      QStringLiteral("user_play_stats"),
      account([](const ServerRequest& req, CatalogueData::Account& a) {
        QMap<QString, QJsonObject> stats;
        for (const CatalogueData::Play& p : a.plays) {
          // Groups plays by song, subsong and ext_key. The map creates an empty row at the first
          // play of a group, and the reference lets the lines below fill it in place.
          QJsonObject& row =
              stats[QStringLiteral("%1|%2|%3").arg(p.songId).arg(p.subsongIndex).arg(p.extKey)];
          // A play of something outside the catalogue has no song id and is sent with an explicit
          // null.
          row.insert(QStringLiteral("song_id"),
                     p.songId.isEmpty() ? QJsonValue() : QJsonValue(p.songId));
          row.insert(QStringLiteral("subsong_index"), p.subsongIndex);
          if (p.extRef.isObject()) row.insert(QStringLiteral("ext_ref"), p.extRef);
          // A missing count reads as 0, so the first play of a group makes it 1.
          row.insert(QStringLiteral("play_count"),
                     row.value(QStringLiteral("play_count")).toInt() + 1);
          // Keeps the latest time seen, so the plays need not be in time order. The key is for
          // this handler's own use and is removed before the answer.
          row.insert(QStringLiteral("_last"),
                     std::max(row.value(QStringLiteral("_last")).toInteger(), p.playedAtUs));
        }
        const auto since = sinceOf(req.json());
        QJsonArray out;
        // Loops over copies, so that "_last" can be taken out of the row.
        for (QJsonObject row : stats) {
          const qint64 last = row.take(QStringLiteral("_last")).toInteger();
          // The bound chooses which groups are sent but does not shorten their counts: with plays
          // at 100 and 500 and the bound 300, the group is sent with a play_count of 2.
          if (!atOrAfter(last, since)) continue;
          row.insert(QStringLiteral("last_played_at"), isoFromUs(last));
          out.append(row);
        }
        return ServerResponse::json(out);
      }));
  s->setRpc(QStringLiteral("user_play_history"),
            account([](const ServerRequest& req, CatalogueData::Account& a) {
              const QJsonObject p = req.json();
              QList<QJsonObject> rows;
              // Filtering and sorting come before paging, so the offset counts within the plays
              // that passed "p_since".
              for (const CatalogueData::Play& play : playsSince(a, sinceOf(p))) {
                QJsonObject r{{QStringLiteral("kind"), play.kind},
                              {QStringLiteral("subsong_index"), play.subsongIndex},
                              {QStringLiteral("played_ms"), play.playedMs},
                              {QStringLiteral("played_at"), isoFromUs(play.playedAtUs)},
                              {QStringLiteral("backend"), play.backend}};
                // Optional fields are left out when empty, whereas user_play_stats sends a null
                // song_id.
                if (!play.songId.isEmpty()) r.insert(QStringLiteral("song_id"), play.songId);
                if (!play.extKey.isEmpty()) r.insert(QStringLiteral("ext_key"), play.extKey);
                if (play.extRef.isObject()) r.insert(QStringLiteral("ext_ref"), play.extRef);
                rows.append(r);
              }
              return ServerResponse::json(
                  pageOf(rows, p, QStringLiteral("p_limit"), QStringLiteral("p_offset")));
            }));
  s->setRpc(
      QStringLiteral("user_ext_play_history"),
      account([](const ServerRequest&, CatalogueData::Account& a) {
        QJsonArray out;
        // Takes the whole log, without a lower bound or pages, and keeps only plays of kind "ext".
        for (const CatalogueData::Play& play : playsSince(a, std::nullopt))
          if (play.kind == QLatin1String("ext"))
            out.append(QJsonObject{{QStringLiteral("ext_ref"), play.extRef},
                                   {QStringLiteral("duration_ms"), play.playedMs},
                                   {QStringLiteral("played_at"), isoFromUs(play.playedAtUs)}});
        return ServerResponse::json(out);
      }));
  s->setRpc(QStringLiteral("purge_ext_library"),
            account([](const ServerRequest& req, CatalogueData::Account& a) {
              const QJsonArray keys = req.json().value(QStringLiteral("p_ext_keys")).toArray();
              qint64 removed = 0;
              for (auto it = a.library.begin(); it != a.library.end();) {
                // A row without an ext_key yields an undefined value, which an array read from
                // JSON cannot hold, so catalogue rows are never purged.
                const bool purge = keys.contains(it.value().value(QStringLiteral("ext_key")));
                removed += purge;
                // erase() returns the next row, so the loop header does not advance; using the
                // iterator after erasing its row would be invalid.
                it = purge ? a.library.erase(it) : std::next(it);
              }
              // The answer is a bare number, the count of rows removed, not an array with an
              // object as in the other writes.
              return ServerResponse::json(QJsonValue(double(removed)));
            }));
}
