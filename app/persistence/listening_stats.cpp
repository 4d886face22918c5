#include "persistence/listening_stats.h"

#include <QDate>
#include <QHash>
#include <QMap>
#include <QMutex>
#include <QRandomGenerator>
#include <QSet>
#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>
#include <sqlite3.h>
#include <string>
#include <unordered_map>
#include <vector>

namespace localdb {

namespace {
// The event list as the statistics define it, one row per counted play.
const char* const kLocalHalf = R"(
SELECT e.played_at AS played_at,
  COALESCE(e.played_ms, CAST(t.duration_s * 1000 AS INTEGER), 0) AS ms,
  e.backend AS backend,
  CASE
    WHEN t.ext_key IS NOT NULL AND t.ext_key != '' THEN 'ext:' || t.ext_key
    WHEN instr(t.online_id, '#') > 0 THEN 'song:' || t.online_id
    WHEN t.online_id IS NOT NULL AND t.online_id != '' THEN 'song:' || t.online_id || '#' || t.subsong_idx
    ELSE 'file:' || t.file_path || '|' || t.entry_path || '|' || t.subsong_idx
  END AS k,
  t.id AS track_id, COALESCE(t.title, t.file_path) AS title, t.artist AS artist,
  COALESCE(t.album_id, lau.album_id, t.meta_album) AS album_key, t.meta_album AS album_name,
  t.artwork_url AS artwork, lower(COALESCE(NULLIF(t.format_ext, ''), '?')) AS format_ext,
  CASE WHEN instr(t.file_path, '/online/') > 0 THEN substr(t.file_path, instr(t.file_path, '/online/') + 8) ELSE ''
  END AS online_rest,
  NULL AS collection,
  CASE WHEN t.online_id IS NULL THEN '' WHEN instr(t.online_id, '#') > 0
    THEN substr(t.online_id, 1, instr(t.online_id, '#') - 1) ELSE t.online_id END AS song_id,
  t.subsong_idx AS subsong_idx
FROM play_events e JOIN tracks t ON t.id = e.track_id
LEFT JOIN album_uuid lau ON lau.name = t.meta_album
WHERE (e.played_ms IS NULL OR e.played_ms >= 10000))";

const char* const kAccountHalf = R"(
SELECT a.played_at, COALESCE(a.played_ms, CAST(m.duration_s * 1000 AS INTEGER), 0), a.backend,
  CASE WHEN a.ext_key != '' THEN 'ext:' || a.ext_key ELSE 'song:' || a.song_id || '#' || a.subsong_idx END,
  NULL,
  COALESCE(m.title, CASE WHEN a.ext_key != ''
    THEN (SELECT lt.title FROM tracks lt WHERE lt.ext_key = a.ext_key LIMIT 1)
    ELSE COALESCE((SELECT lt.title FROM tracks lt WHERE lt.online_id = a.song_id AND lt.subsong_idx = a.subsong_idx LIMIT 1),
                  (SELECT lt.title FROM tracks lt WHERE lt.online_id = a.song_id || '#' || a.subsong_idx LIMIT 1)) END),
  m.artist, COALESCE(m.album_id, aau.album_id, m.album), m.album,
  COALESCE(m.artwork_url, CASE WHEN a.ext_key != ''
    THEN (SELECT lt.artwork_url FROM tracks lt WHERE lt.ext_key = a.ext_key LIMIT 1)
    ELSE COALESCE((SELECT lt.artwork_url FROM tracks lt WHERE lt.online_id = a.song_id AND lt.subsong_idx = a.subsong_idx LIMIT 1),
                  (SELECT lt.artwork_url FROM tracks lt WHERE lt.online_id = a.song_id || '#' || a.subsong_idx LIMIT 1)) END),
  lower(COALESCE(NULLIF(m.format_ext, ''), '?')), '', m.collection, a.song_id, a.subsong_idx
FROM account_play_events a
LEFT JOIN account_track_meta m ON m.song_id = a.song_id AND m.subsong_idx = a.subsong_idx AND m.ext_key = a.ext_key
LEFT JOIN album_uuid aau ON aau.name = m.album)";

// Local plays count only before the account's first play once the account's history is
// merged: from then on the account holds them too.
const char* const kLocalCutoff =
    " AND (NOT EXISTS (SELECT 1 FROM account_play_events) OR e.played_at < (SELECT MIN(played_at) "
    "FROM "
    "account_play_events))";

const char* const kCountedLocal = "(e.played_ms IS NULL OR e.played_ms >= 10000)";

// Title and artwork of an account event fall back to a local row of the same song, read
// with LIMIT 1 so that several local copies never multiply the play.
QString accountFallback(const char* column) {
  return QStringLiteral(
             "CASE WHEN g.ext_key != '' THEN (SELECT lt.%1 FROM tracks lt WHERE lt.ext_key = "
             "g.ext_key LIMIT 1) "
             "ELSE COALESCE((SELECT lt.%1 FROM tracks lt WHERE lt.online_id = g.song_id AND "
             "lt.subsong_idx = "
             "g.subsong_idx LIMIT 1), (SELECT lt.%1 FROM tracks lt WHERE lt.online_id = g.song_id "
             "|| '#' || "
             "g.subsong_idx LIMIT 1)) END")
      .arg(QLatin1String(column));
}

QString albumUuidCte(bool merged) {
  QString uuid =
      "album_uuid AS MATERIALIZED (SELECT name, MIN(album_id) AS album_id FROM (SELECT meta_album "
      "AS name, album_id FROM tracks "
      "WHERE album_id IS NOT NULL AND album_id != '' AND meta_album IS NOT NULL AND meta_album != "
      "''";
  if (merged)
    uuid +=
        " UNION SELECT album AS name, album_id FROM account_track_meta WHERE album_id IS NOT NULL "
        "AND album_id != "
        "'' AND album IS NOT NULL AND album != ''";
  uuid += ") GROUP BY name HAVING COUNT(DISTINCT album_id) = 1)";
  return uuid;
}

}  // namespace

namespace {

qint64 secs(const QDateTime& d) { return d.toSecsSinceEpoch(); }

// Text or blob bytes of a column of the current row.
QByteArrayView colBytes(sqlite3_stmt* st, int col) {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, col));
  return QByteArrayView(p, sqlite3_column_bytes(st, col));
}

// A value as SQLite stores it, ordered the way MAX and ORDER BY order it (BINARY
// collation): NULL, then numbers, then text by bytes, then blobs.
struct Value {
  int type = SQLITE_NULL;
  qint64 i = 0;
  double r = 0;
  QByteArray bytes;  // text (UTF-8) or blob

