// The loopback catalogue's artist, group and production pages.
#include "support/catalogue_server.h"

#include <QJsonArray>

namespace {

// Answers the artist, group and production pages by joining the data set's lists afresh on each
// request. Rows are tied by underscore keys: _artists holds artist keys and _productions refers to
// production ids. A handler finds its row, a helper shapes it, and an unknown artist, group or
// production gives an empty array, not an error. This look-up tries the id first and then the
// whole name, case aside; the parameter names are arguments because the procedures spell them
// differently. The result points into the data set, or is null.
const QJsonObject* artistOf(const CatalogueData& d, const QJsonObject& p, const char* nameKey,
                            const char* idKey) {
  if (const QJsonObject* a = d.find(d.artists, QStringLiteral("id"), p.value(QLatin1String(idKey))))
    return a;
  for (const QJsonObject& a : d.artists)
    if (str(a, "name").compare(str(p, nameKey), Qt::CaseInsensitive) == 0) return &a;
  return nullptr;
}

QJsonObject artistDetails(const CatalogueData& d, const QJsonObject& a) {
  QJsonObject r = a;
  // Drops the underscore keys, the data set's own links. erase() returns the next position, so the
  // iterator is advanced just when a key is kept. The original row stays whole, since its _key is
  // still needed below.
  for (auto it = r.begin(); it != r.end();)
    it = it.key().startsWith(QLatin1Char('_')) ? r.erase(it) : std::next(it);
  QJsonArray groups, tags, collections;
  // A group lists its members, not the reverse, so all groups are searched. Each match is reported
  // twice, as a group name and as a tag.
  for (const QJsonObject& g : d.groups)
    if (g.value(QStringLiteral("_artists")).toArray().contains(a.value(QStringLiteral("_key")))) {
      groups.append(g.value(QStringLiteral("name")));
      tags.append(QJsonObject{{QStringLiteral("name"), g.value(QStringLiteral("name"))},
                              {QStringLiteral("category"), QStringLiteral("group")}});
    }
  qint64 songs = 0;
  for (const QJsonObject& s : d.songs) {
    if (!byArtist(s, a)) continue;
    ++songs;
    if (!collections.contains(s.value(QStringLiteral("collection"))))
      collections.append(s.value(QStringLiteral("collection")));
    // Slugs with no tag in the data set are skipped. Tags are compared as whole name and category
    // objects, so a group tag added above is not repeated when a song carries it, while one name
    // in two categories stays as two.
    for (const QJsonValue& slug : s.value(QStringLiteral("_tags")).toArray())
      if (const QJsonObject* t = d.find(d.tags, QStringLiteral("slug"), slug)) {
        const QJsonObject tag{{QStringLiteral("name"), t->value(QStringLiteral("name"))},
                              {QStringLiteral("category"), t->value(QStringLiteral("category"))}};
        if (!tags.contains(tag)) tags.append(tag);
      }
  }
  r.insert(QStringLiteral("groups"), groups);
  r.insert(QStringLiteral("tags"), tags);
  r.insert(QStringLiteral("collections"), collections);
  r.insert(QStringLiteral("countries"), QJsonArray{a.value(QStringLiteral("country"))});
  r.insert(QStringLiteral("song_count"), songs);
  return r;
}

QJsonObject groupDetails(const CatalogueData& d, const QJsonObject& g) {
  QJsonArray artists;
  qint64 songs = 0, albums = 0, productions = 0, playlists = 0;
  // Keys that match no artist are skipped, so artist_count is the number of artists found, not the
  // length of _artists.
  for (const QJsonValue& key : g.value(QStringLiteral("_artists")).toArray())
    if (const QJsonObject* a = d.find(d.artists, QStringLiteral("_key"), key))
      artists.append(QJsonObject{{QStringLiteral("id"), a->value(QStringLiteral("id"))},
                                 {QStringLiteral("name"), a->value(QStringLiteral("name"))}});
  // True at the first shared artist, so a row by two members still counts once: with members a and
  // b, songs by a, by a and b, and by c give 2.
  const auto member = [&](const QJsonObject& row) {
    for (const QJsonValue& key : g.value(QStringLiteral("_artists")).toArray())
      if (row.value(QStringLiteral("_artists")).toArray().contains(key)) return true;
    return false;
  };
  for (const QJsonObject& s : d.songs) songs += member(s);
  for (const QJsonObject& a : d.albums) albums += member(a);
  // Productions name their groups directly, so membership through artists plays no part here.
  for (const QJsonObject& p : d.productions)
    productions +=
        p.value(QStringLiteral("groups")).toArray().contains(g.value(QStringLiteral("name")));
  for (const QJsonObject& p : d.playlists) {
    // Playlists with an owner belong to accounts and are left out of the count.
    if (!p.value(QStringLiteral("_owner")).isUndefined()) continue;
    bool any = false;
    for (const QJsonValue& e : p.value(QStringLiteral("_entries")).toArray()) {
      const QJsonObject* song = d.song(e.toObject().value(QStringLiteral("song_id")).toString());
      // One song by a member is enough for the playlist to count. An entry whose song is not in
      // the data set gives a null pointer and is passed over.
      any = any || (song && member(*song));
    }
    playlists += any;
  }
  QJsonObject r{{QStringLiteral("tag_id"), g.value(QStringLiteral("tag_id"))},
                {QStringLiteral("name"), g.value(QStringLiteral("name"))},
                {QStringLiteral("notes_format"), QStringLiteral("plain")},
                {QStringLiteral("artists"), artists},
                {QStringLiteral("artist_count"), artists.size()},
                {QStringLiteral("counts"), QJsonObject{{QStringLiteral("songs"), songs},
                                                       {QStringLiteral("artists"), artists.size()},
                                                       {QStringLiteral("albums"), albums},
                                                       {QStringLiteral("playlists"), playlists},
                                                       {QStringLiteral("productions"), productions},
                                                       {QStringLiteral("members"), artists.size()},
                                                       {QStringLiteral("videos"), 0}}}};
  if (g.contains(QStringLiteral("note")))
    r.insert(QStringLiteral("note"), g.value(QStringLiteral("note")));
  if (g.contains(QStringLiteral("notes_url")))
    r.insert(QStringLiteral("notes_url"), g.value(QStringLiteral("notes_url")));
  return r;
}

// A reference is a bare id or an object that holds one: both 7 and {"id": 7} match id 7.
bool ofProduction(const QJsonObject& row, const QJsonValue& id) {
  for (const QJsonValue& ref : row.value(QStringLiteral("_productions")).toArray())
    if ((ref.isObject() ? ref.toObject().value(QStringLiteral("id")) : ref) == id) return true;
  return false;
}

// make runs just for a row that was found, so the detail builders need no null check.
ServerResponse oneOrNone(const QJsonObject* row,
                         const std::function<QJsonObject(const QJsonObject&)>& make) {
  return ServerResponse::json(row ? QJsonArray{make(*row)} : QJsonArray());
}

}  // namespace

