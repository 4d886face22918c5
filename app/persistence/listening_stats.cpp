#include "persistence/listening_stats.h"

#include "persistence/listening_stats_sql.h"
#include "persistence/stats_summary.h"

#include <QDate>
#include <QMap>
#include <algorithm>
#include <ctime>
#include <memory>
#include <vector>

namespace localdb {

using namespace stats;
using namespace sqlvalue;

namespace {

QList<KeyStat> firstFive(const QList<KeyStat>& list) { return list.mid(0, 5); }

}  // namespace

StatsOverview statsOverview(sqlite3* db, const StatsWindow& w, bool merged) {
  return summary(db, w, merged)->overview;
}

namespace {

// Plays per track key of the summary's rows (of one artist when asked), the most played
// first; the rows of a key are chained through next.
struct TrackKeyRank {
  // The latest instant is the row's that holds it: a copy per key would cost a large
  // window more than the ranking.
  struct KeyGroup {
    int k;
    qint64 n = 0;
    int lastRow = -1;  // none while every instant is NULL
    int head = -1;
  };
  std::vector<KeyGroup> groups;  // the first `listed` in order
  std::vector<int> next;
  qsizetype listed = 0;

  TrackKeyRank(const Summary& s, std::optional<int> artistId, int limit) : next(s.rows.size(), -1) {
    std::vector<int> index(size_t(s.keyCount()), -1);  // by the dense key number
    for (int i = 0; i < int(s.rows.size()); ++i) {
      const FoldRow& r = s.rows[size_t(i)];
      if (artistId && r.artist != *artistId) continue;
      int& at = index[size_t(r.k)];
      if (at < 0) {
        at = int(groups.size());
        groups.push_back(KeyGroup{r.k, 0, -1, -1});
      }
      KeyGroup& g = groups[size_t(at)];
      g.n += r.n;
      if (!r.lastAt.isNull() &&
          (g.lastRow < 0 || compare(r.lastAt, s.rows[size_t(g.lastRow)].lastAt) > 0))
        g.lastRow = i;
      next[size_t(i)] = g.head;
      g.head = i;
    }
    listed =
        limit < 0 ? qsizetype(groups.size()) : std::min<qsizetype>(limit, qsizetype(groups.size()));
    std::partial_sort(groups.begin(), groups.begin() + listed, groups.end(),
                      [&](const KeyGroup& a, const KeyGroup& b) {
                        if (a.n != b.n) return a.n > b.n;
                        if (const int c = compare(lastAt(s, a), lastAt(s, b))) return c > 0;
                        return s.arena.compare(s.keyText(a.k), s.keyText(b.k)) < 0;
                      });
  }
  static const Value& lastAt(const Summary& s, const KeyGroup& g) {
    static const Value none;
    return g.lastRow < 0 ? none : s.rows[size_t(g.lastRow)].lastAt;
  }
};

// The record of a listed track key: its rows' descriptive columns, read again and folded
// as the event list's MAX would fold them, over the local track row when there is one.
class TopTrackReader {
public:
  TopTrackReader(sqlite3* db, const Summary& s, bool merged)
      : s_(s), local_(db, sql::topTrackLocal()), row_(db, sql::topTrackRow()) {
    if (merged) account_ = std::make_unique<Statement>(db, sql::topTrackAccount());
  }

