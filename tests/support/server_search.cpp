// The loopback catalogue's search procedures and the song filters they share with browse.
#include "support/catalogue_server.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>

namespace {

// Filters, sorts and pages catalogue rows for the search RPCs, with the request's JSON body
// supplying the arguments for all three steps. Song searches run songMatches, then sortRows, then
// songPageOf; the order matters, because a page cut before sorting would hold the wrong rows.
// Albums and artists take the same path with their own tests, groups and productions keep the data
// set's order, and facets are counted without paging. Most filters go through the presence test
// here: a key that is missing or null switches its filter off, while an empty string or 0 still
// counts as given.
bool has(const QJsonObject& o, const char* key) {
  const QJsonValue v = o.value(QLatin1String(key));
  return !v.isNull() && !v.isUndefined();
}

// Compares whole strings without regard to case. A value that is not an array converts to an empty
// one, so the answer is then false.
bool inList(const QJsonValue& list, const QString& value) {
  for (const QJsonValue& v : list.toArray())
    if (v.toString().compare(value, Qt::CaseInsensitive) == 0) return true;
  return false;
}

// A group's name tags the songs of its members, as the service's "group" tags do.
bool byGroupTag(const CatalogueData& d, const QJsonObject& song, const QString& tag) {
  for (const QJsonObject& g : d.groups) {
    // A group with another name is passed over, but a matching name without a shared member does
    // not end the search, since a later group may bear the same name.
    if (g.value(QStringLiteral("name")).toString().compare(tag, Qt::CaseInsensitive) != 0) continue;
    for (const QJsonValue& key : g.value(QStringLiteral("_artists")).toArray())
      if (song.value(QStringLiteral("_artists")).toArray().contains(key)) return true;
  }
  return false;
}

// No p_podium accepts every row, 0 accepts any row that has a podium entry, and another number
// must equal the rank: for a row ranked 3, both 0 and 3 match and 2 does not.
bool podiumMatches(const QJsonObject& row, const QJsonObject& p) {
  if (!has(p, "p_podium")) return true;
  const QJsonObject podium = row.value(QStringLiteral("compo_podium")).toObject();
  const int want = p.value(QStringLiteral("p_podium")).toInt();
  return !podium.isEmpty() && (want == 0 || podium.value(QStringLiteral("rank")).toInt() == want);
}

// Tests the fields that songs and albums have in common; every filter given must pass.
// collection_slug must match exactly, while p_collections ignores case, and an empty p_collections
// list that is present lets nothing through.
bool commonMatches(const QJsonObject& row, const QJsonObject& p) {
  if (has(p, "collection_slug") && str(row, "collection") != str(p, "collection_slug"))
    return false;
  if (has(p, "p_collections") &&
      !inList(p.value(QStringLiteral("p_collections")), str(row, "collection")))
    return false;
  if (has(p, "platform_name") &&
      str(row, "platform").compare(str(p, "platform_name"), Qt::CaseInsensitive) != 0)
    return false;
  // A row without a year counts as year 0, so it fails year_min 1990 but passes year_max 2000. A
  // missing rating likewise reads as 0.
  const int year = row.value(QStringLiteral("year")).toInt();
  if (has(p, "year_min") && year < p.value(QStringLiteral("year_min")).toInt()) return false;
  if (has(p, "year_max") && year > p.value(QStringLiteral("year_max")).toInt()) return false;
  if (has(p, "rating_min") && row.value(QStringLiteral("rating")).toDouble() <
                                  p.value(QStringLiteral("rating_min")).toDouble())
    return false;
  return podiumMatches(row, p);
}

QJsonObject params(const ServerRequest& req) { return req.json(); }

}  // namespace

// Works for songs and albums alike, as both list their artists' _key values, not their public ids,
// under _artists.
bool byArtist(const QJsonObject& row, const QJsonObject& artist) {
  return row.value(QStringLiteral("_artists"))
      .toArray()
      .contains(artist.value(QStringLiteral("_key")));
}

