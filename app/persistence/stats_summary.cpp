#include "persistence/stats_summary.h"

#include "persistence/listening_stats_sql.h"
#include "persistence/play_totals.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace localdb::stats {

using namespace sqlvalue;

HourCounts HourTally::take() {
  for (size_t i = 0; i < dense_.size(); ++i)
    if (dense_[i]) counts_.hours[first_ + qint64(i)] += dense_[i];
  dense_.clear();
  counts_.hours.removeIf([](auto it) { return it.value() == 0; });
  return std::move(counts_);
}

namespace {

// One window: a summary holds a row per played track (tens of MB at 100k tracks), and a
// page reads one window; its list of months takes the hours alone.
StampedCache<Summary>& summaries() {
  static StampedCache<Summary> cache(1);
  return cache;
}

// The plays of one track or account key.
struct Agg {
  qint64 n = 0;
  MsSum ms;
  Value lastAt;
  int ref = -1;
  void addPlay(const Play& p, const std::optional<qint64>& fallback) {
    ++n;
    ms.addPlay(p, fallback);
    if (p.atType == SQLITE_INTEGER && lastAt.type == SQLITE_INTEGER) {
      if (p.at > lastAt.i) lastAt.i = p.at;
    } else {
      keepMax(lastAt, Value::read(p.atValue));
    }
  }
};

std::optional<QString> textOf(const Interner& in, int id) {
  return id < 0 ? std::optional<QString>() : optText(in.value(id).toVariant());
}

int albumKeyOf(int albumId, int albumName, const AlbumIds& uuid) {
  if (albumId >= 0) return albumId;
  if (albumName >= 0)
    if (const auto it = uuid.find(albumName); it != uuid.end() && it->second >= 0)
      return it->second;
  return albumName;
}

// A track's plain plays (whole instant, whole or unknown length) in a window, by its ref:
// the plays come in time order and their tracks at random, so the tallies are kept small.
// msInt and msReal are MsSum's sums of whole lengths.
struct RefTally {
  qint32 index = -1;  // of the track in the snapshot; -1: no track has the ref
  quint32 n = 0;
  qint64 msInt = 0, lastAt = 0;
  double msReal = 0;
};

// Engines as the plays name them; few, so a list beats a map.
class EngineTally {
public:
  struct Engine {
    Value name;
    qint64 n = 0;
    MsSum ms;
  };
  void add(sqlite3_value* name, const Play& play, const std::optional<qint64>& fallback) {
    Engine& e = of(name);
    ++e.n;
    e.ms.addPlay(play, fallback);
  }
  // n plays (fewer when negative) of ms listened in all.
  void add(sqlite3_value* name, qint64 n, qint64 ms) {
    Engine& e = of(name);
    e.n += n;
    e.ms.addInt(ms);
  }
  // Most played first, then by name; unnamed engines are left out.
  QList<KeyStat> list() {
    std::sort(engines_.begin(), engines_.end(), [](const Engine& a, const Engine& b) {
      return a.n != b.n ? a.n > b.n : compare(a.name, b.name) < 0;
    });
    QList<KeyStat> out;
    for (const Engine& e : engines_)
      if (e.name.nonEmpty() && e.n != 0)
        out << KeyStat{optText(e.name.toVariant()).value_or("?"), e.n, e.ms.value()};
    return out;
  }

private:
  Engine& of(sqlite3_value* name) {
    const int type = sqlite3_value_type(name);
    const QByteArrayView b = type == SQLITE_NULL ? QByteArrayView() : valueBytes(name);
    if (last_ && last_->name.type == type && sameBytes(last_->name.bytes, b)) return *last_;
    for (Engine& e : engines_)
      if (e.name.type == type && sameBytes(e.name.bytes, b)) return *(last_ = &e);
    engines_.push_back({Value::read(name), 0, {}});
    return *(last_ = &engines_.back());
  }

