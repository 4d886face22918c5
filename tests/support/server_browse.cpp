// The loopback catalogue's browse procedures and its three table reads.
#include "support/catalogue_server.h"

#include <QHash>
#include <QJsonArray>
#include <QSet>
#include <QUrlQuery>
#include <algorithm>

namespace {

// Songs that carry each tag (by slug): by the tag itself, or by a member of the group it
// names. Counted in one pass over the songs.
QHash<QString, qint64> tagUsage(const CatalogueData& d) {
  // Groups list their artists, so the links are turned round once here; an artist in two groups
  // gets both names. Searching the groups for each song would repeat that work.
  QHash<QString, QStringList> groupsOfArtist;  // artist key -> group names
  for (const QJsonObject& g : d.groups)
    for (const QJsonValue& key : g.value(QStringLiteral("_artists")).toArray())
      groupsOfArtist[key.toString()].append(str(g, "name"));
  QHash<QString, QString> slugOfGroup;
  // A group is tied to its tag by name within the category "group"; a group without such a tag
  // adds no usage.
  for (const QJsonObject& t : d.tags)
    if (str(t, "category") == QLatin1String("group")) slugOfGroup.insert(str(t, "name"), str(t, "slug"));
  QHash<QString, qint64> usage;
  for (const QJsonObject& song : d.songs) {
    // A set, so each song adds one to a tag however often it is reached: a song tagged g whose two
    // artists are both in group g adds 1, not 3.
    QSet<QString> used;
    for (const QJsonValue& t : song.value(QStringLiteral("_tags")).toArray()) used.insert(t.toString());
    for (const QJsonValue& key : song.value(QStringLiteral("_artists")).toArray())
      for (const QString& group : groupsOfArtist.value(key.toString()))
        if (slugOfGroup.contains(group)) used.insert(slugOfGroup.value(group));
    for (const QString& slug : used) ++usage[slug];
  }
  return usage;
}

QJsonObject groupInCollection(const CatalogueData& d, const QJsonObject& g, const QString& slug) {
  qint64 songs = 0;
  for (const QJsonObject& song : d.songs) {
    if (str(song, "collection") != slug) continue;
    // Stops at the first member found, so a song by two members counts once.
    for (const QJsonValue& key : g.value(QStringLiteral("_artists")).toArray())
      if (song.value(QStringLiteral("_artists")).toArray().contains(key)) {
        ++songs;
        break;
      }
  }
  // artist_count covers the whole group while song_count is for this collection, so the two do not
  // describe the same set.
  return QJsonObject{
      {QStringLiteral("tag_id"), g.value(QStringLiteral("tag_id"))},
      {QStringLiteral("name"), g.value(QStringLiteral("name"))},
      {QStringLiteral("artist_count"), g.value(QStringLiteral("_artists")).toArray().size()},
      {QStringLiteral("song_count"), songs}};
}

// An unknown slug gives null, which the handler turns into an empty array. A known collection
// without songs still gives an object, with a song count of 0 and no years.
QJsonValue overview(const CatalogueData& d, const QString& slug) {
  if (!d.find(d.collections, QStringLiteral("slug"), slug)) return QJsonValue();
  const QList<QJsonObject> songs =
      d.songsWhere([&](const QJsonObject& s) { return str(s, "collection") == slug; });
  // Maps sort by key, so countries and formats come out in a fixed order. Countries keep artist
  // keys, one for each artist, and report their number.
  QMap<QString, QStringList> countries;
  QMap<QString, qint64> formats;
  QStringList artists;
  // The start values lie outside real years, so the first song sets both: songs of 1991 and 1996
  // move 9999 and 0 to 1991 and 1996.
  int yearMin = 9999, yearMax = 0;
  for (const QJsonObject& s : songs) {
    ++formats[str(s, "format_ext")];
    yearMin = std::min(yearMin, s.value(QStringLiteral("year")).toInt());
    yearMax = std::max(yearMax, s.value(QStringLiteral("year")).toInt());
    for (const QJsonValue& key : s.value(QStringLiteral("_artists")).toArray()) {
      const QJsonObject* a = d.find(d.artists, QStringLiteral("_key"), key);
      // The list also serves as the record of artists already seen, so one with ten songs adds one
      // to its country. Keys with no artist are not counted.
      if (!a || artists.contains(key.toString())) continue;
      artists.append(key.toString());
      countries[str(*a, "country")].append(key.toString());
    }
  }
  QJsonArray countryRows, formatRows, charts;
  for (auto it = countries.begin(); it != countries.end(); ++it)
    countryRows.append(QJsonObject{{QStringLiteral("country"), it.key()},
                                   {QStringLiteral("artists"), it.value().size()}});
  for (auto it = formats.begin(); it != formats.end(); ++it)
    formatRows.append(
        QJsonObject{{QStringLiteral("ext"), it.key()}, {QStringLiteral("count"), it.value()}});
  for (const QJsonObject& c : d.charts)
    if (str(c, "collection") == slug) charts.append(d.chartRow(c));
  qint64 albums = 0, groups = 0;
  for (const QJsonObject& a : d.albums) albums += str(a, "collection") == slug;
  // Uses the same count as list_collection_groups, so a group with no song in the collection is
  // left out of both.
  for (const QJsonObject& g : d.groups)
    groups += groupInCollection(d, g, slug).value(QStringLiteral("song_count")).toInt() > 0;
  QJsonObject o{{QStringLiteral("song_count"), songs.size()},
                {QStringLiteral("artist_count"), artists.size()},
                {QStringLiteral("album_count"), albums},
                {QStringLiteral("group_count"), groups},
                {QStringLiteral("country_count"), countries.size()},
                {QStringLiteral("countries"), countryRows},
                {QStringLiteral("formats"), formatRows},
                {QStringLiteral("charts"), charts}};
  // Without songs the start values 9999 and 0 would be sent as years.
  if (!songs.isEmpty()) {
    o.insert(QStringLiteral("year_min"), yearMin);
    o.insert(QStringLiteral("year_max"), yearMax);
  }
  return o;
}

// One level of a collection's folder tree; files by name, each marked "file".
QList<QJsonObject> collectionFolderRows(const CatalogueData& d, const QJsonObject& p, const QString& base) {
  // Songs without a _path have no place in the tree. The search text is looked for in the file
  // name joined to the path, so it can match a folder as well as a file.
  QList<QJsonObject> songs = d.songsWhere([&](const QJsonObject& s) {
    return str(s, "collection") == str(p, "collection_slug") && !str(s, "_path").isEmpty() &&
           containsCi(str(s, "filename") + QLatin1Char('/') + str(s, "_path"), str(p, "q"));
  });
  // Sorted before the tree is cut, so files go in by name. The comparison heeds case: "Zak" comes
  // before "abc".
  std::sort(songs.begin(), songs.end(), [](const QJsonObject& a, const QJsonObject& b) {
    return str(a, "filename") < str(b, "filename");
  });
  QList<QPair<QString, QJsonObject>> items;
  for (const QJsonObject& s : songs) {
    QJsonObject row = d.songRow(s, base);
    row.insert(QStringLiteral("entry_type"), QStringLiteral("file"));
    items.append({str(s, "_path"), row});
  }
  return treeLevel(items, str(p, "folder"), QStringLiteral("dir_path"),
                   QStringLiteral("dir_song_count"));
}

}  // namespace