// All the filters given must hold together; the first that fails rejects the song.
bool songMatches(const CatalogueData& d, const QJsonObject& song, const QJsonObject& p) {
  const QStringList artists = d.artistNames(song);
  // A blank q leaves the text test out. Otherwise it is enough that one of the title, filename,
  // album or artist names contains q.
  if (const QString q = str(p, "q"); !q.trimmed().isEmpty()) {
    bool hit = containsCi(str(song, "title"), q) || containsCi(str(song, "filename"), q) ||
               containsCi(str(song, "album"), q);
    for (const QString& a : artists) hit = hit || containsCi(a, q);
    if (!hit) return false;
  }
  if (!commonMatches(song, p)) return false;
  if (has(p, "format_filter") &&
      str(song, "format_ext").compare(str(p, "format_filter"), Qt::CaseInsensitive) != 0)
    return false;
  // One matching tag is enough, whether the song carries it itself or gets it through a group.
  // Unlike p_collections, an empty tag list filters nothing.
  if (const QJsonArray tags = p.value(QStringLiteral("tags")).toArray(); !tags.isEmpty()) {
    bool any = false;
    for (const QJsonValue& t : tags)
      any = any || inList(song.value(QStringLiteral("_tags")), t.toString()) ||
            byGroupTag(d, song, t.toString());
    if (!any) return false;
  }
  if (has(p, "album_name") &&
      str(song, "album").compare(str(p, "album_name"), Qt::CaseInsensitive) != 0)
    return false;
  if (has(p, "artist_name") && !artists.contains(str(p, "artist_name"), Qt::CaseInsensitive))
    return false;
  if (has(p, "p_artist_id")) {
    // The public id is first resolved to the artist, because songs refer to artists by _key. An
    // unknown id matches no song; it does not switch the filter off.
    const QJsonObject* a =
        d.find(d.artists, QStringLiteral("id"), p.value(QStringLiteral("p_artist_id")));
    if (!a || !byArtist(song, *a)) return false;
  }
  // A path prefix is matched against the file's whole path: its folder, "/", its name.
  if (has(p, "path_prefix") &&
      !(str(song, "_path") + QLatin1Char('/') + str(song, "filename")).startsWith(str(p, "path_prefix")))
    return false;
  return true;
}

// Orders the rows in place. A seed takes precedence over sort_by and sort_dir, and an unknown or
// missing sort_by falls back to the text under titleKey.
void sortRows(QList<QJsonObject>& rows, const QJsonObject& p, const QString& titleKey) {
  if (has(p, "seed")) {
    // A repeatable shuffle: each row is ordered by the MD5 of the seed followed by its JSON text.
    // The same seed over the same rows gives the same order on each request, so successive pages
    // fit together, and another seed gives another order. Changing a row's contents can move it.
    const QByteArray seed = QByteArray::number(p.value(QStringLiteral("seed")).toInteger());
    // Each row's key is made once: a sort asks for it many times.
    QList<QPair<QByteArray, QJsonObject>> keyed;
    keyed.reserve(rows.size());
    for (const QJsonObject& r : rows)
      keyed.append({QCryptographicHash::hash(seed + QJsonDocument(r).toJson(QJsonDocument::Compact),
                                             QCryptographicHash::Md5),
                    r});
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (qsizetype i = 0; i < rows.size(); ++i) rows[i] = keyed.at(i).second;
    return;
  }
  const QString by = str(p, "sort_by");
  // Only "desc", in any case, reverses the order; other values sort ascending.
  const bool desc = str(p, "sort_dir").compare(QLatin1String("desc"), Qt::CaseInsensitive) == 0;
  const auto less = [&](const QJsonObject& a, const QJsonObject& b) {
    if (by == QLatin1String("year") || by == QLatin1String("rating") ||
        by == QLatin1String("popularity"))
      return a.value(by).toDouble() < b.value(by).toDouble();
    // A missing track_position reads as 1 << 30, which is larger than any real track number. With
    // "desc" the loose songs therefore come first.
    if (by == QLatin1String("position"))  // an album's running order; loose songs after
      return a.value(QStringLiteral("track_position")).toInt(1 << 30) <
             b.value(QStringLiteral("track_position")).toInt(1 << 30);
    // The comparison is turned round here, so the plain direction already gives popularity 9
    // before 4, and "desc" gives 4 before 9.
    if (by == QLatin1String("relevance"))  // the most played first
      return a.value(QStringLiteral("popularity")).toDouble() >
             b.value(QStringLiteral("popularity")).toDouble();
    return a.value(titleKey).toString().compare(b.value(titleKey).toString(), Qt::CaseInsensitive) <
           0;
  };
  // Descending swaps the arguments instead of negating the result: a negated less would be true
  // for equal rows, which breaks the strict ordering std::stable_sort requires. Equal rows keep
  // their earlier order in both directions.
  std::stable_sort(rows.begin(), rows.end(), [&](const QJsonObject& a, const QJsonObject& b) {
    return desc ? less(b, a) : less(a, b);
  });
}

