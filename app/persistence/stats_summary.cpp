#include "persistence/stats_summary.h"

#include "persistence/listening_stats_sql.h"
#include "persistence/play_totals.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>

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

// The first folder below the download folder of a local file, else 'local'.
QByteArrayView localCollection(QByteArrayView path) {
  static const QByteArrayView kOnline("/online/"), kLocal("local");
  const qsizetype at = path.indexOf(kOnline);
  if (at < 0) return kLocal;
  const QByteArrayView rest = path.sliced(at + kOnline.size());
  const qsizetype slash = rest.indexOf('/');
  if (rest.isEmpty() || slash < 0) return kLocal;
  return rest.first(slash);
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
      keepMax(lastAt, Value::read(p.st, p.atCol));
    }
  }
};

// Album names that map to exactly one catalogue album id: name id -> album id id, or -2
// when two ids share the name.
using AlbumIds = std::unordered_map<int, int>;
void noteAlbumName(AlbumIds& uuid, int name, int albumId, const Interner& values) {
  if (name < 0 || albumId < 0 || values.emptyText(name) || values.emptyText(albumId)) return;
  const auto [it, added] = uuid.try_emplace(name, albumId);
  if (!added && it->second != albumId) it->second = -2;
}
int albumKeyOf(int albumId, int albumName, const AlbumIds& uuid) {
  if (albumId >= 0) return albumId;
  if (albumName >= 0)
    if (const auto it = uuid.find(albumName); it != uuid.end() && it->second >= 0)
      return it->second;
  return albumName;
}

// What a track or an account key contributes to the rows it is folded into.
struct Described {
  Slice k, artwork;
  int artist, albumId, albumName, format, collection;
  std::optional<qint64> durationMs;
};
struct LocalTrack : Described {
  Slice id;
};