  static Value read(sqlite3_stmt* st, int col) {
    Value v;
    v.type = sqlite3_column_type(st, col);
    switch (v.type) {
      case SQLITE_INTEGER:
        v.i = sqlite3_column_int64(st, col);
        break;
      case SQLITE_FLOAT:
        v.r = sqlite3_column_double(st, col);
        break;
      case SQLITE_TEXT:
        v.bytes = QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(st, col)),
                             sqlite3_column_bytes(st, col));
        break;
      case SQLITE_BLOB:
        v.bytes = QByteArray(static_cast<const char*>(sqlite3_column_blob(st, col)),
                             sqlite3_column_bytes(st, col));
        break;
      default:
        break;
    }
    return v;
  }
  bool isNull() const { return type == SQLITE_NULL; }
  // "x IS NOT NULL AND x != ''": a blob never equals text, even an empty one.
  bool nonEmpty() const { return type != SQLITE_NULL && !(type == SQLITE_TEXT && bytes.isEmpty()); }
  // As Statement::column reads it.
  QVariant toVariant() const {
    switch (type) {
      case SQLITE_INTEGER:
        return QVariant(i);
      case SQLITE_FLOAT:
        return QVariant(r);
      case SQLITE_TEXT:
        return QVariant(QString::fromUtf8(bytes));
      case SQLITE_BLOB:
        return QVariant(bytes);
      default:
        return QVariant();
    }
  }
  void bind(sqlite3_stmt* st, int index) const {
    switch (type) {
      case SQLITE_INTEGER:
        sqlite3_bind_int64(st, index, i);
        break;
      case SQLITE_FLOAT:
        sqlite3_bind_double(st, index, r);
        break;
      case SQLITE_TEXT:
        sqlite3_bind_text(st, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
        break;
      case SQLITE_BLOB:
        sqlite3_bind_blob(st, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
        break;
      default:
        sqlite3_bind_null(st, index);
    }
  }
};

int typeRank(int type) {
  switch (type) {
    case SQLITE_NULL:
      return 0;
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
      return 1;
    case SQLITE_TEXT:
      return 2;
    default:
      return 3;
  }
}

int compare(const Value& a, const Value& b) {
  const int ra = typeRank(a.type), rb = typeRank(b.type);
  if (ra != rb) return ra < rb ? -1 : 1;
  if (ra == 0) return 0;
  if (ra == 1) {
    if (a.type == SQLITE_INTEGER && b.type == SQLITE_INTEGER)
      return a.i < b.i ? -1 : a.i > b.i ? 1 : 0;
    // long double holds every 64-bit integer exactly.
    const long double x = a.type == SQLITE_INTEGER ? (long double)a.i : (long double)a.r;
    const long double y = b.type == SQLITE_INTEGER ? (long double)b.i : (long double)b.r;
    return x < y ? -1 : x > y ? 1 : 0;
  }
  const int c = std::memcmp(a.bytes.constData(), b.bytes.constData(),
                            size_t(std::min(a.bytes.size(), b.bytes.size())));
  if (c != 0) return c < 0 ? -1 : 1;
  return a.bytes.size() < b.bytes.size() ? -1 : a.bytes.size() > b.bytes.size() ? 1 : 0;
}

// MAX(x) as an aggregate: NULLs never win.
void keepMax(Value& acc, const Value& v) {
  if (!v.isNull() && (acc.isNull() || compare(v, acc) > 0)) acc = v;
}

// The instant and length of one play, each column read once.
struct Play {
  Play(sqlite3_stmt* st, int atCol, int msCol) : st(st), atCol(atCol), msCol(msCol) {
    atType = sqlite3_column_type(st, atCol);
    if (atType == SQLITE_INTEGER) at = sqlite3_column_int64(st, atCol);
    msType = sqlite3_column_type(st, msCol);
    if (msType == SQLITE_INTEGER) ms = sqlite3_column_int64(st, msCol);
  }
  sqlite3_stmt* st;
  int atCol, msCol, atType, msType;
  qint64 at = 0, ms = 0;
};

// SUM of the listened time as SQLite's SUM gives it once read as a number: integer
// while every term is one, else the running real sum.
struct MsSum {
  qint64 i = 0;
  double r = 0;
  bool approx = false;
  void addInt(qint64 v) {
    i += v;
    r += double(v);
  }
  void add(const MsSum& o) {
    i += o.i;
    r += o.r;
    approx = approx || o.approx;
  }
  // A play's own length, or the track's when it has none.
  void addPlay(const Play& p, const std::optional<qint64>& fallback);
  qint64 value() const { return approx ? qint64(r) : qint64(double(i)); }
};

void MsSum::addPlay(const Play& p, const std::optional<qint64>& fallback) {
  switch (p.msType) {
    case SQLITE_INTEGER:
      addInt(p.ms);
      break;
    case SQLITE_NULL:
      if (fallback) addInt(*fallback);
      break;
    default:  // a real, or text SUM reads as a number
      r += sqlite3_column_double(p.st, p.msCol);
      approx = true;
  }
}

// Text and blob values as (type, bytes) keys: equal exactly when SQLite's BINARY
// comparison says so. -1 stands for NULL.
class Interner {
public:
  int id(const Value& v) {
    if (v.isNull()) return -1;
    keyOf(v, key_);
    const auto [it, added] = ids_.try_emplace(key_, int(values_.size()));
    if (added) values_.push_back(v);
    return it->second;
  }
  // The same for a column of the current row, without a copy when it is known.
  int id(sqlite3_stmt* st, int col) {
    const int type = sqlite3_column_type(st, col);
    if (type == SQLITE_NULL) return -1;
    if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) return id(Value::read(st, col));
    return id(type, colBytes(st, col));
  }
  // Text or blob bytes; neighbouring rows often repeat a value, so the last one is kept.
  int id(int type, QByteArrayView bytes) {
    if (lastId_ >= 0 && type == lastType_ && bytes == QByteArrayView(last_)) return lastId_;
    key_.assign(1, char(type));
    key_.append(bytes.data(), size_t(bytes.size()));
    const auto [it, added] = ids_.try_emplace(key_, int(values_.size()));
    if (added) {
      Value v;
      v.type = type;
      v.bytes = bytes.toByteArray();
      values_.push_back(v);
    }
    lastType_ = type;
    last_ = values_[size_t(it->second)].bytes;
    lastId_ = it->second;
    return lastId_;
  }
  int text(QByteArrayView utf8) { return id(SQLITE_TEXT, utf8); }
  std::optional<int> find(const Value& v) const {
    std::string key;
    keyOf(v, key);
    const auto it = ids_.find(key);
    return it == ids_.end() ? std::nullopt : std::optional<int>(it->second);
  }
  const Value& value(int id) const { return values_[size_t(id)]; }
  qsizetype size() const { return qsizetype(values_.size()); }
  bool emptyText(int id) const {
    return id >= 0 && values_[size_t(id)].type == SQLITE_TEXT &&
           values_[size_t(id)].bytes.isEmpty();
  }
  // Keeps the larger of two ids by value (-1, NULL, never wins).
  int maxOf(int a, int b) const {
    if (a < 0) return b;
    if (b < 0) return a;
    return compare(value(b), value(a)) > 0 ? b : a;
  }

private:
  static void keyOf(const Value& v, std::string& key) {
    key.assign(1, char(v.type));
    if (v.type == SQLITE_INTEGER)
      key.append(reinterpret_cast<const char*>(&v.i), sizeof v.i);
    else if (v.type == SQLITE_FLOAT)
      key.append(reinterpret_cast<const char*>(&v.r), sizeof v.r);
    else
      key.append(v.bytes.constData(), size_t(v.bytes.size()));
  }

  std::string key_;
  QByteArray last_;
  int lastType_ = SQLITE_NULL, lastId_ = -1;
  std::unordered_map<std::string, int> ids_;
  std::vector<Value> values_;
};

