#pragma once
// The play queue: items with their order numbers and process-wide identities, the current
// index, shuffle, the rows the player shows and editing. Pure data; owned by QueueController
// (one per shell), used on the UI thread only.
//
// A catalogue item holds its catalogue row, a local item the library's track record; only
// the saved queue (queue_persistence) knows their stored form.

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <algorithm>
#include <optional>
#include <random>
#include <variant>
#include <vector>

#include "catalogue/search_result.h"
#include "persistence/track_record.h"
#include "playback/forced_loop_policy.h"

inline constexpr int kQueueCap = 2000;

struct QueueItem {
  // A catalogue row, or a local record whose id is its `tracks` row ("" for a record made up
  // from the player).
  using Entry = std::variant<SearchResult, TrackRecord>;
  explicit QueueItem(Entry entry);

  int seq = 0;      // order number; ascending seq is the unshuffled order
  quint64 uid = 0;  // identity within the process, never reused
  bool deferExpand = false;

  static quint64 nextUid();

  const Entry& entry() const { return entry_; }
  bool isOnline() const { return std::holds_alternative<SearchResult>(entry_); }
  const SearchResult& row() const { return std::get<SearchResult>(entry_); }
  const TrackRecord& record() const { return std::get<TrackRecord>(entry_); }
  const QString& trackId() const { return record().id; }

  // The entry as the player takes it (a row's file: its local path, if any).
  Track track() const;
  // The subsong the entry names; a catalogue row expanded only where it is played names none.
  std::optional<int> subsong() const;
  QString displayTitle() const;
  QString fileName() const;

  // A new title for the row or record (a tune's name learned after it was queued).
  void retitle(const QString& title);
  // The library's own record of a local item (made up from the player, or moved).
  void adoptRecord(const TrackRecord& record);

private:
  Entry entry_;
};
using QueueItemPtr = std::shared_ptr<QueueItem>;

// One row of the player's queue view.
struct QueueEntry {
  QString title;
  QString artist;  // null: none
  QString groupLabel;
  QString artworkUrl;
  QString album;
  QString filePath;
  QString platformName;
  QString formatExt;
  std::optional<int> subsongIdx;
  std::optional<quint64> seq;  // the item's uid
  bool operator==(const QueueEntry&) const = default;
};

// The one conversion of each entry kind into a Track.
Track queueTrackOf(const SearchResult& r);
Track queueTrackOf(const TrackRecord& r);
// The subsong a catalogue row names: none while it is to be expanded where it is played.
std::optional<int> namedSubsong(const SearchResult& r);
bool namesOneSubsong(const SearchResult& r);

QString lastPathComponent(const QString& path);

// Entries whose file and subsong match get the new non-empty titles.
QList<QueueEntry> applyQueueTitles(const QList<QueueEntry>& entries, const QString& path,
                                   const QHash<int, QString>& titles);

class PlayQueue {
public:
  // Artwork and file found in the library for catalogue items, by uid.
  struct Art {
    QString artworkUrl;
    QString filePath;
  };

  const std::vector<QueueItemPtr>& items() const { return items_; }
  int size() const { return int(items_.size()); }
  bool isEmpty() const { return items_.empty(); }
  int index() const { return index_; }
  void setIndex(int i) { index_ = i; }
  bool indexValid() const { return index_ >= 0 && index_ < size(); }
  bool contains(int i) const { return i >= 0 && i < size(); }
  QueueItemPtr at(int i) const { return contains(i) ? items_[size_t(i)] : nullptr; }
  QueueItemPtr current() const { return at(index_); }
  int indexOf(const QueueItemPtr& item) const;
  int indexOfUid(quint64 uid) const;

  bool shuffle() const { return shuffle_; }
  void setShuffle(bool on) { shuffle_ = on; }

  int takeSeq() { return seqCounter_++; }
  int seqCounter() const { return seqCounter_; }
  // New items must sort after every restored one.
  void ensureSeqAbove(int s) {
    if (s >= seqCounter_) seqCounter_ = s + 1;
  }
  QueueItemPtr makeOnline(const SearchResult& row, bool deferExpand = false);
  QueueItemPtr makeLocal(const TrackRecord& record);
  QueueItemPtr make(QueueItem::Entry entry, int seq);

  QHash<quint64, Art>& art() { return art_; }

  // Rows for the player, with the group-label rule.
  QList<QueueEntry> entries() const;

  // Replaces everything (a new queue or a restore).
  void replace(std::vector<QueueItemPtr> items, int index);
  void clear();

  // Shuffle the queue keeping the current item at its index.
  void shuffleKeepingCurrent();
  // Sort by seq; the current item stays current.
  void unshuffle();
  void reshuffleForNewPass();

  // Additions: new items shuffled among themselves when shuffle is on; atEnd appends,
  // otherwise they go right after the current entry. The current entry does not change.
  void insert(std::vector<QueueItemPtr> newItems, bool atEnd);
  // At a position, in the given order; the current entry stays current.
  void insertAt(std::vector<QueueItemPtr> newItems, int pos);

  struct RemoveResult {
    bool removedAny = false;
    bool currentRemoved = false;
    int newIndex = -1;  // where the entry after the removed current one now stands
  };
  RemoveResult remove(const QSet<int>& indices);
  bool reorder(int from, int to);

  // Next index to play after the current one, or none. wraps: loop the whole queue.
  std::optional<int> nextIndex(bool wrapsAtEnd) const;
  bool wrapsAtEnd(LoopMode loopMode) const { return loopMode == LoopMode::Queue && size() > 1; }
  // Room left below the cap.
  int room() const { return kQueueCap - size(); }

  // What the saved form needs of the queue, copied (shared data: cheap to take), to be turned
  // into its stored form on any thread: a queue of thousands is not serialised on the UI thread.
  struct Saved {
    struct Item {
      int seq = 0;
      QueueItem::Entry entry;
    };
    std::vector<Item> items;
    int index = -1;
  };
  Saved saved() const;

private:
  std::vector<QueueItemPtr> items_;
  int index_ = -1;
  int seqCounter_ = 0;
  bool shuffle_ = false;
  QHash<quint64, Art> art_;
};

// A fresh uniform order for a new pass that never opens with avoidFirst (by identity).
template <typename T>
std::vector<T> reshuffledForNewPass(const std::vector<T>& items, const T& avoidFirst) {
  std::vector<T> out = items;
  if (out.size() < 2) return out;
  std::random_device rd;
  std::mt19937 rng(rd());
  std::shuffle(out.begin(), out.end(), rng);
  if (out.front() == avoidFirst) {
    std::uniform_int_distribution<size_t> pick(1, out.size() - 1);
    std::swap(out[0], out[pick(rng)]);
  }
  return out;
}