// Engines as the plays name them; few, so a list beats a map.
class EngineTally {
public:
  struct Engine {
    Value name;
    qint64 n = 0;
    MsSum ms;
  };
  void add(sqlite3_stmt* h, int col, const Play& play, const std::optional<qint64>& fallback) {
    Engine& e = of(h, col);
    ++e.n;
    e.ms.addPlay(play, fallback);
  }
  // n plays (fewer when negative) of ms listened in all.
  void add(sqlite3_stmt* h, int col, qint64 n, qint64 ms) {
    Engine& e = of(h, col);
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
  Engine& of(sqlite3_stmt* h, int col) {
    const int type = sqlite3_column_type(h, col);
    const QByteArrayView b = type == SQLITE_NULL ? QByteArrayView() : colBytes(h, col);
    if (last_ && last_->name.type == type && QByteArrayView(last_->name.bytes) == b) return *last_;
    for (Engine& e : engines_)
      if (e.name.type == type && QByteArrayView(e.name.bytes) == b) return *(last_ = &e);
    engines_.push_back({Value::read(h, col), 0, {}});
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

// Builds one summary, a step per job; each step reads what the ones before it left.
class SummaryBuilder {
public:
  SummaryBuilder(sqlite3* db, const StatsWindow& w, bool merged)
      : db_(db), merged_(merged), window_(w), s_(std::make_shared<Summary>()), arena_(s_->arena) {
    std::tie(windowCond_, windowParams_) = statsWindow(w);
  }

  std::shared_ptr<const Summary> build() {
    readSpan();
    playedOnly_ = shortWindow();
    byTime_ = window_.from || window_.to;
    readTracks();
    if (merged_) readAccountKeys();
    if (playedOnly_) resolveAlbumNames();
    reserveRows();
    if (totalsServe())
      foldLocalTotals();
    else
      foldLocalPlays();
    if (merged_) foldAccountPlays();
    s_->hours = hours_.take();
    makeRows();
    numberTrackKeys();
    groupRows();
    listGroups();
    return s_;
  }

private:
  // Tracks, with the track key and the collection computed as the event list does, in
  // the order the plays come in (by track id) to walk both side by side. A short window
  // reads only the tracks it played: a few thousand of a large library.
  void readTracks() {
    if (!playedOnly_) {
      // Growing by doubling would copy a large library's tracks and text several times.
      const qint64 count =
          integer(queryValue(db_, QStringLiteral("SELECT COUNT(*) FROM tracks")));
      tracks_.reserve(size_t(count));
      arena_.reserve(size_t(count) * 128);
    }
    Statement st(db_, playedOnly_ ? sql::playedTracks(merged_, windowCond_) : sql::tracks());
    if (playedOnly_) st.bind(windowParams_);
    sqlite3_stmt* h = st.handle();
    QByteArray k;
    while (st.step()) {
      k.clear();
      if (nonEmptyCol(h, sql::tExtKey)) {
        k.append("ext:").append(colBytes(h, sql::tExtKey));
      } else if (sqlite3_column_type(h, sql::tOnlineId) != SQLITE_NULL &&
                 colBytes(h, sql::tOnlineId).contains('#')) {
        k.append("song:").append(colBytes(h, sql::tOnlineId));
      } else if (nonEmptyCol(h, sql::tOnlineId)) {
        k.append("song:")
            .append(colBytes(h, sql::tOnlineId))
            .append('#')
            .append(colBytes(h, sql::tSubsong));
      } else {
        k.append("file:")
            .append(colBytes(h, sql::tFilePath))
            .append('|')
            .append(colBytes(h, sql::tEntryPath))
            .append('|')
            .append(colBytes(h, sql::tSubsong));
      }
      LocalTrack t;
      t.id = arena_.column(h, sql::tId);
      t.k = arena_.put(SQLITE_TEXT, k);
      t.artwork = arena_.column(h, sql::tArtwork);
      t.artist = s_->artists.id(h, sql::tArtist);
      t.albumId = s_->albums.id(h, sql::tAlbumId);
      t.albumName = s_->albums.id(h, sql::tAlbumName);
      t.format = s_->formats.id(h, sql::tFormat);
      t.collection = s_->collections.text(localCollection(
          sqlite3_column_type(h, sql::tFilePath) == SQLITE_NULL ? QByteArrayView()
                                                                : colBytes(h, sql::tFilePath)));
      t.durationMs = optInt64(h, sql::tDurationMs);
      noteAlbumName(uuid_, t.albumName, t.albumId, s_->albums);
      tracks_.push_back(t);
    }
    // Kept in id order, so that the plays walk them and their tallies front to back. The
    // order is applied in place, cycle by cycle: a sorted copy would be tens of MB of fresh
    // pages, which cost more than the reading itself.
    std::vector<int> order = orderOf(tracks_.size(), [&](size_t i) { return tracks_[i].id; });
    for (size_t i = 0; i < order.size(); ++i) {
      if (order[i] < 0 || size_t(order[i]) == i) continue;
      LocalTrack first = tracks_[i];
      size_t at = i;
      while (size_t(order[at]) != i) {
        const size_t from = size_t(order[at]);
        tracks_[at] = tracks_[from];
        order[at] = -1;
        at = from;
      }
      tracks_[at] = first;
      order[at] = -1;
    }
  }

  // Indexes of n slices in BINARY order. Ids are mostly told apart by their first bytes,
  // so those are compared as one number before the whole values are.
  template <typename SliceOf>
  std::vector<int> orderOf(size_t n, SliceOf sliceOf) const {
    struct Entry {
      int rank;
      quint64 head;
      int index;
    };
    std::vector<Entry> entries(n);
    for (size_t i = 0; i < n; ++i) {
      const Slice sl = sliceOf(i);
      const QByteArrayView b = arena_.view(sl);
      quint64 head = 0;
      for (qsizetype j = 0; j < std::min<qsizetype>(8, b.size()); ++j)
        head |= quint64(quint8(b[j])) << (56 - 8 * j);
      entries[i] = {typeRank(sl.type), head, int(i)};
    }
    std::sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
      if (a.rank != b.rank) return a.rank < b.rank;
      if (a.head != b.head) return a.head < b.head;
      return arena_.compare(sliceOf(size_t(a.index)), sliceOf(size_t(b.index))) < 0;
    });
    std::vector<int> order(n);
    for (size_t i = 0; i < n; ++i) order[i] = entries[i].index;
    return order;
  }

  // The account's album names, then every account key that has plays, described once.
  void readAccountKeys() {
    Statement names(db_, sql::accountAlbumNames());
    while (names.step())
      noteAlbumName(uuid_, s_->albums.id(names.handle(), 0), s_->albums.id(names.handle(), 1),
                    s_->albums);
    Statement st(db_, sql::accountKeys());
    sqlite3_stmt* h = st.handle();
    std::string key;
    while (st.step()) {
      Described m;
      m.k = arena_.column(h, sql::aTrackKey);
      m.artwork = arena_.column(h, sql::aArtwork);
      m.artist = s_->artists.id(h, sql::aArtist);
      m.albumId = s_->albums.id(h, sql::aAlbumId);
      m.albumName = s_->albums.id(h, sql::aAlbumName);
      m.format = s_->formats.id(h, sql::aFormat);
      m.collection = s_->collections.id(h, sql::aCollection);
      m.durationMs = optInt64(h, sql::aDurationMs);
      key.clear();
      for (int c : {sql::aSongId, sql::aSubsong, sql::aExtKey}) appendKeyPart(key, h, c);
      metaIndex_.emplace(key, int(metas_.size()));
      metas_.push_back(m);
    }
  }

  // An album name takes the catalogue id that every track of that name shares, played or
  // not; when only the played tracks were read, the names that need one are looked up.
  void resolveAlbumNames() {
    std::vector<int> names;
    const auto need = [&](const Described& d) {
      if (d.albumId < 0 && d.albumName >= 0 && !s_->albums.emptyText(d.albumName))
        names.push_back(d.albumName);
    };
    for (const LocalTrack& t : tracks_) need(t);
    for (const Described& m : metas_) need(m);
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    Statement st(db_, sql::albumIdsOfName());
    for (int name : names) {
      st.reset();
      s_->albums.value(name).bind(st.handle(), 1);
      while (st.step()) noteAlbumName(uuid_, name, s_->albums.id(st.handle(), 0), s_->albums);
    }
  }

  // The local plays, once each. All time: in track id order, a merge with the sorted
  // tracks, each track's row made when its plays end. A window: by time, tallied per track.
  void foldLocalPlays() {
    const bool byTime = byTime_;
    if (byTime) localAgg_.resize(tracks_.size());
    Agg current;
    int currentIndex = -1;
    Statement st(db_, sql::localPlays(merged_, windowCond_, byTime));
    st.bind(windowParams_);
    sqlite3_stmt* h = st.handle();
    std::string last;
    int lastType = -1, index = -1;
    size_t cursor = 0;
    while (st.step()) {
      const int type = sqlite3_column_type(h, sql::lTrackId);
      const QByteArrayView id = type == SQLITE_NULL ? QByteArrayView() : colBytes(h, sql::lTrackId);
      if (type != lastType || id != QByteArrayView(last)) {
        lastType = type;
        last.assign(id.data(), size_t(id.size()));
        index = byTime ? trackIndex(type, id) : walkTo(cursor, type, id);
      }
      if (index < 0) continue;  // its track row is gone: the event list joins tracks
      if (!byTime && index != currentIndex) {
        if (currentIndex >= 0) addLocalRow(size_t(currentIndex), current);
        current = Agg();
        currentIndex = index;
      }
      const std::optional<qint64>& fallback = tracks_[size_t(index)].durationMs;
      const Play play(h, sql::lPlayedAt, sql::lPlayedMs);
      (byTime ? localAgg_[size_t(index)] : current).addPlay(play, fallback);
      engines_.add(h, sql::lBackend, play, fallback);
      hours_.add(play);
    }
    if (currentIndex >= 0) addLocalRow(size_t(currentIndex), current);
  }

  // The track of id in tracks_, walking on from cursor (ids come in order); -1 if none.
  int walkTo(size_t& cursor, int type, QByteArrayView id) const {
    while (cursor < tracks_.size() && arena_.compare(tracks_[cursor].id, type, id) < 0) ++cursor;
    return cursor < tracks_.size() && arena_.compare(tracks_[cursor].id, type, id) == 0
               ? int(cursor)
               : -1;
  }
  // A window holding a small share of the plays' time span reads only the tracks it played;
  // for a wider one, the set of those tracks costs more than reading them all. Either
  // reads its plays by time and looks each up: in track order they were sorted first.
  bool shortWindow() const {
    if (!window_.from || !span_) return false;
    const auto [first, end] = *span_;
    const qint64 from = std::max(first, window_.from->toSecsSinceEpoch());
    const qint64 to = window_.to ? std::min(end, window_.to->toSecsSinceEpoch()) : end;
    return double(std::max<qint64>(0, to - from)) < 0.1 * double(end - first);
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
    span_ = {lo.toLongLong(), hi.toLongLong() + 1};
    qint64 from = span_->first, end = span_->second;
    if (window_.from) from = std::max(from, window_.from->toSecsSinceEpoch());
    if (window_.to) end = std::min(end, window_.to->toSecsSinceEpoch());
    if (from >= 0 && end > from) hours_.expect(from / 3600, (end - 1) / 3600 + 1);
  }

  // The track of an id in any order: text ids by hash, other types by halving.
  int trackIndex(int type, QByteArrayView id) {
    if (type != SQLITE_TEXT) {
      size_t at = size_t(std::partition_point(tracks_.begin(), tracks_.end(),
                                              [&](const LocalTrack& t) {
                                                return arena_.compare(t.id, type, id) < 0;
                                              }) -
                         tracks_.begin());
      return walkTo(at, type, id);
    }
    if (byId_.empty()) {
      byId_.reserve(tracks_.size());
      for (size_t i = 0; i < tracks_.size(); ++i)
        if (tracks_[i].id.type == SQLITE_TEXT) {
          const QByteArrayView b = arena_.view(tracks_[i].id);
          byId_.emplace(std::string_view(b.data(), size_t(b.size())), int(i));
        }
    }
    const auto it = byId_.find(std::string_view(id.data(), size_t(id.size())));
    return it == byId_.end() ? -1 : it->second;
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
    std::vector<QByteArray> gone;
    {
      Statement st(db_, sql::trackTotals());
      sqlite3_stmt* h = st.handle();
      size_t cursor = 0;
      while (st.step()) {
        const int index = walkTo(cursor, SQLITE_TEXT, colBytes(h, 0));
        if (index < 0) {
          gone.push_back(colBytes(h, 0).toByteArray());
          continue;
        }
        Agg a;
        a.n = sqlite3_column_int64(h, 1);
        a.ms.addInt(sqlite3_column_int64(h, 2));
        const qint64 unknown = sqlite3_column_int64(h, 3);
        if (const auto& fallback = tracks_[size_t(index)].durationMs; fallback && unknown)
          a.ms.addInt(unknown * *fallback);
        a.lastAt = Value::read(h, 4);
        addLocalRow(size_t(index), a);
      }
    }
    {
      Statement st(db_, sql::engineTotals());
      while (st.step())
        engines_.add(st.handle(), 0, sqlite3_column_int64(st.handle(), 1),
                     sqlite3_column_int64(st.handle(), 2));
    }
    {
      Statement st(db_, sql::playsOfUnknownLength());
      sqlite3_stmt* h = st.handle();
      size_t cursor = 0;
      while (st.step()) {
        const int index = walkTo(cursor, SQLITE_TEXT, colBytes(h, 0));
        if (index < 0) continue;
        if (const auto& fallback = tracks_[size_t(index)].durationMs)
          engines_.add(h, 1, 0, *fallback);
      }
    }
    {
      Statement st(db_, sql::hourTotals());
      while (st.step())
        hours_.count(sqlite3_column_int64(st.handle(), 0), sqlite3_column_int64(st.handle(), 1));
    }
    if (gone.empty()) return;
    Statement st(db_, sql::totalledPlaysOf());
    sqlite3_stmt* h = st.handle();
    for (const QByteArray& id : gone) {
      st.reset();
      sqlite3_bind_text(h, 1, id.constData(), int(id.size()), SQLITE_TRANSIENT);
      while (st.step()) {
        const qint64 ms = sqlite3_column_int64(h, 2);  // NULL reads 0
        engines_.add(h, 0, -1, -ms);
        hours_.count(sqlite3_column_int64(h, 1) / 3600, -1);
      }
    }
  }

  // The account's plays, in key order.
  void foldAccountPlays() {
    accountAgg_.resize(metas_.size());
    Statement st(db_, sql::accountPlays(windowCond_));
    st.bind(windowParams_);
    sqlite3_stmt* h = st.handle();
    std::string key, last;
    int index = -1;
    while (st.step()) {
      key.clear();
      for (int c : {sql::pSongId, sql::pSubsong, sql::pExtKey}) appendKeyPart(key, h, c);
      if (key != last) {
        const auto it = metaIndex_.find(key);
        index = it == metaIndex_.end() ? -1 : it->second;
        last = key;
      }
      if (index < 0) continue;  // written after the keys were read: not in this snapshot
      const std::optional<qint64>& fallback = metas_[size_t(index)].durationMs;
      Agg& a = accountAgg_[size_t(index)];
      if (a.n == 0) {
        a.ref = int(s_->accountKeys.size());
        s_->accountKeys.push_back({Value::read(h, sql::pSongId), Value::read(h, sql::pSubsong),
                                   Value::read(h, sql::pExtKey)});
      }
      const Play play(h, sql::pPlayedAt, sql::pPlayedMs);
      a.addPlay(play, fallback);
      engines_.add(h, sql::pBackend, play, fallback);
      hours_.add(play);
    }
  }

  // The folded rows: a row per track and per account key that has plays, the tracks' in
  // id order (made while folding, unless the plays came by time).
  void reserveRows() {
    const size_t expected = tracks_.size() + metas_.size();
    s_->rows.reserve(expected);
    s_->trackIds.reserve(tracks_.size());
    rowKeys_.reserve(expected);
    rowArtworks_.reserve(expected);
  }
  void addRow(const Described& d, const Agg& a, int ref, bool local) {
    s_->rows.push_back({-1, d.artist, albumKeyOf(d.albumId, d.albumName, uuid_), d.albumName,
                        d.format, d.collection, a.n, a.ms, a.lastAt, ref, local});
    rowKeys_.push_back(d.k);
    rowArtworks_.push_back(d.artwork);
  }
  void addLocalRow(size_t track, const Agg& a) {
    if (a.n == 0) return;
    addRow(tracks_[track], a, int(s_->trackIds.size()), true);
    s_->trackIds.push_back(tracks_[track].id);
  }
  void makeRows() {
    for (size_t i = 0; i < localAgg_.size(); ++i) addLocalRow(i, localAgg_[i]);
    for (size_t i = 0; i < metas_.size(); ++i)
      if (accountAgg_[i].n > 0) addRow(metas_[i], accountAgg_[i], accountAgg_[i].ref, false);
  }

  // The rows' track keys, numbered densely; keys equal as BINARY sees them share a number.
  void numberTrackKeys() {
    std::unordered_map<std::string_view, int> numbers[4];  // by type rank; keys are text
    for (size_t i = 0; i < s_->rows.size(); ++i) {
      const Slice key = rowKeys_[i];
      const QByteArrayView b = arena_.view(key);
      auto& of = numbers[typeRank(key.type)];
      if (of.empty()) of.reserve(s_->rows.size() - i);
      const auto [it, added] = of.try_emplace(
          std::string_view(b.data(), size_t(b.size())), int(s_->keyTexts.size()));
      if (added) s_->keyTexts.push_back(key);
      s_->rows[i].k = it->second;
    }
  }

  // MAX(artwork): the row whose artwork is largest.
  int maxArtwork(int current, int row) const {
    if (rowArtworks_[size_t(row)].type == SQLITE_NULL) return current;
    if (current < 0 || arena_.compare(rowArtworks_[size_t(row)], rowArtworks_[size_t(current)]) > 0)
      return row;
    return current;
  }

  // The overview, and the rows grouped by album, artist, format and collection.
  void groupRows() {
    albums_.resize(size_t(s_->albums.size()));
    artists_.resize(size_t(s_->artists.size()));
    formats_.resize(size_t(s_->formats.size()));
    collections_.resize(size_t(s_->collections.size()));
    // (group, track key) pairs, sorted to count the distinct keys of each group.
    std::vector<quint64> albumKeys, artistKeys;
    albumKeys.reserve(s_->rows.size());
    artistKeys.reserve(s_->rows.size());
    std::vector<bool> seenArtist(size_t(s_->artists.size())), seenAlbum(size_t(s_->albums.size()));
    StatsOverview& o = s_->overview;
    o.tracks = qint64(s_->keyTexts.size());
    MsSum listened;
    const auto pair = [](int group, int k) { return (quint64(quint32(group)) << 32) | quint32(k); };
    for (int ri = 0; ri < int(s_->rows.size()); ++ri) {
      const FoldRow& r = s_->rows[size_t(ri)];
      o.plays += r.n;
      listened.add(r.ms);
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
        albumKeys.push_back(pair(r.albumKey, r.k));
      }
      if (hasArtist) {
        Group& g = artists_[size_t(r.artist)];
        g.used = true;
        g.label = r.artist;
        g.n += r.n;
        keepMax(g.lastAt, r.lastAt);
        g.artworkRow = maxArtwork(g.artworkRow, ri);
        artistKeys.push_back(pair(r.artist, r.k));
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
    for (auto [keys, groups] :
         {std::pair{&albumKeys, &albums_}, std::pair{&artistKeys, &artists_}}) {
      std::sort(keys->begin(), keys->end());
      for (size_t i = 0; i < keys->size(); ++i)
        if (i == 0 || (*keys)[i] != (*keys)[i - 1]) ++(*groups)[size_t((*keys)[i] >> 32)].tracks;
    }
  }

  static std::optional<QString> textOf(const Interner& in, int id) {
    return id < 0 ? std::optional<QString>() : optText(in.value(id).toVariant());
  }
  static std::vector<int> usedGroups(const std::vector<Group>& groups) {
    std::vector<int> order;
    for (int i = 0; i < int(groups.size()); ++i)
      if (groups[size_t(i)].used) order.push_back(i);
    return order;
  }

  // Albums and artists: most played first, then the latest played, then by key.
  QList<GroupStat> groupList(const std::vector<Group>& groups, const Interner& keys,
                             bool withSubtitle) const {
    std::vector<int> order = usedGroups(groups);
    std::sort(order.begin(), order.end(), [&](int a, int b) {
      const Group &x = groups[size_t(a)], &y = groups[size_t(b)];
      if (x.n != y.n) return x.n > y.n;
      if (const int c = compare(x.lastAt, y.lastAt)) return c > 0;
      return compare(keys.value(a), keys.value(b)) < 0;
    });
    QList<GroupStat> out;
    out.reserve(qsizetype(order.size()));
    for (int i : order) {
      const Group& g = groups[size_t(i)];
      GroupStat st;
      st.key = textOf(keys, i).value_or(QString());
      st.label =
          textOf(withSubtitle ? s_->albums : s_->artists, g.label).value_or(QStringLiteral("?"));
      if (withSubtitle) st.subtitle = textOf(s_->artists, g.subtitle);
      if (g.artworkRow >= 0) st.artworkUrl = arena_.text(rowArtworks_[size_t(g.artworkRow)]);
      st.plays = g.n;
      st.tracks = g.tracks;
      out << st;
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
    s_->albumList = groupList(albums_, s_->albums, true);
    s_->artistList = groupList(artists_, s_->artists, false);
    s_->formatList = keyList(formats_, s_->formats);
    s_->collectionList = keyList(collections_, s_->collections);
    s_->engineList = engines_.list();
  }

  sqlite3* db_;
  bool merged_;
  StatsWindow window_;
  bool byTime_ = false;      // a window of time: its plays read by time, each looked up
  bool playedOnly_ = false;  // a short one: only the tracks it played are read
  std::optional<std::pair<qint64, qint64>> span_;  // of the local plays: [first, last + 1)
  QString windowCond_;
  Params windowParams_;
  std::shared_ptr<Summary> s_;
  Arena& arena_;  // the build's copies of text columns, kept by the summary
  AlbumIds uuid_;
  std::vector<LocalTrack> tracks_;
  std::unordered_map<std::string_view, int> byId_;  // text track id -> index of tracks_
  std::vector<Described> metas_;
  std::unordered_map<std::string, int> metaIndex_;  // account key -> index of metas_
  std::vector<Agg> localAgg_, accountAgg_;  // plays of each of tracks_ (by time), metas_
  EngineTally engines_;
  HourTally hours_;
  std::vector<Slice> rowKeys_, rowArtworks_;  // of each folded row
  std::vector<Group> albums_, artists_, formats_, collections_;
};

}  // namespace

std::shared_ptr<const Summary> summary(sqlite3* db, const StatsWindow& w, bool merged) {
  const Stamp stamp = Stamp::of(db, w, merged);
  if (auto hit = summaries().find(stamp)) return hit;
  // One snapshot for every read.
  if (!mayKeep(db)) return SummaryBuilder(db, w, merged).build();
  auto built = transaction(
      db, [&] { return SummaryBuilder(db, w, merged).build(); }, "BEGIN");
  summaries().put(stamp, built);
  return built;
}

std::shared_ptr<const Summary> cachedSummary(const Stamp& stamp) { return summaries().find(stamp); }

}  // namespace localdb::stats
