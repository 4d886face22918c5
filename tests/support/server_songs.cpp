// The loopback catalogue's song context, entries, album tracks and album details.
#include "support/catalogue_server.h"

#include <QJsonArray>
#include <algorithm>

namespace {

// The song's row as its context and entries give it: a moved file at its new address
// (search and browse rows still name the old one).
QJsonObject currentRow(const CatalogueData& d, const QJsonObject& song, const QString& base) {
  QJsonObject r = d.songRow(song, base);
  // Comes after songRow because the insert replaces the address set there: a moved a.mod gets base
  // + /files/moved/a.mod.
  if (d.movedSongs.contains(str(song, "song_id")))
    r.insert(QStringLiteral("download_url"),
             base + QStringLiteral("/files/moved/") + str(song, "filename"));
  return r;
}

// Starts from the current row and resolves the song's _artists, _tags and _productions against the
// catalogue's tables. A reference that finds nothing there is dropped without an error, and the
// result keys are set even when their lists are empty.
QJsonObject context(const CatalogueData& d, const QJsonObject& song, const QString& base) {
  QJsonObject r = currentRow(d, song, base);
  QJsonArray artists;
  for (const QJsonValue& key : song.value(QStringLiteral("_artists")).toArray())
    if (const QJsonObject* a = d.find(d.artists, QStringLiteral("_key"), key))
      artists.append(QJsonObject{{QStringLiteral("id"), a->value(QStringLiteral("id"))},
                                 {QStringLiteral("name"), a->value(QStringLiteral("name"))}});
  r.insert(QStringLiteral("artists"), artists);
  QJsonObject tags;
  for (const QJsonValue& slug : song.value(QStringLiteral("_tags")).toArray())
    if (const QJsonObject* t = d.find(d.tags, QStringLiteral("slug"), slug)) {
      // value() returns a copy, so the longer list must be put back under its category. Two tags
      // of one category end as one key with two names.
      QJsonArray list = tags.value(str(*t, "category")).toArray();
      list.append(t->value(QStringLiteral("name")));
      tags.insert(str(*t, "category"), list);
    }
  r.insert(QStringLiteral("tags"), tags);
  QJsonArray productions, videos;
  for (const QJsonValue& ref : song.value(QStringLiteral("_productions")).toArray()) {
    const QJsonObject* p =
        d.find(d.productions, QStringLiteral("id"), ref.toObject().value(QStringLiteral("id")));
    if (!p) continue;
    QJsonObject row = d.productionRow(*p);
    row.remove(QStringLiteral("videos"));
    row.insert(QStringLiteral("kind"), ref.toObject().value(QStringLiteral("kind")));
    productions.append(row);
    // Only an own production adds to the song's videos: one with two videos, beside another kind
    // with three, gives two productions and two videos.
    if (ref.toObject().value(QStringLiteral("kind")) == QLatin1String("own"))
      for (const QJsonValue& v : p->value(QStringLiteral("videos")).toArray()) {
        QJsonObject video = v.toObject();
        video.insert(QStringLiteral("song_id"), song.value(QStringLiteral("song_id")));
        videos.append(video);
      }
  }
  r.insert(QStringLiteral("productions"), productions);
  r.insert(QStringLiteral("videos"), videos);
  r.insert(QStringLiteral("notes"), song.value(QStringLiteral("_notes")).toArray());
  QJsonArray scores;
  // Tracks with subsong 0, 1 and none give two scores, both with the song's own popularity and
  // rating.
  for (const QJsonValue& t : song.value(QStringLiteral("tracks")).toArray())
    if (t.toObject().value(QStringLiteral("subsong")).isDouble())
      scores.append(
          QJsonObject{{QStringLiteral("subsong"), t.toObject().value(QStringLiteral("subsong"))},
                      {QStringLiteral("popularity"), song.value(QStringLiteral("popularity"))},
                      {QStringLiteral("rating"), song.value(QStringLiteral("rating"))}});
  r.insert(QStringLiteral("subsong_scores"), scores);
  return r;
}

// The row of one entry: a member of an archive row by name or rank (from 1), or the song.
QJsonValue entry(const CatalogueData& d, const QString& songId, const QString& fileName,
                 const QJsonValue& rank, const QString& base) {
  const QJsonObject* song = d.song(songId);
  // Null stands for an unknown song: get_song_entry turns it into an empty answer,
  // get_song_entries keeps it in place.
  if (!song) return QJsonValue();
  QJsonObject r = currentRow(d, *song, base);
  const QJsonArray tracks = song->value(QStringLiteral("tracks")).toArray();
  QJsonObject member;
  // The rank counts positions in the whole list, tracks without a file included. With no file,
  // a.mod, b.mod, rank 2 is a.mod and rank 1 finds no member.
  for (qsizetype i = 0; i < tracks.size(); ++i) {
    const QJsonObject t = tracks[i].toObject();
    if (!t.value(QStringLiteral("file")).isString()) continue;
    // A given name makes the rank ignored. Only the part after the last slash is compared, so
    // a.mod finds disk1/a.mod.
    if ((!fileName.isEmpty() &&
         str(t, "file").section(QLatin1Char('/'), -1) == fileName.section(QLatin1Char('/'), -1)) ||
        (fileName.isEmpty() && rank.isDouble() && rank.toInteger() == i + 1))
      member = t;
  }
  // Also reached when the name or rank matches nothing, so a known song still gets a row.
  if (member.isEmpty()) {
    r.insert(QStringLiteral("file_name"), r.value(QStringLiteral("filename")));
    r.insert(QStringLiteral("subsong_count"), song->value(QStringLiteral("track_count")).toInt(1));
    return r;
  }
  r.insert(QStringLiteral("file_name"), member.value(QStringLiteral("file")));
  // Inserting an Undefined value removes the key, so a member without a title does not show the
  // song's title as its own. The length below works alike.
  r.insert(QStringLiteral("title"), member.value(QStringLiteral("title")));
  r.insert(QStringLiteral("subsong_count"), 1);
  r.insert(QStringLiteral("subsong_length_ms"), member.value(QStringLiteral("length_ms")));
  r.remove(QStringLiteral("tracks"));
  r.remove(QStringLiteral("item_type"));
  return r;
}

}  // namespace