  std::vector<Engine> engines_;
  Engine* last_ = nullptr;
};

// Plays, tracks and listened time of an album, artist, format or collection; ids of
// each interner are dense, so groups live in vectors indexed by them.
struct Group {
  qint64 n = 0;
  MsSum ms;
  Value lastAt;
  int label = -1, subtitle = -1, artworkRow = -1;
  qint64 tracks = 0;
  bool used = false;
};

// Which (group, track key) pairs were seen, to count the distinct keys of each group. A key
// mostly falls in one group: its first is kept by key, any other in a set.
class DistinctKeys {
public:
  explicit DistinctKeys(qsizetype keys) : first_(size_t(keys), -1) {}
  // Whether the pair is new.
  bool add(int group, int k) {
    int& first = first_[size_t(k)];
    if (first < 0) {
      first = group;
      return true;
    }
    return first != group && others_.insert((quint64(quint32(group)) << 32) | quint32(k)).second;
  }

private:
  std::vector<int> first_;
  std::unordered_set<quint64> others_;
};

// Builds one summary, a step per job; each step reads what the ones before it left.
class SummaryBuilder {
public:
  SummaryBuilder(sqlite3* db, const StatsWindow& w, bool merged, bool keep)
      : db_(db), merged_(merged), keep_(keep), window_(w) {
    std::tie(windowCond_, windowParams_) = statsWindow(w);
  }

  std::shared_ptr<const Summary> build() {
    readSpan();
    local_ = statsTracks(db_, keep_);
    s_ = std::make_shared<Summary>(local_);
    uuid_ = &local_->albumIds;
    if (merged_) readAccountKeys();
    slot_.assign(local_->tracks.size(), -1);
    if (totalsServe())
      foldLocalTotals();
    else
      foldLocalPlays();
    if (merged_) foldAccountPlays();
    s_->hours = hours_.take();
    makeRows();
    groupRows();
    listGroups();
    return s_;
  }

private:
  // The account's album names, then every account key that has plays, described once.
  void readAccountKeys() {
    using namespace sql;
    mergedUuid_ = local_->albumIds;
    uuid_ = &mergedUuid_;
    foldRows(db_, accountAlbumNames(), {}, [&](sqlite3_value** row) {
      noteAlbumName(mergedUuid_, s_->albums.id(row[0]), s_->albums.id(row[1]), s_->albums);
    });
    std::string key;
    foldRows(db_, accountKeys(), {}, [&](sqlite3_value** row) {
      Described m;
      m.k = s_->arena.put(row[aTrackKey]);
      m.artwork = s_->arena.put(row[aArtwork]);
      m.artist = s_->artists.id(row[aArtist]);
      m.albumId = s_->albums.id(row[aAlbumId]);
      m.albumName = s_->albums.id(row[aAlbumName]);
      m.format = s_->formats.id(row[aFormat]);
      m.collection = s_->collections.id(row[aCollection]);
      m.durationMs = optInt64(row[aDurationMs]);
      key.clear();
      for (int c : {aSongId, aSubsong, aExtKey}) appendKeyPart(key, row[c]);
      metaIndex_.emplace(key, int(metas_.size()));
      metas_.push_back(m);
    });
  }

  // The tally of a track's plays, made on its first play.
  Agg& aggOf(int track) {
    int& slot = slot_[size_t(track)];
    if (slot < 0) {
      slot = int(localAgg_.size());
      localAgg_.emplace_back();
    }
    return localAgg_[size_t(slot)];
  }