// Plays per UTC hour, for the timeline and the list of months.
struct HourCounts {
  QHash<qint64, qint64> hours;  // whole UTC hours since the epoch
  QList<QVariant> odd;          // instants that are not whole non-negative seconds
};

// Counts hours while the plays stream by: a flat array over the years the C library's
// local time covers (a few MB), a map for the rest.
class HourTally {
public:
  void add(const Play& p) {
    if (p.atType == SQLITE_INTEGER && p.at >= 0) {
      const qint64 h = p.at / 3600;
      if (h >= kFirst && h < kEnd) {
        if (dense_.empty()) dense_.resize(size_t(kEnd - kFirst));
        ++dense_[size_t(h - kFirst)];
      } else {
        ++counts_.hours[h];
      }
      return;
    }
    counts_.odd << Value::read(p.st, p.atCol).toVariant();
  }
  HourCounts take() {
    for (size_t i = 0; i < dense_.size(); ++i)
      if (dense_[i]) counts_.hours[kFirst + qint64(i)] += dense_[i];
    dense_.clear();
    return std::move(counts_);
  }

private:
  static constexpr qint64 kFirst = 31536000 / 3600, kEnd = 2145916800 / 3600;  // 1971 .. 2038 UTC
  std::vector<quint32> dense_;
  HourCounts counts_;
};

// The folded event list: one row per local track and per account key that has plays in
// the window, with the descriptive columns a page groups by, as interned values.
struct FoldRow {
  int k = -1, artist = -1, albumKey = -1, albumName = -1, format = -1, collection = -1;
  qint64 n = 0;
  MsSum ms;
  Value lastAt;
  int ref = -1;  // local: index into trackIds; account: index into accountKeys
  bool local = true;
};

struct AccountKey {
  Value songId, subsongIdx, extKey;
};

// Everything a statistics page reads, for one window: built in one pass over the plays
// and kept while the database is unchanged.
struct Summary {
  // One interner per value space; album ids and names share one, since an album key is
  // either.
  Interner artists, albums, formats, collections;
  std::vector<Value> keyTexts;  // track keys, by the dense ids of FoldRow::k
  std::vector<FoldRow> rows;
  std::vector<Value> trackIds;
  std::vector<AccountKey> accountKeys;
  StatsOverview overview;
  QList<GroupStat> albumList, artistList;
  QList<KeyStat> engineList, formatList, collectionList;
  HourCounts hours;
};

// Which connection a cached figure belongs to: a token in the connection's own TEMP
// schema, so a later connection that reuses a closed one's address never matches.
qint64 connectionToken(sqlite3* db) {
  if (integer(queryValue(db,
                         "SELECT COUNT(*) FROM sqlite_temp_master WHERE type = 'table' AND name = "
                         "'stats_connection'")) == 0)
    exec(db, "CREATE TEMP TABLE stats_connection AS SELECT ? AS token",
         {qint64(QRandomGenerator::global()->generate64() >> 1)});
  return integer(queryValue(db, "SELECT token FROM temp.stats_connection"));
}

// The state a cached figure was read from: a commit of any connection (data_version), a
// change made on this one (total changes), another window or another merge. Figures
// read inside an open transaction are never kept: a rollback would not show in the stamp.
struct Stamp {
  sqlite3* db = nullptr;
  qint64 token = 0, dataVersion = 0, changes = 0;
  std::optional<qint64> from, to;
  bool merged = false;
  bool operator==(const Stamp&) const = default;

  static Stamp of(sqlite3* db, const StatsWindow& w, bool merged) {
    Stamp s;
    s.db = db;
    s.token = connectionToken(db);
    s.dataVersion = integer(queryValue(db, "PRAGMA data_version"));
    s.changes = qint64(sqlite3_total_changes64(db));
    if (w.from) s.from = secs(*w.from);
    if (w.to) s.to = secs(*w.to);
    s.merged = merged;
    return s;
  }
};

template <typename T>
class StampedCache {
public:
  explicit StampedCache(int capacity) : capacity_(capacity) {}
  std::shared_ptr<const T> find(const Stamp& s) {
    const QMutexLocker lock(&mutex_);
    for (const auto& [stamp, value] : entries_)
      if (stamp == s) return value;
    return nullptr;
  }
  void put(const Stamp& s, std::shared_ptr<const T> value) {
    const QMutexLocker lock(&mutex_);
    entries_.prepend({s, std::move(value)});
    while (entries_.size() > capacity_) entries_.removeLast();
  }

private:
  QMutex mutex_;
  QList<QPair<Stamp, std::shared_ptr<const T>>> entries_;
  int capacity_;
};

// One window: a summary holds a row per played track (tens of MB at 100k tracks), and a
// page reads one window; its list of months takes the hours alone (below).
StampedCache<Summary>& summaries() {
  static StampedCache<Summary> cache(1);
  return cache;
}
StampedCache<HourCounts>& hourCaches() {
  static StampedCache<HourCounts> cache(4);
  return cache;
}