QJsonArray songPageOf(const CatalogueData& d, const QList<QJsonObject>& songs,
                      const QJsonObject& p, const QString& base) {
  // Only the rows of the page are made into answer rows.
  QJsonArray page = pageOf(songs, p);
  for (qsizetype i = 0; i < page.size(); ++i) {
    // The page still holds stored songs with total_count added. songRow builds a separate row, so
    // the total is copied across to it.
    const QJsonObject song = page.at(i).toObject();
    QJsonObject row = d.songRow(song, base);
    row.insert(QStringLiteral("total_count"), song.value(QStringLiteral("total_count")));
    page[i] = row;
  }
  return page;
}

// Returns a handler that can be registered under a procedure name. It keeps the pointer it is
// given, so the data must live as long as the handler.
ServerHandler songSearch(CatalogueData* d) {
  return [d](const ServerRequest& req) {
    const QJsonObject p = params(req);
    QList<QJsonObject> rows =
        d->songsWhere([&](const QJsonObject& song) { return songMatches(*d, song, p); });
    sortRows(rows, p, QStringLiteral("title"));
    return ServerResponse::json(songPageOf(*d, rows, p, CatalogueServer::originOf(req)));
  };
}

void installSearchHandlers(CatalogueServer& server) {
  CatalogueServer* s = &server;
  CatalogueData* d = &server.data();

  s->setRpc(QStringLiteral("search_music"), songSearch(d));
  s->setRpc(QStringLiteral("search_albums"), [d](const ServerRequest& req) {
    const QJsonObject p = params(req);
    QList<QJsonObject> rows;
    for (const QJsonObject& a : d->albums) {
      // An album is found by its own title or by the name of one of its artists.
      bool hit = containsCi(str(a, "album"), str(p, "q"));
      for (const QString& n : d->artistNames(a)) hit = hit || containsCi(n, str(p, "q"));
      if (hit && commonMatches(a, p)) rows.append(d->albumRow(a, CatalogueServer::originOf(req)));
    }
    // Sorting sees the finished rows from albumRow, not the stored albums, so a field used for
    // sorting has to be present in that row.
    sortRows(rows, p, QStringLiteral("album"));
    return ServerResponse::json(pageOf(rows, p));
  });
  s->setRpc(QStringLiteral("search_artists"), [d](const ServerRequest& req) {
    const QJsonObject p = params(req);
    QJsonObject filters = p;
    // Here q is meant for the artist's name or real name. Left in the song filters, it could drop
    // songs of an artist found by real_name whose own texts do not contain q.
    filters.remove(QStringLiteral("q"));
    // Filtered once, before the loop, since each artist picks from the same matching songs.
    const QList<QJsonObject> matching =
        d->songsWhere([&](const QJsonObject& song) { return songMatches(*d, song, filters); });
    QList<QJsonObject> rows;
    for (const QJsonObject& a : d->artists) {
      if (!containsCi(str(a, "name"), str(p, "q")) && !containsCi(str(a, "real_name"), str(p, "q")))
        continue;
      if (has(p, "p_country") && str(a, "country") != str(p, "p_country")) continue;
      QList<QJsonObject> songs;
      for (const QJsonObject& song : matching)
        if (byArtist(song, a)) songs.append(song);
      // The song filters reach artists this way: one with no matching song left is omitted, even
      // when the name fits.
      if (songs.isEmpty()) continue;
      qint64 albums = 0;
      // Adds 1 for each album of the artist. The request's filters do not apply here, whereas
      // song_count covers only matching songs.
      for (const QJsonObject& al : d->albums) albums += byArtist(al, a);
      // Distinct collections in order of first appearance: songs from a, b and a give [a, b].
      QJsonArray collections;
      for (const QJsonObject& song : songs)
        if (!collections.contains(song.value(QStringLiteral("collection"))))
          collections.append(song.value(QStringLiteral("collection")));
      rows.append(
          QJsonObject{{QStringLiteral("artist_id"), a.value(QStringLiteral("id"))},
                      {QStringLiteral("name"), a.value(QStringLiteral("name"))},
                      {QStringLiteral("country"), a.value(QStringLiteral("country"))},
                      {QStringLiteral("real_name"), a.value(QStringLiteral("real_name"))},
                      {QStringLiteral("song_count"), songs.size()},
                      {QStringLiteral("album_count"), albums},
                      {QStringLiteral("artwork_url"), a.value(QStringLiteral("artwork_url"))},
                      {QStringLiteral("collections"), collections},
                      {QStringLiteral("match_reason"), QStringLiteral("name")}});
    }
    // These rows carry no year, rating or popularity, so sorting by one of those compares 0 with 0
    // and leaves the data set's order.
    sortRows(rows, p, QStringLiteral("name"));
    return ServerResponse::json(pageOf(rows, p));
  });
  s->setRpc(QStringLiteral("search_groups"), [d](const ServerRequest& req) {
    const QJsonObject p = params(req);
    QList<QJsonObject> rows;
    for (const QJsonObject& g : d->groups) {
      if (!containsCi(str(g, "name"), str(p, "q"))) continue;
      qint64 songs = 0, productions = 0, videos = 0;
      for (const QJsonObject& song : d->songs)
        for (const QJsonValue& key : g.value(QStringLiteral("_artists")).toArray())
          if (song.value(QStringLiteral("_artists")).toArray().contains(key)) {
            ++songs;
            // Stops at the first shared member, so a song by two members of the group counts once.
            break;
          }
      // Productions are tied to a group by its name, not by its members. Two productions with 3
      // and 1 videos give production_count 2 and video_count 4.
      for (const QJsonObject& prod : d->productions)
        if (inList(prod.value(QStringLiteral("groups")), str(g, "name"))) {
          ++productions;
          videos += prod.value(QStringLiteral("videos")).toArray().size();
        }
      // Both member_count and artist_count are the length of the group's _artists list.
      rows.append(QJsonObject{
          {QStringLiteral("tag_id"), g.value(QStringLiteral("tag_id"))},
          {QStringLiteral("name"), g.value(QStringLiteral("name"))},
          {QStringLiteral("song_count"), songs},
          {QStringLiteral("member_count"), g.value(QStringLiteral("_artists")).toArray().size()},
          {QStringLiteral("artist_count"), g.value(QStringLiteral("_artists")).toArray().size()},
          {QStringLiteral("production_count"), productions},
          {QStringLiteral("video_count"), videos},
          {QStringLiteral("has_note"), has(g, "note")}});
    }
    return ServerResponse::json(pageOf(rows, p));
  });
  s->setRpc(QStringLiteral("search_productions"), [d](const ServerRequest& req) {
    const QJsonObject p = params(req);
    QList<QJsonObject> rows;
    for (const QJsonObject& prod : d->productions) {
      if (!containsCi(str(prod, "title"), str(p, "q").trimmed())) continue;
      QJsonObject r = d->productionRow(prod);
      qint64 songs = 0;
      // Adds 1 for every reference whose id equals the production's, with no stop at the first, so
      // a song listing it twice adds 2. The ids are compared as JSON values: the number 5 does not
      // equal the string "5".
      for (const QJsonObject& song : d->songs)
        for (const QJsonValue& ref : song.value(QStringLiteral("_productions")).toArray())
          songs += ref.toObject().value(QStringLiteral("id")) == prod.value(QStringLiteral("id"));
      const qint64 videos = prod.value(QStringLiteral("videos")).toArray().size();
      r.insert(QStringLiteral("song_count"), songs);
      r.insert(QStringLiteral("video_count"), videos);
      r.insert(QStringLiteral("has_video"), videos > 0);
      // A missing only_with_video reads as false and keeps productions without videos.
      if (p.value(QStringLiteral("only_with_video")).toBool() && videos == 0) continue;
      rows.append(r);
    }
    return ServerResponse::json(pageOf(rows, p));
  });
  s->setRpc(QStringLiteral("search_facets"), [d](const ServerRequest& req) {
    const QJsonObject p = params(req);
    // Keyed by kind and value together, so equal values of different kinds stay apart. QMap keeps
    // its keys sorted, which gives the answer a fixed order: collection, format, platform, then
    // year, each sorted by value.
    QMap<QPair<QString, QString>, qint64> counts;
    // Counts cover only songs that pass every filter given, including one on the facet itself:
    // with platform_name set, only that platform is counted.
    for (const QJsonObject& song :
         d->songsWhere([&](const QJsonObject& x) { return songMatches(*d, x, p); })) {
      ++counts[{QStringLiteral("collection"), str(song, "collection")}];
      ++counts[{QStringLiteral("platform"), str(song, "platform")}];
      ++counts[{QStringLiteral("format"), str(song, "format_ext")}];
      // Years are counted only on request. A song without a year goes under "0".
      if (str(p, "p_grain") == QLatin1String("year"))
        ++counts[{QStringLiteral("year"),
                  QString::number(song.value(QStringLiteral("year")).toInt())}];
    }
    QJsonArray out;
    for (auto it = counts.begin(); it != counts.end(); ++it)
      out.append(QJsonObject{{QStringLiteral("facet_kind"), it.key().first},
                             {QStringLiteral("value"), it.key().second},
                             {QStringLiteral("count"), it.value()}});
    return ServerResponse::json(out);
  });
}