  // The local plays, once each: a window's off the time index, each tallied by its
  // track's integer ref; an odd play in its track's Agg.
  void foldLocalPlays() {
    using namespace sql;
    std::vector<RefTally> tallies(local_->byRef.size());
    for (size_t r = 0; r < tallies.size(); ++r) tallies[r].index = local_->byRef[r];
    static const std::optional<qint64> kNoLength;
    foldRows(db_, localPlays(merged_, windowCond_), windowParams_, [&](sqlite3_value** row) {
      if (sqlite3_value_type(row[lTrackRef]) != SQLITE_INTEGER) return;
      const quint64 ref = quint64(sqlite3_value_int64(row[lTrackRef]));
      if (ref >= tallies.size()) return;
      RefTally& t = tallies[size_t(ref)];
      if (t.index < 0) return;  // its track row is gone: the event list joins tracks
      const Play play(row[lPlayedAt], row[lPlayedMs]);
      // The track's length only where the play has none: another line to touch.
      const std::optional<qint64>& fallback =
          play.msType == SQLITE_INTEGER ? kNoLength : local_->tracks[size_t(t.index)].durationMs;
      if (play.atType == SQLITE_INTEGER && t.n < UINT32_MAX &&
          (play.msType == SQLITE_INTEGER || play.msType == SQLITE_NULL)) {
        if (t.n++ == 0 || play.at > t.lastAt) t.lastAt = play.at;
        if (const std::optional<qint64> ms =
                play.msType == SQLITE_INTEGER ? std::optional<qint64>(play.ms) : fallback) {
          t.msInt += *ms;
          t.msReal += double(*ms);
        }
      } else {
        aggOf(t.index).addPlay(play, fallback);
      }
      engines_.add(row[lBackend], play, fallback);
      hours_.add(play);
    });
    // A tally per played track, made at once: growing the vector would move every one made.
    localAgg_.reserve(localAgg_.size() + size_t(std::count_if(tallies.begin(), tallies.end(),
                                                              [](const RefTally& t) { return t.n; })));
    for (const RefTally& t : tallies) {
      if (t.n == 0) continue;
      Agg& a = aggOf(t.index);
      a.n += t.n;
      a.ms.add(MsSum{t.msInt, t.msReal, false});
      Value last;
      last.type = SQLITE_INTEGER;
      last.i = t.lastAt;
      keepMax(a.lastAt, last);
    }
  }

  // The instants of the first and last local plays, when both are whole numbers; the
  // hours are expected between them, within the window.
  void readSpan() {
    const Row span = query(db_, QStringLiteral("SELECT (SELECT MIN(played_at) FROM play_events) "
                                               "AS lo, (SELECT MAX(played_at) FROM play_events) "
                                               "AS hi"))
                         .value(0);
    const QVariant lo = span.value(QStringLiteral("lo")), hi = span.value(QStringLiteral("hi"));
    if (lo.typeId() != QMetaType::LongLong || hi.typeId() != QMetaType::LongLong) return;
    qint64 from = lo.toLongLong(), end = hi.toLongLong() + 1;
    if (window_.from) from = std::max(from, window_.from->toSecsSinceEpoch());
    if (window_.to) end = std::min(end, window_.to->toSecsSinceEpoch());
    if (from >= 0 && end > from) hours_.expect(from / 3600, (end - 1) / 3600 + 1);
  }

  // All time, unless the account's history cuts the local plays or a play is odd: the
  // running totals hold the same figures as the plays.
  bool totalsServe() const {
    if (window_.from || window_.to) return false;
    if (merged_ &&
        queryValue(db_, QStringLiteral("SELECT 1 FROM account_play_events LIMIT 1")).isValid())
      return false;
    return playTotalsCoverAll(db_);
  }

  // The local plays from their totals: per track, per engine and per hour. A total whose
  // track row is gone is taken back out of the engines and hours, play by play.
  void foldLocalTotals() {
    localAgg_.reserve(local_->tracks.size());
    std::vector<QByteArray> gone;
    foldRows(db_, sql::trackTotals(), {}, [&](sqlite3_value** row) {
      const int index = local_->indexOf(SQLITE_TEXT, valueBytes(row[0]));
      if (index < 0) {
        gone.push_back(valueBytes(row[0]).toByteArray());
        return;
      }
      Agg& a = aggOf(index);
      a.n = sqlite3_value_int64(row[1]);
      a.ms.addInt(sqlite3_value_int64(row[2]));
      const qint64 unknown = sqlite3_value_int64(row[3]);
      if (const auto& fallback = local_->tracks[size_t(index)].durationMs; fallback && unknown)
        a.ms.addInt(unknown * *fallback);
      a.lastAt = Value::read(row[4]);
    });
    foldRows(db_, sql::engineTotals(), {}, [&](sqlite3_value** row) {
      engines_.add(row[0], sqlite3_value_int64(row[1]), sqlite3_value_int64(row[2]));
    });
    foldRows(db_, sql::playsOfUnknownLength(), {}, [&](sqlite3_value** row) {
      const int index = local_->indexOf(SQLITE_TEXT, valueBytes(row[0]));
      if (index < 0) return;
      if (const auto& fallback = local_->tracks[size_t(index)].durationMs)
        engines_.add(row[1], 0, *fallback);
    });
    foldRows(db_, sql::hourTotals(), {}, [&](sqlite3_value** row) {
      hours_.count(sqlite3_value_int64(row[0]), sqlite3_value_int64(row[1]));
    });
    for (const QByteArray& id : gone)
      foldRows(db_, sql::totalledPlaysOf(), {id}, [&](sqlite3_value** row) {
        const qint64 ms = sqlite3_value_int64(row[2]);  // NULL reads 0
        engines_.add(row[0], -1, -ms);
        hours_.count(sqlite3_value_int64(row[1]) / 3600, -1);
      });
  }