  std::optional<TrackStat> read(const TrackKeyRank& rank, const TrackKeyRank::KeyGroup& g) {
    Value folded[sql::kTopTrackColumns];
    for (int i = g.head; i >= 0; i = rank.next[size_t(i)]) {
      const FoldRow& r = s_.rows[size_t(i)];
      Statement& st = r.local ? local_ : *account_;
      st.reset();
      sqlite3_clear_bindings(st.handle());
      if (r.local) {
        s_.arena.bind(st.handle(), 1, s_.trackId(r));
      } else {
        const AccountKey& key = s_.accountKeys[size_t(r.ref)];
        key.songId.bind(st.handle(), 1);
        key.subsongIdx.bind(st.handle(), 2);
        key.extKey.bind(st.handle(), 3);
      }
      if (st.step())
        for (int c = 0; c < sql::kTopTrackColumns; ++c)
          keepMax(folded[c], Value::read(st.handle(), c));
    }
    row_.reset();
    sqlite3_clear_bindings(row_.handle());
    s_.arena.bind(row_.handle(), 1, s_.keyText(g.k));
    sqlite3_bind_int64(row_.handle(), 2, g.n);
    for (int c = 0; c < sql::kTopTrackColumns; ++c) folded[c].bind(row_.handle(), c + 3);
    if (!row_.step()) return std::nullopt;
    return TrackStat{TrackRecord::fromMap(row_.row()),
                     integer(row_.column(sql::kTopTrackPlaysColumn))};
  }

private:
  const Summary& s_;
  Statement local_, row_;
  std::unique_ptr<Statement> account_;
};

}  // namespace

QList<TrackStat> statsTopTracks(sqlite3* db, const StatsWindow& w, int limit,
                                const std::optional<QString>& artist, bool merged) {
  const auto s = summary(db, w, merged);
  std::optional<int> artistId;
  if (artist) {
    artistId = s->artists.find(Value::text(artist->toUtf8()));
    if (!artistId) return {};
  }
  const TrackKeyRank rank(*s, artistId, limit);
  TopTrackReader reader(db, *s, merged);
  QList<TrackStat> out;
  for (qsizetype i = 0; i < rank.listed; ++i)
    if (auto stat = reader.read(rank, rank.groups[size_t(i)])) out << *stat;
  return out;
}

QList<GroupStat> statsTopAlbums(sqlite3* db, const StatsWindow& w, int limit, bool merged) {
  return topGroups(*summary(db, w, merged), true, limit);
}

QList<GroupStat> statsTopArtists(sqlite3* db, const StatsWindow& w, int limit, bool merged) {
  return topGroups(*summary(db, w, merged), false, limit);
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
  return {sql::playInstants(merged, cond), merged ? p + p : p};
}

// The list of months takes the hours of all time alone, without a summary: a few are kept.
StampedCache<HourCounts>& hourCaches() {
  static StampedCache<HourCounts> cache(4);
  return cache;
}

// The local period of instant t as SQLite's 'localtime' modifier gives it, for the
// instants where that modifier is the C library's localtime_r (UTC years 1971 to 2037);
// none elsewhere. Returns the UTC offset too, so that callers can tell a clock change.
// Labels are made once per local day.
class LocalPeriods {
public:
  explicit LocalPeriods(bool byDay) : byDay_(byDay) {}
  std::optional<QPair<qint64, QString>> of(qint64 t) {
    constexpr qint64 kFrom = 31536000, kTo = 2145916800;  // 1971-01-01, 2038-01-01 UTC
    if (t < kFrom || t >= kTo) return std::nullopt;
    const time_t tt = time_t(t);
    tm parts{};
    if (!localtime_r(&tt, &parts)) return std::nullopt;
    const qint64 local = t + parts.tm_gmtoff;
    const qint64 day = local >= 0 ? local / 86400 : -((-local + 86399) / 86400);
    QString& label = labels_[day];
    if (label.isEmpty()) {
      const QDate d = QDate(1970, 1, 1).addDays(day);
      label = QString::asprintf("%04d-%02d", d.year(), d.month());
      if (byDay_) label += QString::asprintf("-%02d", d.day());
    }
    return QPair<qint64, QString>{parts.tm_gmtoff, label};
  }

private:
  bool byDay_;
  QHash<qint64, QString> labels_;
};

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
  if (const auto s = cachedSummary(stamp)) return std::shared_ptr<const HourCounts>(s, &s->hours);
  if (auto hit = hourCaches().find(stamp)) return hit;
  const auto [cond, p] = statsWindow(w);
  // The tracks and the plays of one snapshot, as a summary reads them.
  const auto count = [&, &cond = cond, &p = p] {
    const auto tracks = statsTracks(db, mayKeep(db));
    HourTally tally;
    foldRows(db, sql::instantRefsFolded(merged, cond), merged ? p + p : p,
             [&](sqlite3_value** row) {
               if (sqlite3_value_type(row[1]) != SQLITE_INTEGER) return;
               const qint64 ref = sqlite3_value_int64(row[1]);
               if (ref == -1 || tracks->hasRef(ref)) tally.add(Play(row[0], row[0]));
             });
    return std::make_shared<HourCounts>(tally.take());
  };
  if (!mayKeep(db)) return count();
  auto counts = transaction(db, count, "BEGIN");
  hourCaches().put(stamp, counts);
  return counts;
}

QMap<QString, qint64> countByPeriod(sqlite3* db, bool merged, const StatsWindow& w, bool byDay) {
  constexpr qint64 kHour = 3600;
  const auto counts = hourCounts(db, merged, w);
  const QHash<qint64, qint64>& hours = counts->hours;
  const QList<QVariant>& odd = counts->odd;
  QMap<QString, qint64> out;
  QList<qint64> split;
  LocalPeriods periods(byDay);
  for (auto it = hours.cbegin(); it != hours.cend(); ++it) {
    const auto first = periods.of(it.key() * kHour);
    const auto last = periods.of(it.key() * kHour + kHour - 1);
    if (first && last && *first == *last)
      out[first->second] += it.value();
    else
      split << it.key();
  }
  for (qint64 h : split) {
    const auto [exact, ep] = playInstants(merged, w, " AND e.played_at >= ? AND e.played_at < ?",
                                          {h * kHour, (h + 1) * kHour});
    for (const Row& r : query(db, sql::periodCounts(exact, byDay), ep))
      if (const auto k = optText(r.value("k"))) out[*k] += integer(r.value("n"));
  }
  if (!odd.isEmpty()) {
    Statement st(db, sql::periodOf(byDay));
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
