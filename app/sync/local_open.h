#pragma once
// Opening files without importing them: paths from outside (command line, a second launch,
// a drop, the play pickers) become queue entries played where they lie. Folders are walked
// without following links, archives unpacked into their cache, M3U playlists read, module
// files with several subsongs split into one entry per subsong (from a playlist beside the
// file or the engine's probe), presets handed to the visualiser's library, and files that
// are not music skipped (library-only files, pictures and texts, MT-32 set-up MIDI files).
// Rows the library already holds for a file are reused, so ids, favourites and play counts
// carry over.
//
// LocalOpenResolver does the work synchronously on the calling thread (disk, engine probes
// and blocking database reads): never the UI thread. LocalOpenJob runs one resolution on
// the opening thread and hands its rows to the UI thread in order, the first of them as
// soon as two files (or everything) are known, then at most every 100 ms, in parts of at
// most 200 rows (a lone file's subsongs whole).

#include <QHash>
#include <QList>
#include <QObject>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "catalogue/m3u_playlists.h"
#include "engine/engine_types.h"
#include "persistence/track_record.h"

class LocalDb;
class LocalFileHost;

enum class LocalOpenNotice {
  extractingArchive,
  archiveEmpty,
  playlistUnreadable,
  presetsImported,
  nothingPlayable,
  playlistCapped  // a playlist held more entries than it may add: the first were taken
};

// What an Amiga player file holds, from the UADE metadata service.
struct UadeListing {
  struct Subsong {
    int number = 0;
    std::optional<qint64> ms;
  };
  QList<Subsong> playable;  // the playable subsongs, in order
  int subsongCount = 0;
  QStringList authors;
  std::optional<QString> album;
};

// What opening needs beyond the disk, each called on the opening thread. An absent service
// is skipped: without the preset library presets are not imported; without the UADE
// service Amiga player files play as one song; without known rows every entry is new.
struct LocalOpenServices {
  std::function<bool(const QString& path)> canPlay;
  std::function<QList<SubsongInfo>(const QString& path)> probeSubsongs;
  std::function<QHash<QString, QList<TrackRecord>>(const QStringList& paths)> knownRows;
  std::function<QList<TrackRecord>(const QString& archive, const std::atomic_bool* cancel)>
      extractArchive;
  std::function<QString(const QString& archive)> archiveCacheDir;
  std::function<int(const QString& dir)> importPresetsFromDir;
  std::function<int(const QStringList& files)> importMilkFiles;
  // What the metadata service knows of an Amiga player file, and the batch lookup of many
  // that makes the single lookups after it answers from memory. `cancel` set: give up.
  std::function<std::optional<UadeListing>(const QString& path, const std::atomic_bool* cancel)>
      uadeListing;
  std::function<void(const QStringList& paths, const std::atomic_bool* cancel)> uadePrefetch;

  // The calling thread's engine binding, the library database (blocking reads from the
  // opening thread), the local archive cache, the UADE metadata service (asked on the
  // application's thread, waited for here); the host's preset imports (none: presets are
  // not imported).
  static LocalOpenServices standard(LocalDb* db, LocalFileHost* host = nullptr);
};

// The list turned so that it starts at index: the elements from index to the end, then those
// before it. Unchanged for no index, 0 or below, or an index past the end.
template <typename T>
QList<T> rotateToDefaultSubsong(QList<T> list, std::optional<int> index) {
  if (!index || *index <= 0 || *index >= list.size()) return list;
  QList<T> out = list.mid(*index);
  out += list.mid(0, *index);
  return out;
}

// Name tests of opening, usable anywhere.
// Lower-case extensions of files that may hold several songs (chip formats and modules).
bool isMultiSubsongExt(const QString& ext);
bool isBulkQueueCandidate(const QString& path, const std::function<bool(const QString&)>& canPlay);
bool isMt32BankMidi(const QString& path);
// A standard MIDI file holding system-exclusive messages and no sounding note.
bool midiIsSysexOnly(const QByteArray& bytes);
// The probe's subsongs as entries (known rows by engine number stand in); none when the
// probe gives fewer than two or nothing beyond a count.
std::optional<QList<TrackRecord>> subsongRecordsFrom(const QList<SubsongInfo>& subs,
                                                     const QString& path,
                                                     const std::optional<QString>& album,
                                                     const QHash<int, TrackRecord>& known);

class LocalOpenResolver {
public:
  using Sink = std::function<void(const QList<TrackRecord>& entries)>;
  using Report = std::function<void(LocalOpenNotice)>;
  // The entries one playlist may add, as many as the queue holds: a playlist of a million
  // lines is read only that far.
  static constexpr int kMaxPlaylistRows = 2000;

  explicit LocalOpenResolver(LocalOpenServices services, Report report = {},
                             const std::atomic_bool* cancel = nullptr);

  // The entries of every path in order, handed to sink one file (or playlist, or archive)
  // at a time. Reports nothingPlayable when no path is a folder or a candidate.
  void open(const QStringList& paths, const Sink& sink);
  QList<TrackRecord> tracksForLocalPaths(const QStringList& paths);
  QList<TrackRecord> tracksForLocalPath(const QString& path);
  QList<TrackRecord> expandLocalModules(const QList<TrackRecord>& entries);

private:
  struct Batch;
  void resolveEach(const QStringList& paths, const QStringList& files, M3uLookupCache* cache,
                   const Sink& sink);
  void resolvePath(const QString& path, Batch& batch, const Sink& sink);
  void resolveFolder(const QString& dir, Batch& outer, const Sink& sink);
  QList<TrackRecord> inner(const QString& path, Batch& batch);
  QList<TrackRecord> playlistEntries(const QString& path, Batch& batch);
  QList<TrackRecord> fileEntries(const QString& path, Batch& batch);
  QList<TrackRecord> fillFromM3uHeader(const QString& path, QList<TrackRecord> entries,
                                       M3uLookupCache* cache);
  std::optional<QList<TrackRecord>> m3uSubsongsFor(const QString& path, M3uLookupCache* cache,
                                                   const std::optional<QString>& album);
  std::optional<QList<TrackRecord>> uadeEntries(const QString& path, const QString& base,
                                                const std::optional<QString>& album,
                                                bool numberByBase);
  QList<SubsongInfo> probe(const QString& path);
  void report(LocalOpenNotice n) const;
  bool cancelled() const;

  LocalOpenServices s_;
  Report report_;
  const std::atomic_bool* cancel_;
};

// One resolution on the opening thread (one at a time, in the order started). Deleting
// the job stops it at the next file.
class LocalOpenJob : public QObject {
  Q_OBJECT
public:
  static constexpr int kFlushIntervalMs = 100;
  static constexpr int kRowsPerPost = 200;

  LocalOpenJob(QStringList paths, LocalOpenServices services, QObject* parent = nullptr);
  ~LocalOpenJob() override;

  // At quit: every resolution stops at its next file, and the opening thread is given up to
  // atMostMs to finish.
  static void stopAll(int atMostMs);

signals:
  void rows(const QList<TrackRecord>& rows);
  void notice(LocalOpenNotice notice);
  void finished();

private:
  std::shared_ptr<std::atomic_bool> cancel_;
};