  // The account's plays.
  void foldAccountPlays() {
    using namespace sql;
    accountAgg_.resize(metas_.size());
    std::string key, last;
    int index = -1;
    foldRows(db_, accountPlays(windowCond_), windowParams_, [&](sqlite3_value** row) {
      key.clear();
      for (int c : {pSongId, pSubsong, pExtKey}) appendKeyPart(key, row[c]);
      if (key != last) {
        const auto it = metaIndex_.find(key);
        index = it == metaIndex_.end() ? -1 : it->second;
        last = key;
      }
      if (index < 0) return;  // written after the keys were read: not in this snapshot
      const std::optional<qint64>& fallback = metas_[size_t(index)].durationMs;
      Agg& a = accountAgg_[size_t(index)];
      if (a.n == 0) {
        a.ref = int(s_->accountKeys.size());
        s_->accountKeys.push_back(
            {Value::read(row[pSongId]), Value::read(row[pSubsong]), Value::read(row[pExtKey])});
      }
      const Play play(row[pPlayedAt], row[pPlayedMs]);
      a.addPlay(play, fallback);
      engines_.add(row[pBackend], play, fallback);
      hours_.add(play);
    });
  }

  // The folded rows: a row per track that has plays, in the tracks' order, then per account
  // key. A track's key is numbered with the tracks; an account key takes the number of an
  // equal one, else a number of its own.
  void makeRows() {
    size_t accountRows = 0;
    for (const Agg& a : accountAgg_) accountRows += a.n > 0;
    s_->rows.reserve(localAgg_.size() + accountRows);
    rowArtworks_.reserve(localAgg_.size() + accountRows);
    for (size_t i = 0; i < slot_.size(); ++i)
      if (slot_[i] >= 0 && localAgg_[size_t(slot_[i])].n != 0) {
        const StatsTracks::Track& t = local_->tracks[i];
        addRow(t, t.key, localAgg_[size_t(slot_[i])], int(i), true);
      }
    if (accountRows == 0) return;
    SliceIndex ownKeys;
    for (size_t i = 0; i < metas_.size(); ++i) {
      if (accountAgg_[i].n <= 0) continue;
      const Slice k = metas_[i].k;
      int number = local_->keys.find(s_->arena, k.type, s_->arena.view(k));
      if (number < 0) {
        number = ownKeys.insert(s_->arena, k, int(s_->keyCount()));
        if (number == s_->keyCount()) s_->accountKeyTexts.push_back(k);
      }
      addRow(metas_[i], number, accountAgg_[i], accountAgg_[i].ref, false);
    }
  }
  void addRow(const Described& d, int k, const Agg& a, int ref, bool local) {
    s_->rows.push_back({k, d.artist, albumKeyOf(d.albumId, d.albumName, *uuid_), d.albumName,
                        d.format, d.collection, a.n, a.ms, a.lastAt, ref, local});
    rowArtworks_.push_back(d.artwork);
  }

  // MAX(artwork): the row whose artwork is largest.
  int maxArtwork(int current, int row) const {
    if (rowArtworks_[size_t(row)].type == SQLITE_NULL) return current;
    if (current < 0 ||
        s_->arena.compare(rowArtworks_[size_t(row)], rowArtworks_[size_t(current)]) > 0)
      return row;
    return current;
  }

