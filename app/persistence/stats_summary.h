#pragma once
// The summary of one window of the statistics: every figure a statistics page reads,
// folded in one pass over the window's plays (for all time, over their running totals,
// play_totals.h) joined with the tracks' snapshot (stats_tracks.h), then over the
// account's plays when they are merged, so that a page reads every play once. Its figures
// are those of the event list's SQL (listening_stats_sql), which the fold tests hold it
// to. Kept for the process while the database is unchanged (stamped_cache.h).

#include "persistence/listening_stats.h"
#include "persistence/sqlite_values.h"
#include "persistence/stamped_cache.h"
#include "persistence/stats_tracks.h"

#include <QHash>
#include <algorithm>
#include <memory>
#include <vector>

namespace localdb::stats {

// The instant and length of one play, each value read once.
struct Play {
  Play(sqlite3_value* atValue, sqlite3_value* msValue) : atValue(atValue), msValue(msValue) {
    atType = sqlite3_value_type(atValue);
    if (atType == SQLITE_INTEGER) at = sqlite3_value_int64(atValue);
    msType = sqlite3_value_type(msValue);
    if (msType == SQLITE_INTEGER) ms = sqlite3_value_int64(msValue);
  }
  sqlite3_value *atValue, *msValue;
  int atType, msType;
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
  void addPlay(const Play& p, const std::optional<qint64>& fallback) {
    switch (p.msType) {
      case SQLITE_INTEGER:
        addInt(p.ms);
        break;
      case SQLITE_NULL:
        if (fallback) addInt(*fallback);
        break;
      default:  // a real, or text SUM reads as a number
        r += sqlite3_value_double(p.msValue);
        approx = true;
    }
  }
  qint64 value() const { return approx ? qint64(r) : qint64(double(i)); }
};

// Plays per UTC hour, for the timeline and the list of months.
struct HourCounts {
  QHash<qint64, qint64> hours;  // whole UTC hours since the epoch
  QList<QVariant> odd;          // instants that are not whole non-negative seconds
};

// Counts hours while the plays stream by: a flat array over the hours the plays are
// expected in, within the years the C library's local time covers, a map for the rest.
class HourTally {
public:
  // Narrows the flat array to hours [first, end), before any count: its pages are
  // touched afresh by every build, so a few years cost far less than all of them.
  void expect(qint64 first, qint64 end) {
    first_ = std::clamp(first, kFirst, kEnd);
    end_ = std::clamp(end, first_, kEnd);
  }
  void add(const Play& p) {
    if (p.atType == SQLITE_INTEGER && p.at >= 0) {
      const qint64 h = p.at / 3600;
      if (h >= first_ && h < end_) {
        if (dense_.empty()) dense_.resize(size_t(end_ - first_));
        ++dense_[size_t(h - first_)];
      } else {
        ++counts_.hours[h];
      }
      return;
    }
    counts_.odd << sqlvalue::Value::read(p.atValue).toVariant();
  }
  // n plays (fewer when negative) in hour h.
  void count(qint64 h, qint64 n) {
    if (h >= first_ && h < end_) {
      if (dense_.empty()) dense_.resize(size_t(end_ - first_));
      dense_[size_t(h - first_)] += quint32(n);  // wraps back when a count is taken away
    } else {
      counts_.hours[h] += n;
    }
  }
  HourCounts take();

private:
  static constexpr qint64 kFirst = 31536000 / 3600, kEnd = 2145916800 / 3600;  // 1971 .. 2038 UTC
  qint64 first_ = kFirst, end_ = kEnd;
  std::vector<quint32> dense_;
  HourCounts counts_;
};

// The folded event list: one row per local track and per account key that has plays in
// the window, with the descriptive columns a page groups by, as interned values.
struct FoldRow {
  int k = -1, artist = -1, albumKey = -1, albumName = -1, format = -1, collection = -1;
  qint64 n = 0;
  MsSum ms;
  sqlvalue::Value lastAt;
  int ref = -1;  // local: index into the tracks' snapshot; account: index into accountKeys
  bool local = true;
};

struct AccountKey {
  sqlvalue::Value songId, subsongIdx, extKey;
};

// An album or artist in its rank: ids of the summary's interners, of its artwork's row.
struct RankedGroup {
  int key = -1, label = -1, subtitle = -1;
  sqlvalue::Slice artwork;
  qint64 plays = 0, tracks = 0;
};

struct Summary {
  explicit Summary(std::shared_ptr<const StatsTracks> tracks);

  // The tracks it was built on; its values and texts continue theirs with the account's.
  std::shared_ptr<const StatsTracks> tracks;
  // One interner per value space; album ids and names share one, since an album key is
  // either.
  sqlvalue::Interner artists, albums, formats, collections;
  sqlvalue::Arena arena;
  // Track keys by number: the tracks' own, then those only the account's plays name.
  std::vector<sqlvalue::Slice> accountKeyTexts;
  std::vector<FoldRow> rows;
  std::vector<AccountKey> accountKeys;
  StatsOverview overview;
  // Most played first, then the latest played, then by key.
  std::vector<RankedGroup> albumRanks, artistRanks;
  QList<KeyStat> engineList, formatList, collectionList;
  HourCounts hours;

  qsizetype keyCount() const { return qsizetype(tracks->keyTexts.size() + accountKeyTexts.size()); }
  sqlvalue::Slice keyText(int k) const {
    const size_t local = tracks->keyTexts.size();
    return size_t(k) < local ? tracks->keyTexts[size_t(k)] : accountKeyTexts[size_t(k) - local];
  }
  // The id of a local row's track.
  sqlvalue::Slice trackId(const FoldRow& r) const { return tracks->tracks[size_t(r.ref)].id; }
};

// The summary of a window: the cached one, or built in one snapshot (and cached unless a
// transaction is open).
std::shared_ptr<const Summary> summary(sqlite3* db, const StatsWindow& w, bool merged);
// The first limit albums or artists (all for a negative limit) as a page lists them.
QList<GroupStat> topGroups(const Summary& s, bool albums, int limit);
// The cached summary of that state, if there is one.
std::shared_ptr<const Summary> cachedSummary(const Stamp& stamp);

}  // namespace localdb::stats
