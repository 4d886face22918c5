#pragma once
// ContainerSubsongs: the subsong list of one multi-song file (a SID tune, a chip rip with
// several tracks, a module set, an archive) without widgets. The subsongs come from the
// catalogue row's own track list when it has one; otherwise the file is found on disk or
// downloaded and probed (SID files with the service's tune information, UADE modules with
// their playable subsongs, SAP files with their default subsong, anything else by the
// generic probe). It knows the default subsong, the rows a queue start would leave out as
// too short, each subsong's row for the queue, the subsong scores, the favourite and the
// downloaded file that may be downloaded again or deleted (only the application's own).
// A file with a single subsong is played at once and the page asked to close.
//
// Owned by the page; every step after a wait checks that it still exists. UI thread.

#include "catalogue/search_result.h"
#include "catalogue/song_context.h"
#include "engine/engine_types.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>
#include <set>

class LocalFileHost;

struct ContainerPlayback {
  std::function<void(const SearchResult& row)> playOne;
  // The queue start in force at the moment of playing (none: only playOne).
  std::function<std::function<void(const QList<SearchResult>&, std::optional<int>)>()>
      albumQueue;
};

// Rows rotated so that the default subsong comes first (unchanged for none, 0 or out of range).

class ContainerSubsongs : public QObject {
  Q_OBJECT
public:
  // host: the player letting go of the file before it is deleted (none: nothing to let go).
  ContainerSubsongs(SearchResult row, ContainerPlayback playback, LocalFileHost* host = nullptr,
                    QObject* parent = nullptr);

  // Probe, the deletable file, the favourite and the scores.
  void start();
  QCoro::Task<void> probe();
  void setMinMs(qint64 ms);

  const SearchResult& row() const { return row_; }
  const std::optional<QList<SubsongInfo>>& entries() const { return entries_; }
  bool fromServer() const { return fromServer_; }
  bool probing() const { return probing_; }
  const std::optional<QString>& error() const { return error_; }
  bool favourite() const { return favourite_; }
  const std::optional<QString>& deletablePath() const { return deletablePath_; }
  const std::optional<QString>& localPath() const { return localPath_; }
  const QMap<qint64, SubsongScore>& scores() const { return scores_; }
  std::optional<int> defaultSubsong() const { return defaultSubsong_; }
  qint64 minMs() const { return minMs_; }
  // The library's and favourites' reference of the file.
  QString refId() const;

  QString containerName() const;
  // The entry's own title: none when every entry carries the first one's.
  std::optional<QString> ownTitle(const SubsongInfo& e) const;
  SearchResult rowFor(const SubsongInfo& e) const;
  QList<SearchResult> rows() const;
  std::set<int> skipped() const;  // positions in entries
  std::optional<qint64> totalDurationMs() const;

  void playEntry(const SubsongInfo& e);
  void playAll();
  // Adding asks ensureRef for the reference to store (it may import or refuse: none).
  QCoro::Task<void> toggleFavourite(
      std::function<QCoro::Task<std::optional<QString>>(QString refId)> ensureRef);
  // Downloads the file again; false when the catalogue has no address for it.
  QCoro::Task<bool> redownload();
  // The player lets go of the file, then it and its local entries go; false when refused.
  QCoro::Task<bool> deleteDownload();
  QCoro::Task<void> resolveDeletablePath();

signals:
  void changed();
  // A single subsong was played: the page closes.
  void closeRequested();

private:
  QCoro::Task<QList<SubsongInfo>> sidSubsongs(QString path);
  QCoro::Task<void> loadFavourite();
  QCoro::Task<void> loadScores();

  SearchResult row_;
  ContainerPlayback playback_;
  LocalFileHost* host_;
  std::optional<QList<SubsongInfo>> entries_;
  bool fromServer_ = false;
  bool probing_ = false;
  std::optional<QString> error_;
  bool favourite_ = false;
  std::optional<QString> deletablePath_;
  std::optional<QString> localPath_;
  QMap<qint64, SubsongScore> scores_;
  std::optional<int> defaultSubsong_;
  qint64 minMs_ = 5000;
  bool allTitlesEqual_ = false;
};
