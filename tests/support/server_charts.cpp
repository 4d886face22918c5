// The loopback catalogue's popularity lists, charts, competitions, featured slots and assets.
#include "support/catalogue_server.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QJsonArray>
#include <algorithm>

namespace {

// A missing, null or non-string slug sets no limit, so each row passes; a string slug has to equal
// the row's collection exactly.
bool inCollection(const QJsonObject& row, const QJsonObject& p) {
  return !p.value(QStringLiteral("collection_slug")).isString() ||
         str(row, "collection") == str(p, "collection_slug");
}

// Songs by plays (logged here, then the catalogue's own popularity), the most played first.
QList<QJsonObject> popularSongs(const CatalogueData& d, const QJsonObject& p) {
  QList<QJsonObject> songs = d.songsWhere([&](const QJsonObject& s) { return inCollection(s, p); });
  // One logged play weighs as much as 1000 points of popularity. Two plays and popularity 50 give
  // 2050, ahead of one play and popularity 900, which give 1900. A song never played is ranked by
  // its popularity alone.
  const auto plays = [&](const QJsonObject& s) {
    return d.songPlays.value(str(s, "song_id")) * 1000 +
           s.value(QStringLiteral("popularity")).toInt();
  };
  // The sort is stable, so songs with equal scores keep the order in which songsWhere gave them.
  std::stable_sort(songs.begin(), songs.end(),
                   [&](const QJsonObject& a, const QJsonObject& b) { return plays(a) > plays(b); });
  // The cut comes after the sort, so it drops the lowest scores. Without a numeric "n" the limit
  // is 100, and a list shorter than the limit is returned whole.
  return songs.mid(0, p.value(QStringLiteral("n")).toInt(100));
}

// Starts from the shared song row, then shapes it as a song item or rewrites it as an album item,
// depending on the song's "item_type".
QJsonObject popularityRow(const CatalogueData& d, const QJsonObject& song, const QString& base) {
  QJsonObject r = d.songRow(song, base);
  // This is the plain number of logged plays, not the weighted score popularSongs sorts by.
  r.insert(QStringLiteral("play_count"), d.songPlays.value(str(song, "song_id")));
  // A song with no "item_type" also takes this branch, since anything but "album" is answered as a
  // song.
  if (str(song, "item_type") != QLatin1String("album")) {
    r.insert(QStringLiteral("item_type"), QStringLiteral("song"));
    r.insert(QStringLiteral("item_id"), song.value(QStringLiteral("song_id")));
    return r;
  }
  // An album item names its top song and carries the album's title and average rating.
  r.insert(QStringLiteral("item_id"), song.value(QStringLiteral("album_id")));
  r.insert(QStringLiteral("top_song_id"), song.value(QStringLiteral("song_id")));
  // take() removes "rating" while reading it, so the value moves to the new name. If there was no
  // rating, inserting the undefined value adds no key.
  r.insert(QStringLiteral("avg_rating"), r.take(QStringLiteral("rating")));
  // The song's own keys must go, because item_id now names the album and top_song_id the song.
  r.remove(QStringLiteral("song_id"));
  r.remove(QStringLiteral("album_id"));
  r.remove(QStringLiteral("filename"));
  return r;
}

QJsonObject entryRow(const CatalogueData& d, const QJsonObject& e) {
  // Null when no production has this id. The entry is still answered then, without the title and
  // video fields.
  const QJsonObject* prod =
      d.find(d.productions, QStringLiteral("id"), e.value(QStringLiteral("production_id")));
  const QJsonArray songs = e.value(QStringLiteral("songs")).toArray();
  // The ranking is sent as stored and again as a number. The text "3" gives entry_position 3; text
  // that is not a whole number, or a value that is not text, gives 0.
  QJsonObject r{
      {QStringLiteral("ranking"), e.value(QStringLiteral("ranking"))},
      {QStringLiteral("entry_position"), e.value(QStringLiteral("ranking")).toString().toInt()},
      {QStringLiteral("production_id"), e.value(QStringLiteral("production_id"))},
      {QStringLiteral("song_ids"), songs},
      {QStringLiteral("song_count"), songs.size()},
      {QStringLiteral("album_ids"), QJsonArray()}};
  if (prod) {
    // Only keys the production has are copied, so an absent field stays absent instead of becoming
    // null.
    for (const char* key : {"title", "release_date", "artwork_url", "types", "groups", "url"})
      if (prod->contains(QLatin1String(key)))
        r.insert(QLatin1String(key), prod->value(QLatin1String(key)));
    // A production without a "videos" array counts as having none: has_video is false and
    // video_count 0.
    const qint64 videos = prod->value(QStringLiteral("videos")).toArray().size();
    r.insert(QStringLiteral("has_video"), videos > 0);
    r.insert(QStringLiteral("video_count"), videos);
  }
  return r;
}

}  // namespace