// "x != ''" for a column read raw: true for any blob, false for NULL.
bool nonEmptyCol(sqlite3_stmt* st, int col) {
  const int type = sqlite3_column_type(st, col);
  return type != SQLITE_NULL && !(type == SQLITE_TEXT && sqlite3_column_bytes(st, col) == 0);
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

// Key of a row of the same identity as a join or GROUP BY on those columns sees it.
void appendKeyPart(std::string& key, sqlite3_stmt* st, int col) {
  const int type = sqlite3_column_type(st, col);
  key.push_back(char(type));
  if (type == SQLITE_INTEGER) {
    const qint64 v = sqlite3_column_int64(st, col);
    key.append(reinterpret_cast<const char*>(&v), sizeof v);
  } else if (type == SQLITE_FLOAT) {
    const double v = sqlite3_column_double(st, col);
    key.append(reinterpret_cast<const char*>(&v), sizeof v);
  } else if (type != SQLITE_NULL) {
    const QByteArrayView b = colBytes(st, col);
    const qint64 n = b.size();
    key.append(reinterpret_cast<const char*>(&n), sizeof n);
    key.append(b.data(), size_t(n));
  }
}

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

std::optional<qint64> optInt64(sqlite3_stmt* st, int col) {
  if (sqlite3_column_type(st, col) == SQLITE_NULL) return std::nullopt;
  return sqlite3_column_int64(st, col);  // CAST(... AS INTEGER) gives an integer or NULL
}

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

// Bytes of the build's own copies of text columns, one buffer for all.
struct Slice {
  quint32 off = 0, len = 0;
  int type = SQLITE_NULL;
};
class Arena {
public:
  Slice put(int type, QByteArrayView b) {
    Slice s{quint32(bytes_.size()), quint32(b.size()), type};
    bytes_.append(b.data(), size_t(b.size()));
    return s;
  }
  Slice column(sqlite3_stmt* st, int col) {
    const int type = sqlite3_column_type(st, col);
    return type == SQLITE_NULL ? Slice{} : put(type, colBytes(st, col));
  }
  QByteArrayView view(const Slice& s) const {
    return QByteArrayView(bytes_.data() + s.off, qsizetype(s.len));
  }
  // SQLite's BINARY order of two text or blob values; NULL first.
  int compare(const Slice& a, const Slice& b) const {
    const int ra = typeRank(a.type), rb = typeRank(b.type);
    if (ra != rb) return ra < rb ? -1 : 1;
    return compareBytes(view(a), view(b));
  }
  int compare(const Slice& a, int type, QByteArrayView b) const {
    const int ra = typeRank(a.type), rb = typeRank(type);
    if (ra != rb) return ra < rb ? -1 : 1;
    return compareBytes(view(a), b);
  }
  std::optional<QString> text(const Slice& s) const {
    if (s.type == SQLITE_NULL) return std::nullopt;
    return optText(s.type == SQLITE_TEXT ? QVariant(QString::fromUtf8(view(s)))
                                         : QVariant(view(s).toByteArray()));
  }
  Value value(const Slice& s) const {
    Value v;
    v.type = s.type;
    if (s.type != SQLITE_NULL) v.bytes = view(s).toByteArray();
    return v;
  }

private:
  static int compareBytes(QByteArrayView x, QByteArrayView y) {
    const int c = std::memcmp(x.data(), y.data(), size_t(std::min(x.size(), y.size())));
    if (c != 0) return c < 0 ? -1 : 1;
    return x.size() < y.size() ? -1 : x.size() > y.size() ? 1 : 0;
  }
  std::string bytes_;
};

struct LocalTrack {
  Slice id, k, artwork;
  int artist, albumId, albumName, format, collection;
  std::optional<qint64> durationMs;
};
struct AccountMeta {
  Slice k, artwork;
  int artist, albumId, albumName, format, collection;
  std::optional<qint64> durationMs;
};

std::shared_ptr<const Summary> buildSummary(sqlite3* db, const StatsWindow& w, bool merged) {
  auto s = std::make_shared<Summary>();
  const auto [cond, windowParams] = statsWindow(w);
  Arena arena;

  // Tracks, with the track key and the collection computed as the event list does.
  std::vector<LocalTrack> tracks;
  AlbumIds uuid;
  {
    Statement st(db,
                 "SELECT t.id, t.ext_key, t.online_id, t.file_path, t.entry_path, t.subsong_idx, "
                 "t.artist, t.album_id, "
                 "t.meta_album, t.artwork_url, lower(COALESCE(NULLIF(t.format_ext, ''), '?')), "
                 "CAST(t.duration_s * 1000 AS INTEGER) FROM tracks t");
    sqlite3_stmt* h = st.handle();
    QByteArray k;
    while (st.step()) {
      k.clear();
      if (nonEmptyCol(h, 1)) {
        k.append("ext:").append(colBytes(h, 1));
      } else if (sqlite3_column_type(h, 2) != SQLITE_NULL && colBytes(h, 2).contains('#')) {
        k.append("song:").append(colBytes(h, 2));
      } else if (nonEmptyCol(h, 2)) {
        k.append("song:").append(colBytes(h, 2)).append('#').append(colBytes(h, 5));
      } else {
        k.append("file:")
            .append(colBytes(h, 3))
            .append('|')
            .append(colBytes(h, 4))
            .append('|')
            .append(colBytes(h, 5));
      }
      LocalTrack t;
      t.id = arena.column(h, 0);
      t.k = arena.put(SQLITE_TEXT, k);
      t.artwork = arena.column(h, 9);
      t.artist = s->artists.id(h, 6);
      t.albumId = s->albums.id(h, 7);
      t.albumName = s->albums.id(h, 8);
      t.format = s->formats.id(h, 10);
      t.collection = s->collections.text(localCollection(
          sqlite3_column_type(h, 3) == SQLITE_NULL ? QByteArrayView() : colBytes(h, 3)));
      t.durationMs = optInt64(h, 11);
      noteAlbumName(uuid, t.albumName, t.albumId, s->albums);
      tracks.push_back(t);
    }
  }
  // In the order the plays come in (by track id), to walk both side by side.
  std::vector<int> byId(tracks.size());
  for (size_t i = 0; i < byId.size(); ++i) byId[i] = int(i);
  std::sort(byId.begin(), byId.end(), [&](int a, int b) {
    return arena.compare(tracks[size_t(a)].id, tracks[size_t(b)].id) < 0;
  });

  std::vector<AccountMeta> metas;
  std::unordered_map<std::string, int> metaIndex;
  if (merged) {
    Statement names(db,
                    "SELECT album, album_id FROM account_track_meta WHERE album_id IS NOT NULL AND "
                    "album_id != '' AND "
                    "album IS NOT NULL AND album != ''");
    while (names.step())
      noteAlbumName(uuid, s->albums.id(names.handle(), 0), s->albums.id(names.handle(), 1),
                    s->albums);
    // Every account key that has plays, described once.
    Statement st(
        db,
        "SELECT g.song_id, g.subsong_idx, g.ext_key, CASE WHEN g.ext_key != '' THEN 'ext:' || "
        "g.ext_key "
        "ELSE 'song:' || g.song_id || '#' || g.subsong_idx END, m.artist, m.album_id, m.album, "
        "COALESCE(m.artwork_url, " +
            accountFallback("artwork_url") +
            "), lower(COALESCE(NULLIF(m.format_ext, ''), '?')), CASE WHEN m.collection IS NOT NULL "
            "AND "
            "m.collection != '' THEN m.collection ELSE 'local' END, CAST(m.duration_s * 1000 AS "
            "INTEGER) "
            "FROM (SELECT DISTINCT song_id, subsong_idx, ext_key FROM account_play_events) g LEFT "
            "JOIN "
            "account_track_meta m ON m.song_id = g.song_id AND m.subsong_idx = g.subsong_idx AND "
            "m.ext_key "
            "= g.ext_key");
    sqlite3_stmt* h = st.handle();
    std::string key;
    while (st.step()) {
      AccountMeta m;
      m.k = arena.column(h, 3);
      m.artwork = arena.column(h, 7);
      m.artist = s->artists.id(h, 4);
      m.albumId = s->albums.id(h, 5);
      m.albumName = s->albums.id(h, 6);
      m.format = s->formats.id(h, 8);
      m.collection = s->collections.id(h, 9);
      m.durationMs = optInt64(h, 10);
      key.clear();
      for (int c = 0; c < 3; ++c) appendKeyPart(key, h, c);
      metaIndex.emplace(key, int(metas.size()));
      metas.push_back(m);
    }
  }

  // Engines as the plays name them; few, so a list beats a map.
  struct Engine {
    Value name;
    qint64 n = 0;
    MsSum ms;
  };
  std::vector<Engine> engines;
  Engine* lastEngine = nullptr;
  const auto engineOf = [&](sqlite3_stmt* h, int col) -> Engine& {
    const int type = sqlite3_column_type(h, col);
    const QByteArrayView b = type == SQLITE_NULL ? QByteArrayView() : colBytes(h, col);
    if (lastEngine && lastEngine->name.type == type && QByteArrayView(lastEngine->name.bytes) == b)
      return *lastEngine;
    for (Engine& e : engines)
      if (e.name.type == type && QByteArrayView(e.name.bytes) == b) return *(lastEngine = &e);
    engines.push_back({Value::read(h, col), 0, {}});
    return *(lastEngine = &engines.back());
  };
  HourTally hours;

  // The plays, once each, in track id order: a merge with the sorted tracks.
  std::vector<Agg> localAgg(tracks.size());
  {
    Statement st(
        db,
        QString(
            "SELECT e.track_id, e.backend, e.played_at, e.played_ms FROM play_events e WHERE ") +
            kCountedLocal + (merged ? kLocalCutoff : "") + " AND " + cond + " ORDER BY e.track_id");
    st.bind(windowParams);
    sqlite3_stmt* h = st.handle();
    QByteArray last;
    int lastType = -1, index = -1;
    size_t cursor = 0;
    while (st.step()) {
      const int type = sqlite3_column_type(h, 0);
      const QByteArrayView id = type == SQLITE_NULL ? QByteArrayView() : colBytes(h, 0);
      if (type != lastType || id != QByteArrayView(last)) {
        lastType = type;
        last = id.toByteArray();
        while (cursor < byId.size() && arena.compare(tracks[size_t(byId[cursor])].id, type, id) < 0)
          ++cursor;
        index =
            cursor < byId.size() && arena.compare(tracks[size_t(byId[cursor])].id, type, id) == 0
                ? byId[cursor]
                : -1;
      }
      if (index < 0) continue;  // its track row is gone: the event list joins tracks
      const std::optional<qint64>& fallback = tracks[size_t(index)].durationMs;
      const Play play(h, 2, 3);
      localAgg[size_t(index)].addPlay(play, fallback);
      Engine& e = engineOf(h, 1);
      ++e.n;
      e.ms.addPlay(play, fallback);
      hours.add(play);
    }
  }
  std::vector<Agg> accountAgg(metas.size());
  if (merged) {
    Statement st(
        db,
        "SELECT e.song_id, e.subsong_idx, e.ext_key, e.backend, e.played_at, e.played_ms FROM "
        "account_play_events e WHERE " +
            cond + " ORDER BY e.song_id, e.subsong_idx, e.ext_key");
    st.bind(windowParams);
    sqlite3_stmt* h = st.handle();
    std::string key, last;
    int index = -1;
    while (st.step()) {
      key.clear();
      for (int c = 0; c < 3; ++c) appendKeyPart(key, h, c);
      if (key != last) {
        const auto it = metaIndex.find(key);
        index = it == metaIndex.end() ? -1 : it->second;
        last = key;
      }
      if (index < 0) continue;  // written after the keys were read: not in this snapshot
      const std::optional<qint64>& fallback = metas[size_t(index)].durationMs;
      Agg& a = accountAgg[size_t(index)];
      if (a.n == 0) {
        a.ref = int(s->accountKeys.size());
        s->accountKeys.push_back({Value::read(h, 0), Value::read(h, 1), Value::read(h, 2)});
      }
      const Play play(h, 4, 5);
      a.addPlay(play, fallback);
      Engine& e = engineOf(h, 3);
      ++e.n;
      e.ms.addPlay(play, fallback);
      hours.add(play);
    }
  }
  s->hours = hours.take();

  // The folded rows, their track keys numbered densely in key order.
  std::vector<Slice> rowKeys, rowArtworks;
  const size_t expected = tracks.size() + metas.size();
  s->rows.reserve(expected);
  rowKeys.reserve(expected);
  rowArtworks.reserve(expected);
  for (size_t i = 0; i < tracks.size(); ++i) {
    if (localAgg[i].n == 0) continue;
    const LocalTrack& t = tracks[i];
    s->rows.push_back({-1, t.artist, albumKeyOf(t.albumId, t.albumName, uuid), t.albumName,
                       t.format, t.collection, localAgg[i].n, localAgg[i].ms, localAgg[i].lastAt,
                       int(s->trackIds.size()), true});
    s->trackIds.push_back(arena.value(t.id));
    rowKeys.push_back(t.k);
    rowArtworks.push_back(t.artwork);
  }
  for (size_t i = 0; i < metas.size(); ++i) {
    if (accountAgg[i].n == 0) continue;
    const AccountMeta& m = metas[i];
    s->rows.push_back({-1, m.artist, albumKeyOf(m.albumId, m.albumName, uuid), m.albumName,
                       m.format, m.collection, accountAgg[i].n, accountAgg[i].ms,
                       accountAgg[i].lastAt, accountAgg[i].ref, false});
    rowKeys.push_back(m.k);
    rowArtworks.push_back(m.artwork);
  }
  {
    std::vector<int> order(s->rows.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = int(i);
    std::sort(order.begin(), order.end(), [&](int a, int b) {
      return arena.compare(rowKeys[size_t(a)], rowKeys[size_t(b)]) < 0;
    });
    for (size_t i = 0; i < order.size(); ++i) {
      if (i == 0 || arena.compare(rowKeys[size_t(order[i - 1])], rowKeys[size_t(order[i])]) != 0)
        s->keyTexts.push_back(arena.value(rowKeys[size_t(order[i])]));
      s->rows[size_t(order[i])].k = int(s->keyTexts.size()) - 1;
    }
  }

  // Overview, and the lists grouped by album, artist, format and collection: the ids of
  // each interner are dense, so groups live in vectors indexed by them.
  struct Group {
    qint64 n = 0;
    MsSum ms;
    Value lastAt;
    int label = -1, subtitle = -1, artworkRow = -1;
    qint64 tracks = 0;
    bool used = false;
  };
  std::vector<Group> albums(size_t(s->albums.size())), artists(size_t(s->artists.size())),
      formats(size_t(s->formats.size())), collections(size_t(s->collections.size()));
  // MAX(artwork): the row whose artwork is largest.
  const auto maxArtwork = [&](int current, int row) {
    if (rowArtworks[size_t(row)].type == SQLITE_NULL) return current;
    if (current < 0 || arena.compare(rowArtworks[size_t(row)], rowArtworks[size_t(current)]) > 0)
      return row;
    return current;
  };
  // (group, track key) pairs, sorted to count the distinct keys of each group.
  std::vector<quint64> albumKeys, artistKeys;
  std::vector<bool> seenArtist(size_t(s->artists.size())), seenAlbum(size_t(s->albums.size()));
  StatsOverview& o = s->overview;
  o.tracks = qint64(s->keyTexts.size());
  MsSum listened;
  const auto pair = [](int group, int k) { return (quint64(quint32(group)) << 32) | quint32(k); };
  for (int ri = 0; ri < int(s->rows.size()); ++ri) {
    const FoldRow& r = s->rows[size_t(ri)];
    o.plays += r.n;
    listened.add(r.ms);
    const bool hasArtist = r.artist >= 0 && !s->artists.emptyText(r.artist);
    if (hasArtist && !seenArtist[size_t(r.artist)])
      seenArtist[size_t(r.artist)] = true, ++o.artists;
    if (r.albumKey >= 0 && !seenAlbum[size_t(r.albumKey)])
      seenAlbum[size_t(r.albumKey)] = true, ++o.albums;
    // An album named by the event always has a key: its id or the name itself.
    if (r.albumName >= 0 && !s->albums.emptyText(r.albumName) && r.albumKey >= 0) {
      Group& g = albums[size_t(r.albumKey)];
      g.used = true;
      g.n += r.n;
      keepMax(g.lastAt, r.lastAt);
      g.label = s->albums.maxOf(g.label, r.albumName);
      g.subtitle = s->artists.maxOf(g.subtitle, r.artist);
      g.artworkRow = maxArtwork(g.artworkRow, ri);
      albumKeys.push_back(pair(r.albumKey, r.k));
    }
    if (hasArtist) {
      Group& g = artists[size_t(r.artist)];
      g.used = true;
      g.label = r.artist;
      g.n += r.n;
      keepMax(g.lastAt, r.lastAt);
      g.artworkRow = maxArtwork(g.artworkRow, ri);
      artistKeys.push_back(pair(r.artist, r.k));
    }
    for (auto [list, key] :
         {std::pair{&formats, r.format}, std::pair{&collections, r.collection}}) {
      if (key < 0) continue;  // neither is ever NULL
      Group& g = (*list)[size_t(key)];
      g.used = true;
      g.n += r.n;
      g.ms.add(r.ms);
    }
  }
  o.listenedMs = listened.value();
  for (auto [keys, groups] : {std::pair{&albumKeys, &albums}, std::pair{&artistKeys, &artists}}) {
    std::sort(keys->begin(), keys->end());
    for (size_t i = 0; i < keys->size(); ++i)
      if (i == 0 || (*keys)[i] != (*keys)[i - 1]) ++(*groups)[size_t((*keys)[i] >> 32)].tracks;
  }

  const auto text = [](const Interner& in, int id) {
    return id < 0 ? std::optional<QString>() : optText(in.value(id).toVariant());
  };
  const auto groupList = [&](const std::vector<Group>& groups, const Interner& keys,
                             bool withSubtitle) {
    std::vector<int> order;
    for (int i = 0; i < int(groups.size()); ++i)
      if (groups[size_t(i)].used) order.push_back(i);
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
      st.key = text(keys, i).value_or(QString());
      st.label = text(withSubtitle ? s->albums : s->artists, g.label).value_or(QStringLiteral("?"));
      if (withSubtitle) st.subtitle = text(s->artists, g.subtitle);
      if (g.artworkRow >= 0) st.artworkUrl = arena.text(rowArtworks[size_t(g.artworkRow)]);
      st.plays = g.n;
      st.tracks = g.tracks;
      out << st;
    }
    return out;
  };
  s->albumList = groupList(albums, s->albums, true);
  s->artistList = groupList(artists, s->artists, false);
  const auto keyList = [&](const std::vector<Group>& groups, const Interner& keys) {
    std::vector<int> order;
    for (int i = 0; i < int(groups.size()); ++i)
      if (groups[size_t(i)].used) order.push_back(i);
    std::sort(order.begin(), order.end(), [&](int a, int b) {
      const Group &x = groups[size_t(a)], &y = groups[size_t(b)];
      return x.n != y.n ? x.n > y.n : compare(keys.value(a), keys.value(b)) < 0;
    });
    QList<KeyStat> out;
    for (int i : order)
      out << KeyStat{text(keys, i).value_or(QStringLiteral("?")), groups[size_t(i)].n,
                     groups[size_t(i)].ms.value()};
    return out;
  };
  s->formatList = keyList(formats, s->formats);
  s->collectionList = keyList(collections, s->collections);
  std::sort(engines.begin(), engines.end(), [](const Engine& a, const Engine& b) {
    return a.n != b.n ? a.n > b.n : compare(a.name, b.name) < 0;
  });
  for (const Engine& e : engines)
    if (e.name.nonEmpty())
      s->engineList << KeyStat{optText(e.name.toVariant()).value_or("?"), e.n, e.ms.value()};
  return s;
}

// The summary of a window, shared by the queries of a page.
std::shared_ptr<const Summary> summary(sqlite3* db, const StatsWindow& w, bool merged) {
  const Stamp stamp = Stamp::of(db, w, merged);
  if (auto hit = summaries().find(stamp)) return hit;
  // One snapshot for every read.
  if (sqlite3_get_autocommit(db) == 0) return buildSummary(db, w, merged);
  auto built = transaction(
      db, [&] { return buildSummary(db, w, merged); }, "BEGIN");
  summaries().put(stamp, built);
  return built;
}

QList<KeyStat> firstFive(const QList<KeyStat>& list) { return list.mid(0, 5); }

}  // namespace

