#pragma once
// The play queue: items with their order numbers and process-wide identities, the current
// index, shuffle, the rows the player shows, editing, and the saved-queue form. Pure data;
// owned by QueueController (one per shell), used on the UI thread only.
//
// A catalogue item holds its row as the catalogue's JSON form, a local item the library
// record as its persist map: both are exactly what the saved queue stores.

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <algorithm>
#include <optional>
#include <random>
#include <vector>

#include "persistence/track_record.h"

struct SearchResult;
#include "playback/forced_loop_policy.h"

inline constexpr int kQueueCap = 2000;

struct QueueItem {
  enum class Kind { Online, Local };
  Kind kind = Kind::Local;
  int seq = 0;      // order number; ascending seq is the unshuffled order
  quint64 uid = 0;  // identity within the process, never reused
  QJsonObject row;  // catalogue row
  bool deferExpand = false;
  QString trackId;    // local: `tracks` row id ("" for a record made up from the player)
  QVariantMap track;  // local: the record's persist map

  static quint64 nextUid();

  // A new title for the row or record (a tune's name learned after it was queued).
  void retitle(const QString& title);
  // The library's own record of a local item made up from the player.
  void adoptRecord(const QString& id, const QVariantMap& record);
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

// Readers of the catalogue row's JSON form and of the record's persist map; track() is the
// one conversion of each into a Track.
namespace queuerow {
// The one conversion of a catalogue row into the queue's row form, which the saved queue
// stores (SearchResult::toJson); a row that names no one subsong keeps it unnamed, so that
// it is still expanded where it is played (a UADE file counted once reached).
QJsonObject fromResult(const SearchResult& r);
// The row as a catalogue track (its file: the row's local path, if any).
Track track(const QJsonObject& r);
QString songId(const QJsonObject& r);
QString filename(const QJsonObject& r);
QString localPath(const QJsonObject& r);
QString displayTitle(const QJsonObject& r);
QString artistLabel(const QJsonObject& r);
QString subsongTitleBase(const QJsonObject& r);
std::optional<int> subsongIndex(const QJsonObject& r);
std::optional<qint64> subsongLengthMs(const QJsonObject& r);
std::optional<int> topSubsongIndex(const QJsonObject& r);
int trackCount(const QJsonObject& r);
bool isResolvedSubsong(const QJsonObject& r);
// Integer of a JSON value with a default; huge or fractional values are clamped first.
qint64 toIntClamped(const QJsonValue& v, qint64 def, qint64 lo, qint64 hi);
}  // namespace queuerow

namespace queuetrack {
Track track(const QVariantMap& t);
QString filePath(const QVariantMap& t);
QString displayTitle(const QVariantMap& t);
int subsongIdx(const QVariantMap& t);
std::optional<double> durationS(const QVariantMap& t);
QString str(const QVariantMap& t, const char* key);  // null when absent or empty
}  // namespace queuetrack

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
  QueueItemPtr makeOnline(const QJsonObject& row, bool deferExpand = false);
  // A catalogue entry from a row as the screens hold it (queuerow::fromResult).
  QueueItemPtr makeOnline(const SearchResult& row, bool deferExpand = false);
  QueueItemPtr makeLocal(const QString& trackId, const QVariantMap& track);
  QueueItemPtr makeOnlineWithSeq(const QJsonObject& row, int seq);
  QueueItemPtr makeLocalWithSeq(const QString& trackId, const QVariantMap& track, int seq);

  QHash<quint64, Art>& art() { return art_; }

  // Rows for the player, with the group-label rule.
  QList<QueueEntry> entries() const;
  static QString fileNameOf(const QueueItem& item);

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
  // into JSON on any thread: a queue of thousands is not serialised on the UI thread.
  struct Saved {
    struct Item {
      bool online = false;
      int seq = 0;
      QJsonObject row;
      QString trackId;
      QVariantMap track;
    };
    std::vector<Item> items;
    int index = -1;
    // {"v":1,"idx":n,"items":[...]}.
    QJsonObject toJson() const;
  };
  Saved saved() const;
  QJsonObject toJson() const { return saved().toJson(); }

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

// Parsing of a saved queue. lookupLocal answers the current library record of a track id
// (empty map when none). Malformed items are skipped with a log line.
struct RestoredQueue {
  std::vector<QueueItemPtr> items;
  int index = 0;
};
using LocalLookup = std::function<std::optional<QVariantMap>(const QString& trackId)>;
RestoredQueue parseSavedQueue(const QJsonObject& saved, PlayQueue& seqSource,
                              const LocalLookup& lookupLocal);