// Registers one handler per procedure name. The handlers hold a pointer to the server's data, not
// a copy, so they see plays and changes made after this call, and the data must live as long as
// they do.
void installChartHandlers(CatalogueServer& server) {
  CatalogueServer* s = &server;
  CatalogueData* d = &server.data();

  s->setRpc(QStringLiteral("most_popular_songs"), [d](const ServerRequest& req) {
    QJsonArray out;
    for (const QJsonObject& song : popularSongs(*d, req.json()))
      out.append(popularityRow(*d, song, CatalogueServer::originOf(req)));
    return ServerResponse::json(out);
  });
  s->setRpc(QStringLiteral("most_popular_albums"), [d](const ServerRequest& req) {
    const QJsonObject p = req.json();
    QJsonArray out;
    for (const QJsonObject& a : d->albums) {
      if (!inCollection(a, p)) continue;
      // Sums the logged plays of the album's songs; popularity has no part here, and a song
      // without plays adds 0.
      qint64 plays = 0;
      for (const QJsonValue& id : a.value(QStringLiteral("_songs")).toArray())
        plays += d->songPlays.value(id.toString());
      QJsonObject r{{QStringLiteral("album_id"), a.value(QStringLiteral("album_id"))},
                    {QStringLiteral("name"), a.value(QStringLiteral("album"))},
                    {QStringLiteral("platform"), a.value(QStringLiteral("platform"))},
                    {QStringLiteral("collection"), a.value(QStringLiteral("collection"))},
                    {QStringLiteral("play_count"), plays}};
      if (a.contains(QStringLiteral("artwork_url")))
        r.insert(QStringLiteral("artwork_url"), a.value(QStringLiteral("artwork_url")));
      out.append(r);
    }
    return ServerResponse::json(out);
  });
  s->setRpc(QStringLiteral("most_popular_artists"), [d](const ServerRequest& req) {
    const QJsonObject p = req.json();
    // The score is kept beside the row, so the sort need not read it back from JSON.
    QList<QPair<qint64, QJsonObject>> ranked;
    for (const QJsonObject& a : d->artists) {
      qint64 plays = 0;
      // Tells an artist with no song in the collection, who is left out, from one whose songs
      // merely score 0, who is kept.
      bool any = false;
      for (const QJsonObject& song : d->songs)
        if (byArtist(song, a) && inCollection(song, p)) {
          any = true;
          // The weights are those of popularSongs: one song with 1 play and popularity 20 and
          // another with no plays and popularity 300 give 1320.
          plays += d->songPlays.value(str(song, "song_id")) * 1000 +
                   song.value(QStringLiteral("popularity")).toInt();
        }
      if (any)
        ranked.append(
            {plays, QJsonObject{{QStringLiteral("artist_id"), a.value(QStringLiteral("id"))},
                                {QStringLiteral("name"), a.value(QStringLiteral("name"))},
                                {QStringLiteral("play_count"), plays}}});
    }
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    QJsonArray out;
    // At most 12 artists are answered unless the request gives a numeric "n".
    for (const auto& r : ranked.mid(0, p.value(QStringLiteral("n")).toInt(12)))
      out.append(r.second);
    return ServerResponse::json(out);
  });
  s->setRpc(QStringLiteral("get_chart_albums"), [d](const ServerRequest& req) {
    const QJsonObject p = req.json();
    // An unknown chart id is not an error: the loop below then runs over an empty array and the
    // answer has no rows.
    const QJsonObject* chart =
        d->find(d->charts, QStringLiteral("id"), p.value(QStringLiteral("p_playlist_id")));
    QList<QJsonObject> rows;
    for (const QJsonValue& id :
         chart ? chart->value(QStringLiteral("_albums")).toArray() : QJsonArray())
      if (const QJsonObject* a = d->find(d->albums, QStringLiteral("album_id"), id)) {
        QJsonObject r = d->albumRow(*a, CatalogueServer::originOf(req));
        // The rank comes from the rows found so far, so an unknown album id leaves no gap: of
        // three ids with the middle one unknown, the others get 1 and 2. Ranks are set before
        // pageOf, so they count within the whole chart.
        r.insert(QStringLiteral("rank"), rows.size() + 1);
        rows.append(r);
      }
    return ServerResponse::json(pageOf(rows, p));
  });
  s->setRpc(QStringLiteral("get_competition_entries"), [d](const ServerRequest& req) {
    // An unknown competition is answered with an empty list, like an unknown chart.
    const QJsonObject* c = d->find(d->competitions, QStringLiteral("id"),
                                   req.json().value(QStringLiteral("p_competition_id")));
    QJsonArray out;
    for (const QJsonValue& e : c ? c->value(QStringLiteral("entries")).toArray() : QJsonArray())
      out.append(entryRow(*d, e.toObject()));
    return ServerResponse::json(out);
  });
  s->setRpc(QStringLiteral("list_featured"),
            [d](const ServerRequest&) { return ServerResponse::json(arrayOf(d->featured)); });
  s->setRpc(QStringLiteral("list_assets"), [d](const ServerRequest& req) {
    QJsonArray out;
    // Sound fonts are the one kind of asset held here; a request for another kind, or for none,
    // gets an empty list.
    if (req.json().value(QStringLiteral("p_kind")) != QLatin1String("soundfont"))
      return ServerResponse::json(out);
    const auto font = [&](const QString& slug, const QString& name, const QString& about,
                          const QString& file, bool isDefault) {
      // The size and the hash are computed from the bytes stored under the same path the url
      // names, so a client can check its download against them.
      const QByteArray bytes = d->file(QStringLiteral("/files/soundfonts/") + file);
      // A font whose file is absent or empty is left out of the list.
      if (bytes.isEmpty()) return;
      // sort_order is taken from the list before the append, so it follows the order of the calls
      // below and closes up when a font is left out.
      out.append(QJsonObject{
          {QStringLiteral("slug"), slug},
          {QStringLiteral("name"), name},
          {QStringLiteral("description"), about},
          {QStringLiteral("url"),
           CatalogueServer::originOf(req) + QStringLiteral("/files/soundfonts/") + file},
          {QStringLiteral("size_bytes"), bytes.size()},
          {QStringLiteral("sha256"),
           QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex())},
          {QStringLiteral("is_default"), isDefault},
          {QStringLiteral("kind"), QStringLiteral("soundfont")},
          {QStringLiteral("sort_order"), out.size() + 1}});
    };
    font(QStringLiteral("timgm6mb"), QStringLiteral("TimGM6mb"),
         QStringLiteral("A small General MIDI sound font."), QStringLiteral("TimGM6mb.sf2"), true);
    font(QStringLiteral("loopback-sine"), QStringLiteral("Loopback Sine"),
         QStringLiteral("One sine wave on every instrument: easy to tell apart."),
         QStringLiteral("loopback-sine.sf2"), false);
    return ServerResponse::json(out);
  });
}