void installBrowseHandlers(CatalogueServer& server) {
  CatalogueServer* s = &server;
  CatalogueData* d = &server.data();

  s->setRpc(QStringLiteral("browse_music"), [d](const ServerRequest& req) {
    const QJsonObject p = req.json();
    // Filter, sort, then page: a page cut before sorting would hold the wrong songs.
    QList<QJsonObject> rows =
        d->songsWhere([&](const QJsonObject& song) { return songMatches(*d, song, p); });
    sortRows(rows, p, QStringLiteral("title"));
    return ServerResponse::json(songPageOf(*d, rows, p, CatalogueServer::originOf(req)));
  });
  s->setRpc(QStringLiteral("browse_folder"), [d](const ServerRequest& req) {
    const QJsonObject p = req.json();
    // This procedure names its limit and offset lim and off, so pageOf is told to read those.
    return ServerResponse::json(pageOf(collectionFolderRows(*d, p, CatalogueServer::originOf(req)), p,
                                       QStringLiteral("lim"), QStringLiteral("off")));
  });
  s->setRpc(QStringLiteral("list_tags"), [d](const ServerRequest& req) {
    const QJsonObject p = req.json();
    const QHash<QString, qint64> usage = tagUsage(*d);
    QList<QJsonObject> rows;
    for (const QJsonObject& t : d->tags) {
      if (!containsCi(str(t, "name"), str(p, "q"))) continue;
      if (p.value(QStringLiteral("category")).isString() &&
          str(t, "category") != str(p, "category"))
        continue;
      QJsonObject r = t;
      r.insert(QStringLiteral("usage_count"), usage.value(str(t, "slug")));
      rows.append(r);
    }
    // Stable, so tags of equal use keep the data set's order and pages stay consistent: uses 2, 5
    // and 2 become 5, 2 and 2, with the two 2s in the order they had.
    std::stable_sort(rows.begin(), rows.end(), [](const QJsonObject& a, const QJsonObject& b) {
      return a.value(QStringLiteral("usage_count")).toInt() >
             b.value(QStringLiteral("usage_count")).toInt();
    });
    return ServerResponse::json(pageOf(rows, p));
  });
  s->setRpc(QStringLiteral("list_tag_categories"), [d](const ServerRequest&) {
    QMap<QString, QPair<qint64, qint64>> categories;  // usage, tags
    const QHash<QString, qint64> usage = tagUsage(*d);
    for (const QJsonObject& t : d->tags) {
      auto& c = categories[str(t, "category")];
      // Sums the use of the tags, so a song with two tags of one category adds 2 to it.
      c.first += usage.value(str(t, "slug"));
      ++c.second;
    }
    QJsonArray out;
    for (auto it = categories.begin(); it != categories.end(); ++it)
      out.append(QJsonObject{{QStringLiteral("category"), it.key()},
                             {QStringLiteral("usage_count"), it.value().first},
                             {QStringLiteral("tag_count"), it.value().second}});
    return ServerResponse::json(out);
  });
  s->setRpc(QStringLiteral("list_collection_groups"), [d](const ServerRequest& req) {
    const QJsonObject p = req.json();
    QList<QJsonObject> rows;
    for (const QJsonObject& g : d->groups) {
      const QJsonObject r = groupInCollection(*d, g, str(p, "p_slug"));
      if (r.value(QStringLiteral("song_count")).toInt() > 0 &&
          containsCi(str(g, "name"), str(p, "q")))
        rows.append(r);
    }
    return ServerResponse::json(pageOf(rows, p));
  });
  s->setRpc(QStringLiteral("get_collection_overview"), [d](const ServerRequest& req) {
    const QJsonValue o = overview(*d, str(req.json(), "p_slug"));
    return ServerResponse::json(o.isObject() ? QJsonArray{o} : QJsonArray());
  });
  s->setPath(QStringLiteral("/collections"), [d](const ServerRequest&) {
    QList<QJsonObject> rows;
    for (const QJsonObject& c : d->collections) {
      QJsonObject r = c;
      // Counted from the songs, replacing any files_count the row holds.
      r.insert(QStringLiteral("files_count"), d->songsWhere([&](const QJsonObject& x) {
                                                 return str(x, "collection") == str(c, "slug");
                                               }).size());
      rows.append(r);
    }
    std::sort(rows.begin(), rows.end(), [](const QJsonObject& a, const QJsonObject& b) {
      return str(a, "name").compare(str(b, "name"), Qt::CaseInsensitive) < 0;
    });
    return ServerResponse::json(arrayOf(rows));
  });
  s->setPath(QStringLiteral("/artists"), [d](const ServerRequest& req) {
    const QUrlQuery q(req.query);
    QString name = q.queryItemValue(QStringLiteral("name"), QUrl::FullyDecoded);
    // The filter arrives as "ilike.*abc*": the six characters of the operator and the stars are
    // cut off, and "abc" is then sought anywhere in the name.
    if (name.startsWith(QLatin1String("ilike."))) name = name.mid(6);
    name.remove(QLatin1Char('*'));
    QList<QJsonObject> rows;
    for (const QJsonObject& a : d->artists)
      if (containsCi(str(a, "name"), name))
        rows.append(QJsonObject{{QStringLiteral("id"), a.value(QStringLiteral("id"))},
                                {QStringLiteral("name"), a.value(QStringLiteral("name"))}});
    std::sort(rows.begin(), rows.end(), [](const QJsonObject& a, const QJsonObject& b) {
      return str(a, "name") < str(b, "name");
    });
    // A missing limit reads as 0 and becomes -1, which mid() takes as up to the end; a missing
    // offset is 0. A limit of 2 and an offset of 4 give the fifth and sixth rows.
    const qsizetype limit = q.queryItemValue(QStringLiteral("limit")).toInt();
    return ServerResponse::json(arrayOf(
        rows.mid(q.queryItemValue(QStringLiteral("offset")).toInt(), limit > 0 ? limit : -1)));
  });
  s->setPath(QStringLiteral("/demoparties"), [d](const ServerRequest& req) {
    const QUrlQuery q(req.query);
    QJsonArray out;
    // The name is tried before the series, and the test on out keeps the first match, so the
    // answer has at most one row and a series counts just when no name matched. Filters other than
    // "eq." are skipped, and mid(3) cuts that prefix.
    for (const char* field : {"name", "series"}) {
      const QString want = q.queryItemValue(QLatin1String(field), QUrl::FullyDecoded);
      if (!want.startsWith(QLatin1String("eq."))) continue;
      for (const QJsonObject& party : d->parties)
        if (str(party, field) == want.mid(3) && out.isEmpty())
          out.append(QJsonObject{{QStringLiteral("notes"), party.value(QStringLiteral("notes"))}});
    }
    return ServerResponse::json(out);
  });
}