void installArtistHandlers(CatalogueServer& server) {
  CatalogueServer* s = &server;
  CatalogueData* d = &server.data();

  s->setRpc(QStringLiteral("get_artist_albums"), [d](const ServerRequest& req) {
    const QJsonObject p = req.json();
    const QJsonObject* a = artistOf(*d, p, "artist_name", "p_artist_id");
    QJsonArray out;
    // With no artist found the loop adds nothing. The collection narrows the list when its slug is
    // a string; null or absent means all collections.
    for (const QJsonObject& album : d->albums)
      if (a && byArtist(album, *a) &&
          (!p.value(QStringLiteral("collection_slug")).isString() ||
           str(album, "collection") == str(p, "collection_slug")))
        out.append(d->albumRow(album, CatalogueServer::originOf(req)));
    return ServerResponse::json(out);
  });
  s->setRpc(QStringLiteral("get_artist_details"), [d](const ServerRequest& req) {
    return oneOrNone(artistOf(*d, req.json(), "p_name", "p_artist_id"),
                     [d](const QJsonObject& a) { return artistDetails(*d, a); });
  });
  s->setRpc(QStringLiteral("get_group_details"), [d](const ServerRequest& req) {
    const QJsonObject p = req.json();
    const QJsonObject* g =
        d->find(d->groups, QStringLiteral("tag_id"), p.value(QStringLiteral("p_tag_id")));
    // The name is tried when the tag id finds nothing, and must match whole, case aside.
    if (!g)
      for (const QJsonObject& x : d->groups)
        if (str(x, "name").compare(str(p, "p_name"), Qt::CaseInsensitive) == 0) g = &x;
    return oneOrNone(g, [d](const QJsonObject& x) { return groupDetails(*d, x); });
  });
  s->setRpc(QStringLiteral("list_productions"), [d](const ServerRequest& req) {
    const QJsonObject p = req.json();
    QList<QJsonObject> rows;
    for (const QJsonObject& prod : d->productions) {
      // "1993-04-01" gives 1993. A date that does not start with a number gives 0, which falls
      // below a positive year_min.
      const int year = str(prod, "release_date").left(4).toInt();
      const qint64 videos = prod.value(QStringLiteral("videos")).toArray().size();
      if (!containsCi(str(prod, "title"), str(p, "q"))) continue;
      if (p.value(QStringLiteral("group_name")).isString() &&
          !prod.value(QStringLiteral("groups"))
               .toArray()
               .contains(p.value(QStringLiteral("group_name"))))
        continue;
      // The bounds are inclusive and apply when sent as numbers: 1990 to 1992 keeps both end
      // years.
      if (p.value(QStringLiteral("year_min")).isDouble() &&
          year < p.value(QStringLiteral("year_min")).toInt())
        continue;
      if (p.value(QStringLiteral("year_max")).isDouble() &&
          year > p.value(QStringLiteral("year_max")).toInt())
        continue;
      if (p.value(QStringLiteral("only_with_video")).toBool() && videos == 0) continue;
      QJsonObject r = d->productionRow(prod);
      // Counted with the same test get_production_tracks uses, so the number agrees with the
      // tracks it lists.
      r.insert(QStringLiteral("song_count"), d->songsWhere([&](const QJsonObject& x) {
                                                return ofProduction(
                                                    x, prod.value(QStringLiteral("id")));
                                              }).size());
      r.insert(QStringLiteral("video_count"), videos);
      r.insert(QStringLiteral("has_video"), videos > 0);
      rows.append(r);
    }
    // Paging comes after the filters, so pages are cut from matching rows.
    return ServerResponse::json(pageOf(rows, p));
  });
  s->setRpc(QStringLiteral("get_production_tracks"), [d](const ServerRequest& req) {
    const QJsonValue id = req.json().value(QStringLiteral("p_production_id"));
    QJsonArray out;
    for (const QJsonObject& song :
         d->songsWhere([&](const QJsonObject& x) { return ofProduction(x, id); }))
      out.append(d->songRow(song, CatalogueServer::originOf(req)));
    return ServerResponse::json(out);
  });
  s->setRpc(QStringLiteral("get_production_albums"), [d](const ServerRequest& req) {
    const QJsonValue id = req.json().value(QStringLiteral("p_production_id"));
    QJsonArray out;
    for (const QJsonObject& album : d->albums)
      if (ofProduction(album, id)) out.append(d->albumRow(album, CatalogueServer::originOf(req)));
    return ServerResponse::json(out);
  });
  s->setRpc(QStringLiteral("get_production_details"), [d](const ServerRequest& req) {
    return oneOrNone(d->find(d->productions, QStringLiteral("id"),
                             req.json().value(QStringLiteral("p_production_id"))),
                     [d](const QJsonObject& prod) { return d->productionRow(prod); });
  });
}