QString statsEventsCte(bool merged) {
  QString ev = QString::fromLatin1(kLocalHalf);
  if (merged) {
    ev +=
        " AND ((SELECT COUNT(*) FROM account_play_events) = 0 OR e.played_at < (SELECT "
        "MIN(played_at) FROM "
        "account_play_events)) UNION ALL";
    ev += QString::fromLatin1(kAccountHalf);
  }
  return "      WITH " + albumUuidCte(merged) +
         ", ev(played_at, ms, backend, k, track_id, title, artist, album_key, "
         "album_name, artwork, format_ext, online_rest, collection, song_id, subsong_idx) AS (" +
         ev + ") ";
}

QPair<QString, Params> statsWindow(const StatsWindow& w) {
  QString cond = "1=1";
  Params p;
  if (w.from) cond += " AND e.played_at >= ?", p << secs(*w.from);
  if (w.to) cond += " AND e.played_at < ?", p << secs(*w.to);
  return {cond, p};
}

StatsOverview statsOverview(sqlite3* db, const StatsWindow& w, bool merged) {
  return summary(db, w, merged)->overview;
}

QList<TrackStat> statsTopTracks(sqlite3* db, const StatsWindow& w, int limit,
                                const std::optional<QString>& artist, bool merged) {
  const auto s = summary(db, w, merged);
  const std::vector<Value>& keys = s->keyTexts;
  std::optional<int> artistId;
  if (artist) {
    Value v;
    v.type = SQLITE_TEXT;
    v.bytes = artist->toUtf8();
    artistId = s->artists.find(v);
    if (!artistId) return {};
  }
  // Plays per track key; the rows of a key are chained through next.
  struct KeyGroup {
    int k;
    qint64 n = 0;
    Value lastAt;
    int head = -1;
  };
  std::vector<KeyGroup> groups;
  std::vector<int> next(s->rows.size(), -1);
  std::unordered_map<int, int> index;
  for (int i = 0; i < int(s->rows.size()); ++i) {
    const FoldRow& r = s->rows[size_t(i)];
    if (artistId && r.artist != *artistId) continue;
    const auto [it, added] = index.try_emplace(r.k, int(groups.size()));
    if (added) groups.push_back(KeyGroup{r.k, 0, Value(), -1});
    KeyGroup& g = groups[size_t(it->second)];
    g.n += r.n;
    keepMax(g.lastAt, r.lastAt);
    next[size_t(i)] = g.head;
    g.head = i;
  }
  const qsizetype n =
      limit < 0 ? qsizetype(groups.size()) : std::min<qsizetype>(limit, qsizetype(groups.size()));
  std::partial_sort(groups.begin(), groups.begin() + n, groups.end(),
                    [&](const KeyGroup& a, const KeyGroup& b) {
                      if (a.n != b.n) return a.n > b.n;
                      if (const int c = compare(a.lastAt, b.lastAt)) return c > 0;
                      return a.k < b.k;  // numbered in key order
                    });

  // The descriptive columns of the few keys listed, read again per row and folded as
  // the event list's MAX would fold them.
  Statement local(
      db,
      "SELECT t.id, COALESCE(t.title, t.file_path), t.artist, t.meta_album, t.artwork_url, "
      "lower(COALESCE(NULLIF(t.format_ext, ''), '?')), CASE WHEN t.online_id IS NULL THEN '' WHEN "
      "instr(t.online_id, '#') > 0 THEN substr(t.online_id, 1, instr(t.online_id, '#') - 1) ELSE "
      "t.online_id END, t.subsong_idx FROM tracks t WHERE t.id = ?");
  std::unique_ptr<Statement> account;
  if (merged)
    account = std::make_unique<Statement>(
        db, "SELECT NULL, COALESCE(m.title, " + accountFallback("title") +
                "), m.artist, m.album, COALESCE(m.artwork_url, " + accountFallback("artwork_url") +
                "), lower(COALESCE(NULLIF(m.format_ext, ''), '?')), g.song_id, g.subsong_idx FROM "
                "(SELECT ? AS "
                "song_id, ? AS subsong_idx, ? AS ext_key) g LEFT JOIN account_track_meta m ON "
                "m.song_id = g.song_id "
                "AND m.subsong_idx = g.subsong_idx AND m.ext_key = g.ext_key");
  Statement row(
      db,
      "SELECT COALESCE(t.id, 'account:' || g.k) AS id, COALESCE(t.file_path, '') AS file_path, "
      "COALESCE(t.entry_path, '') AS entry_path, COALESCE(t.subsong_idx, g.subsong_idx, 0) AS "
      "subsong_idx, "
      "COALESCE(t.title, g.title) AS title, COALESCE(t.artist, g.artist) AS artist, "
      "COALESCE(t.meta_album, g.album_name) AS meta_album, t.album_id AS album_id, t.position AS "
      "position, "
      "t.duration_s AS duration_s, t.subsong_count AS subsong_count, t.last_played_at AS "
      "last_played_at, "
      "COALESCE(t.format_ext, NULLIF(g.format_ext, '?')) AS format_ext, COALESCE(t.source, "
      "'online') AS "
      "source, COALESCE(t.online_id, NULLIF(g.song_id, '')) AS online_id, COALESCE(t.artwork_url, "
      "g.artwork) AS artwork_url, COALESCE(t.is_favorite, 0) AS is_favorite, "
      "COALESCE(t.in_library, 0) AS "
      "in_library, COALESCE(t.play_count, 0) AS play_count, g.plays AS stat_plays "
      "FROM (SELECT ? AS k, ? AS plays, ? AS track_id, ? AS title, ? AS artist, ? AS album_name, ? "
      "AS "
      "artwork, ? AS format_ext, ? AS song_id, ? AS subsong_idx) g LEFT JOIN tracks t ON t.id = "
      "g.track_id");
  QList<TrackStat> out;
  for (qsizetype gi = 0; gi < n; ++gi) {
    const KeyGroup& g = groups[size_t(gi)];
    Value folded[8];
    for (int i = g.head; i >= 0; i = next[size_t(i)]) {
      const FoldRow& r = s->rows[size_t(i)];
      Statement& st = r.local ? local : *account;
      st.reset();
      sqlite3_clear_bindings(st.handle());
      if (r.local) {
        s->trackIds[size_t(r.ref)].bind(st.handle(), 1);
      } else {
        const AccountKey& key = s->accountKeys[size_t(r.ref)];
        key.songId.bind(st.handle(), 1);
        key.subsongIdx.bind(st.handle(), 2);
        key.extKey.bind(st.handle(), 3);
      }
      if (st.step())
        for (int c = 0; c < 8; ++c) keepMax(folded[c], Value::read(st.handle(), c));
    }
    row.reset();
    sqlite3_clear_bindings(row.handle());
    keys[size_t(g.k)].bind(row.handle(), 1);
    sqlite3_bind_int64(row.handle(), 2, g.n);
    for (int c = 0; c < 8; ++c) folded[c].bind(row.handle(), c + 3);
    if (row.step()) out << TrackStat{TrackRecord::fromMap(row.row()), integer(row.column(19))};
  }
  return out;
}