// The handlers hold a raw pointer to the server's data: they see the catalogue as it is at each
// request, and must not run once the server is gone.
void installSongHandlers(CatalogueServer& server) {
  CatalogueServer* s = &server;
  CatalogueData* d = &server.data();

  s->setRpc(QStringLiteral("get_song_context"), [d](const ServerRequest& req) {
    const QJsonObject* song = d->song(req.json().value(QStringLiteral("p_song_id")).toString());
    if (!song) return ServerResponse::json(QJsonArray());
    return ServerResponse::json(QJsonArray{context(*d, *song, CatalogueServer::originOf(req))});
  });
  s->setRpc(QStringLiteral("get_song_entry"), [d](const ServerRequest& req) {
    const QJsonObject p = req.json();
    const QJsonValue row =
        entry(*d, str(p, "p_song_id"), str(p, "p_file_name"),
              p.value(QStringLiteral("p_entry_rank")), CatalogueServer::originOf(req));
    return ServerResponse::json(row.isObject() ? QJsonArray{row} : QJsonArray());
  });
  s->setRpc(QStringLiteral("get_song_entries"), [d](const ServerRequest& req) {
    QJsonArray out;
    // One element per reference, in the request's order, so answers can be matched by position.
    // The empty file name leaves the choice to the rank.
    for (const QJsonValue& ref : req.json().value(QStringLiteral("p_refs")).toArray())
      out.append(entry(*d, str(ref.toObject(), "song_id"), QString(),
                       ref.toObject().value(QStringLiteral("entry_rank")),
                       CatalogueServer::originOf(req)));
    return ServerResponse::json(out);
  });
  s->setRpc(QStringLiteral("get_album_tracks"), [d](const ServerRequest& req) {
    const QJsonObject p = req.json();
    QList<QJsonObject> rows;
    for (const QJsonObject& song : d->songsWhere([&](const QJsonObject& song) {
           return song.value(QStringLiteral("album_id")) == p.value(QStringLiteral("p_album_id"));
         }))
      rows.append(d->songRow(song, CatalogueServer::originOf(req)));
    // Sorted before pageOf gets the rows, so that paging follows album order. Songs of equal
    // position keep their order, and a missing position counts as 0: 2, none, 1 becomes none, 1,
    // 2.
    std::stable_sort(rows.begin(), rows.end(), [](const QJsonObject& a, const QJsonObject& b) {
      return a.value(QStringLiteral("track_position")).toInt() <
             b.value(QStringLiteral("track_position")).toInt();
    });
    return ServerResponse::json(pageOf(rows, p));
  });
  s->setRpc(QStringLiteral("get_album_details"), [d](const ServerRequest& req) {
    const QJsonObject p = req.json();
    QJsonArray out;
    for (const QJsonObject& a : d->albums) {
      const bool byId = p.value(QStringLiteral("p_album_id")).isString();
      // A string id decides alone; otherwise the name is compared without regard to case, and
      // several albums can pass.
      if (byId ? a.value(QStringLiteral("album_id")) != p.value(QStringLiteral("p_album_id"))
               : str(a, "album").compare(str(p, "album_name"), Qt::CaseInsensitive) != 0)
        continue;
      // Only a string narrows the answer; a null or absent slug lets any collection through, and
      // platform_name below does the same for platforms.
      if (p.value(QStringLiteral("collection_slug")).isString() &&
          a.value(QStringLiteral("collection")) != p.value(QStringLiteral("collection_slug")))
        continue;
      if (p.value(QStringLiteral("platform_name")).isString() &&
          a.value(QStringLiteral("platform")) != p.value(QStringLiteral("platform_name")))
        continue;
      out.append(d->albumDetails(a, CatalogueServer::originOf(req)));
    }
    return ServerResponse::json(out);
  });
}
