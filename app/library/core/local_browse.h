#pragma once
// The logic of the local files browser: one folder of the imports or downloads tree as
// rows (playlist files, folders with the number of tracks below them, the tracks directly
// inside), or, with a filter, every track below the folder that matches; what a selection
// of folders and tracks covers; and the listing of the folder on disk, off the UI thread.
// No widget.

#include "persistence/track_record.h"

#include <QFuture>
#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>

enum class LocalBrowseSource { imports = 0, downloads = 1 };

using LocalEntry = QPair<QString, TrackRecord>;  // path relative to the tree's root, record

struct LocalFolderEntry {
  QString name;   // the first path segment below the folder, as on disk
  int count = 0;  // tracks at any depth below it, or its playable files when there are more
  int unregistered = 0;  // of those, files on disk that are no track of the library
  friend bool operator==(const LocalFolderEntry&, const LocalFolderEntry&) = default;
};

struct LocalDirListing {
  QStringList playlistFiles;  // absolute paths of .m3u/.m3u8 files, by lower-cased base name
  QSet<QString> folders;      // names of the subdirectories
  // Playable files at any depth below each subdirectory (only with a playable test).
  QHash<QString, int> playableBelow;
};
// Lists dir (links not followed) on a pool thread: its playlists and subdirectories, and,
// given a playable test, the playable files below each subdirectory, so that a folder whose
// files the library does not know (an import cut short) shows what it holds.
using LocalPlayableTest = std::function<bool(const QString& pathBelowDir)>;
QFuture<LocalDirListing> listLocalDir(const QString& dir, LocalPlayableTest playable = {});
LocalDirListing listLocalDirNow(const QString& dir, const LocalPlayableTest& playable = {});

struct LocalFolderView {
  QList<LocalFolderEntry> folders;  // without a query only; sorted by lower-cased name
  QList<LocalEntry> shownTracks;    // directly inside, or with a query the matches below
  QList<LocalEntry> tracksInView;   // what play, radio and surprise act on, and the count
  QStringList keysInView;           // what "Select all" adds
};

// Keys of selectable rows: "dir:" + relative prefix (ending in "/"), "track:" + file path.
QString localDirKey(const QString& prefix);
QString localTrackKey(const QString& filePath);

// entries: the tracks of this folder and below (relative paths starting with relDir).
// query: trimmed, matched lower-cased (no accent folding) against the rest of the relative
// path and the title.
// playableOnDisk: a listing's playableBelow; a folder counts the larger of its tracks and its
// playable files.
LocalFolderView buildLocalFolderView(const QList<LocalEntry>& entries, const QString& relDir,
                                     const QString& query, const QSet<QString>& diskFolders,
                                     const QHash<QString, int>& playableOnDisk = {});

// The records a selection covers, in entry order, each path once.
QList<TrackRecord> expandLocalSelection(const QList<LocalEntry>& entries,
                                        const QSet<QString>& selection);

// A delete of a selection: the selected folder prefixes (in the given order) and the tracks
// selected on their own that lie under none of them (entry order, each path once).
struct LocalDeletePlan {
  QStringList folderPrefixes;
  QStringList trackPaths;
};
LocalDeletePlan planLocalDelete(const QList<LocalEntry>& entries, const QStringList& selection);

// The selection with every key dropped whose folder or track is gone.
QSet<QString> pruneLocalSelection(const QSet<QString>& selection, const QList<LocalEntry>& entries);

// A folder's label: the album name its id stands for (downloads), else the name.
QString localSegmentLabel(const QString& name, const QHash<QString, QString>& albumNames);