  // The overview, and the rows grouped by album, artist, format and collection.
  void groupRows() {
    albums_.resize(size_t(s_->albums.size()));
    artists_.resize(size_t(s_->artists.size()));
    formats_.resize(size_t(s_->formats.size()));
    collections_.resize(size_t(s_->collections.size()));
    DistinctKeys albumKeys(s_->keyCount()), artistKeys(s_->keyCount());
    std::vector<bool> seenArtist(size_t(s_->artists.size())), seenAlbum(size_t(s_->albums.size())),
        seenKey(size_t(s_->keyCount()));
    StatsOverview& o = s_->overview;
    MsSum listened;
    for (int ri = 0; ri < int(s_->rows.size()); ++ri) {
      const FoldRow& r = s_->rows[size_t(ri)];
      o.plays += r.n;
      listened.add(r.ms);
      if (!seenKey[size_t(r.k)]) seenKey[size_t(r.k)] = true, ++o.tracks;
      const bool hasArtist = r.artist >= 0 && !s_->artists.emptyText(r.artist);
      if (hasArtist && !seenArtist[size_t(r.artist)])
        seenArtist[size_t(r.artist)] = true, ++o.artists;
      if (r.albumKey >= 0 && !seenAlbum[size_t(r.albumKey)])
        seenAlbum[size_t(r.albumKey)] = true, ++o.albums;
      // An album named by the event always has a key: its id or the name itself.
      if (r.albumName >= 0 && !s_->albums.emptyText(r.albumName) && r.albumKey >= 0) {
        Group& g = albums_[size_t(r.albumKey)];
        g.used = true;
        g.n += r.n;
        keepMax(g.lastAt, r.lastAt);
        g.label = s_->albums.maxOf(g.label, r.albumName);
        g.subtitle = s_->artists.maxOf(g.subtitle, r.artist);
        g.artworkRow = maxArtwork(g.artworkRow, ri);
        if (albumKeys.add(r.albumKey, r.k)) ++g.tracks;
      }
      if (hasArtist) {
        Group& g = artists_[size_t(r.artist)];
        g.used = true;
        g.label = r.artist;
        g.n += r.n;
        keepMax(g.lastAt, r.lastAt);
        g.artworkRow = maxArtwork(g.artworkRow, ri);
        if (artistKeys.add(r.artist, r.k)) ++g.tracks;
      }
      for (auto [list, key] :
           {std::pair{&formats_, r.format}, std::pair{&collections_, r.collection}}) {
        if (key < 0) continue;  // neither is ever NULL
        Group& g = (*list)[size_t(key)];
        g.used = true;
        g.n += r.n;
        g.ms.add(r.ms);
      }
    }
    o.listenedMs = listened.value();
  }

  static std::vector<int> usedGroups(const std::vector<Group>& groups) {
    std::vector<int> order;
    for (int i = 0; i < int(groups.size()); ++i)
      if (groups[size_t(i)].used) order.push_back(i);
    return order;
  }

  // Albums and artists: most played first, then the latest played, then by key.
  std::vector<RankedGroup> ranked(const std::vector<Group>& groups, const Interner& keys) const {
    std::vector<int> order = usedGroups(groups);
    std::sort(order.begin(), order.end(), [&](int a, int b) {
      const Group &x = groups[size_t(a)], &y = groups[size_t(b)];
      if (x.n != y.n) return x.n > y.n;
      if (const int c = compare(x.lastAt, y.lastAt)) return c > 0;
      return compare(keys.value(a), keys.value(b)) < 0;
    });
    std::vector<RankedGroup> out;
    out.reserve(order.size());
    for (int i : order) {
      const Group& g = groups[size_t(i)];
      out.push_back({i, g.label, g.subtitle,
                     g.artworkRow >= 0 ? rowArtworks_[size_t(g.artworkRow)] : Slice(), g.n,
                     g.tracks});
    }
    return out;
  }