namespace {
QList<GroupStat> firstOf(const QList<GroupStat>& list, int limit) {
  return limit < 0 ? list : list.mid(0, limit);  // a negative LIMIT is none
}
}  // namespace

QList<GroupStat> statsTopAlbums(sqlite3* db, const StatsWindow& w, int limit, bool merged) {
  return firstOf(summary(db, w, merged)->albumList, limit);
}

QList<GroupStat> statsTopArtists(sqlite3* db, const StatsWindow& w, int limit, bool merged) {
  return firstOf(summary(db, w, merged)->artistList, limit);
}

QList<KeyStat> statsTopEngines(sqlite3* db, const StatsWindow& w, bool merged) {
  return firstFive(summary(db, w, merged)->engineList);
}

QList<KeyStat> statsTopFormats(sqlite3* db, const StatsWindow& w, bool merged) {
  return firstFive(summary(db, w, merged)->formatList);
}

QList<KeyStat> statsTopCollections(sqlite3* db, const StatsWindow& w, bool merged) {
  return firstFive(summary(db, w, merged)->collectionList);
}

namespace {
// Instants of the counted plays within the window (and the extra condition on
// e.played_at), as the event list has them.
QPair<QString, Params> playInstants(bool merged, const StatsWindow& w,
                                    const QString& extraCond = {}, const Params& extra = {}) {
  auto [cond, p] = statsWindow(w);
  cond += extraCond;
  p += extra;
  // A semi-join: the set of track ids is built once instead of a lookup per play.
  QString sql = QString(
                    "SELECT e.played_at AS played_at FROM play_events e WHERE e.track_id IN "
                    "(SELECT id FROM tracks) "
                    "AND ") +
                kCountedLocal + (merged ? kLocalCutoff : "") + " AND " + cond;
  if (merged) sql += " UNION ALL SELECT e.played_at FROM account_play_events e WHERE " + cond;
  return {sql, merged ? p + p : p};
}

// The local period of instant t as SQLite's 'localtime' modifier gives it, for the
// instants where that modifier is the C library's localtime_r (UTC years 1971 to 2037);
// none elsewhere. Returns the UTC offset too, so that callers can tell a clock change.
std::optional<QPair<qint64, QString>> localPeriod(qint64 t, bool byDay) {
  constexpr qint64 kFrom = 31536000, kTo = 2145916800;  // 1971-01-01, 2038-01-01 UTC
  if (t < kFrom || t >= kTo) return std::nullopt;
  const time_t tt = time_t(t);
  tm parts{};
  if (!localtime_r(&tt, &parts)) return std::nullopt;
  const qint64 local = t + parts.tm_gmtoff;
  const QDate d =
      QDate(1970, 1, 1).addDays(local >= 0 ? local / 86400 : -((-local + 86399) / 86400));
  QString label = QString::asprintf("%04d-%02d", d.year(), d.month());
  if (byDay) label += QString::asprintf("-%02d", d.day());
  return QPair<qint64, QString>{parts.tm_gmtoff, label};
}

// Plays per local period without formatting every play in SQL: whole instants are
// counted per UTC hour, and an hour takes the period of its first second when its last
// second has the same period and UTC offset. Hours holding a period boundary or a clock
// change, instants outside the years above and odd values are labelled by SQLite play by
// play, so the figures are exactly those of formatting each play.
//
// The counts come with the window's summary when a page has built it; else from a pass
// over the instants alone, kept while the database is unchanged.
std::shared_ptr<const HourCounts> hourCounts(sqlite3* db, bool merged, const StatsWindow& w) {
  const Stamp stamp = Stamp::of(db, w, merged);
  if (const auto s = summaries().find(stamp))
    return std::shared_ptr<const HourCounts>(s, &s->hours);
  if (auto hit = hourCaches().find(stamp)) return hit;
  auto counts = std::make_shared<HourCounts>();
  const auto [sql, p] = playInstants(merged, w);
  Statement st(db, sql);
  st.bind(p);
  HourTally tally;
  while (st.step()) tally.add(Play(st.handle(), 0, 0));
  *counts = tally.take();
  if (sqlite3_get_autocommit(db) != 0) hourCaches().put(stamp, counts);
  return counts;
}

QMap<QString, qint64> countByPeriod(sqlite3* db, bool merged, const StatsWindow& w, bool byDay) {
  constexpr qint64 kHour = 3600;
  const QString fmt = byDay ? "'%Y-%m-%d'" : "'%Y-%m'";
  const auto counts = hourCounts(db, merged, w);
  const QHash<qint64, qint64>& hours = counts->hours;
  const QList<QVariant>& odd = counts->odd;
  QMap<QString, qint64> out;
  QList<qint64> split;
  for (auto it = hours.cbegin(); it != hours.cend(); ++it) {
    const auto first = localPeriod(it.key() * kHour, byDay);
    const auto last = localPeriod(it.key() * kHour + kHour - 1, byDay);
    if (first && last && *first == *last)
      out[first->second] += it.value();
    else
      split << it.key();
  }
  for (qint64 h : split) {
    const auto [exact, ep] = playInstants(merged, w, " AND e.played_at >= ? AND e.played_at < ?",
                                          {h * kHour, (h + 1) * kHour});
    for (const Row& r :
         query(db,
               "WITH pt AS (" + exact + ") SELECT strftime(" + fmt +
                   ", played_at, 'unixepoch', 'localtime') AS k, COUNT(*) AS n FROM pt GROUP BY 1",
               ep))
      if (const auto k = optText(r.value("k"))) out[*k] += integer(r.value("n"));
  }
  if (!odd.isEmpty()) {
    Statement st(db, "SELECT strftime(" + fmt + ", ?, 'unixepoch', 'localtime')");
    for (const QVariant& v : odd) {
      st.reset();
      st.bind({v});
      if (st.step())
        if (const auto k = optText(st.column(0))) ++out[*k];
    }
  }
  return out;
}
}  // namespace

QList<StatsPoint> statsTimeline(sqlite3* db, bool byMonth, const StatsWindow& w, bool merged) {
  QList<StatsPoint> out;
  const auto counts = countByPeriod(db, merged, w, !byMonth);
  for (auto it = counts.cbegin(); it != counts.cend(); ++it)
    out << StatsPoint{it.key(), it.value()};
  return out;
}

QStringList statsMonths(sqlite3* db, bool merged) {
  QStringList out;
  const auto counts = countByPeriod(db, merged, {}, false);
  for (auto it = counts.cend(); it != counts.cbegin();) out << (--it).key();
  return out;
}

}  // namespace localdb
