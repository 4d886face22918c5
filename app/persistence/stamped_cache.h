#pragma once
// Statistics kept for the whole process while the database they were read from is
// unchanged. A stamp names that state: the connection, a commit of any connection
// (data_version), a change made on this one (total changes), the window and whether the
// account's plays are merged. Figures read inside an open transaction are never kept: a
// rollback would not show in the stamp. Safe for any thread.

#include "persistence/listening_stats.h"

#include <QList>
#include <QMutex>
#include <QPair>
#include <memory>
#include <optional>

namespace localdb::stats {

struct Stamp {
  sqlite3* db = nullptr;
  qint64 token = 0, dataVersion = 0, changes = 0;
  std::optional<qint64> from, to;
  bool merged = false;
  bool operator==(const Stamp&) const = default;

  static Stamp of(sqlite3* db, const StatsWindow& w, bool merged);
};

// Whether what is read now may be kept: no transaction is open.
bool mayKeep(sqlite3* db);

// The state of the tracks' described columns (sql::describedTrackColumns): this
// connection's writes to them are counted by TEMP triggers, other connections' commits
// show in data_version. Two equal states of one connection have equal tracks. Read it
// inside the transaction that reads the tracks.
struct TracksState {
  qint64 token = 0, dataVersion = 0, writes = 0;
  bool operator==(const TracksState&) const = default;
};
TracksState tracksState(sqlite3* db);

// The last few values by stamp, newest first.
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

}  // namespace localdb::stats