  // Formats and collections: most played first, then by key.
  static QList<KeyStat> keyList(const std::vector<Group>& groups, const Interner& keys) {
    std::vector<int> order = usedGroups(groups);
    std::sort(order.begin(), order.end(), [&](int a, int b) {
      const Group &x = groups[size_t(a)], &y = groups[size_t(b)];
      return x.n != y.n ? x.n > y.n : compare(keys.value(a), keys.value(b)) < 0;
    });
    QList<KeyStat> out;
    for (int i : order)
      out << KeyStat{textOf(keys, i).value_or(QStringLiteral("?")), groups[size_t(i)].n,
                     groups[size_t(i)].ms.value()};
    return out;
  }

  void listGroups() {
    s_->albumRanks = ranked(albums_, s_->albums);
    s_->artistRanks = ranked(artists_, s_->artists);
    s_->formatList = keyList(formats_, s_->formats);
    s_->collectionList = keyList(collections_, s_->collections);
    s_->engineList = engines_.list();
  }

  sqlite3* db_;
  bool merged_;
  bool keep_;  // what is read may be kept: no caller's transaction is open
  StatsWindow window_;
  QString windowCond_;
  Params windowParams_;
  std::shared_ptr<const StatsTracks> local_;
  std::shared_ptr<Summary> s_;
  const AlbumIds* uuid_ = nullptr;  // the tracks', or with the account's names too
  AlbumIds mergedUuid_;
  std::vector<Described> metas_;
  std::unordered_map<std::string, int> metaIndex_;  // account key -> index of metas_
  std::vector<int> slot_;                   // index of localAgg_ by track, -1 while unplayed
  std::vector<Agg> localAgg_, accountAgg_;  // plays of the played tracks, of metas_
  EngineTally engines_;
  HourTally hours_;
  std::vector<Slice> rowArtworks_;  // of each folded row
  std::vector<Group> albums_, artists_, formats_, collections_;
};

}  // namespace

std::shared_ptr<const Summary> summary(sqlite3* db, const StatsWindow& w, bool merged) {
  const Stamp stamp = Stamp::of(db, w, merged);
  if (auto hit = summaries().find(stamp)) return hit;
  // One snapshot for every read.
  if (!mayKeep(db)) return SummaryBuilder(db, w, merged, false).build();
  auto built = transaction(
      db, [&] { return SummaryBuilder(db, w, merged, true).build(); }, "BEGIN");
  summaries().put(stamp, built);
  return built;
}

Summary::Summary(std::shared_ptr<const StatsTracks> t)
    : tracks(std::move(t)),
      artists(std::shared_ptr<const Interner>(tracks, &tracks->artists)),
      albums(std::shared_ptr<const Interner>(tracks, &tracks->albums)),
      formats(std::shared_ptr<const Interner>(tracks, &tracks->formats)),
      collections(std::shared_ptr<const Interner>(tracks, &tracks->collections)),
      arena(std::shared_ptr<const Arena>(tracks, &tracks->arena)) {}

QList<GroupStat> topGroups(const Summary& s, bool albums, int limit) {
  const std::vector<RankedGroup>& ranks = albums ? s.albumRanks : s.artistRanks;
  const Interner& keys = albums ? s.albums : s.artists;
  const size_t n = limit < 0 ? ranks.size() : std::min(ranks.size(), size_t(limit));
  QList<GroupStat> out;
  out.reserve(qsizetype(n));
  for (size_t i = 0; i < n; ++i) {
    const RankedGroup& g = ranks[i];
    GroupStat st;
    st.key = textOf(keys, g.key).value_or(QString());
    st.label = textOf(keys, g.label).value_or(QStringLiteral("?"));
    if (albums) st.subtitle = textOf(s.artists, g.subtitle);
    if (g.artwork.type != SQLITE_NULL) st.artworkUrl = s.arena.text(g.artwork);
    st.plays = g.plays;
    st.tracks = g.tracks;
    out << st;
  }
  return out;
}

std::shared_ptr<const Summary> cachedSummary(const Stamp& stamp) { return summaries().find(stamp); }

}  // namespace localdb::stats
