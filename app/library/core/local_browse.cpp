/*
 * Works out what the local files browser shows and what its selections mean. A disk listing, made
 * on a pool thread, supplies folder names and playable counts; buildLocalFolderView merges them
 * with the library's entries into rows and selection keys. The other functions take such keys back
 * and turn them into records to play, a plan for deleting, or a pruned selection. They share no
 * state: everything comes in as arguments, and the "dir:" and "track:" key forms are what ties
 * them together.
 */
#include "library/core/local_browse.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QtConcurrent>
#include <algorithm>

QString localDirKey(const QString& prefix) { return QStringLiteral("dir:") + prefix; }
QString localTrackKey(const QString& filePath) { return QStringLiteral("track:") + filePath; }

namespace {
// The test gets paths relative to the listed folder, not to sub: for sub "a" it sees "a/b/x.mp3".
// The iterator does not descend into linked directories, and linked files are skipped below.
int playableFilesBelow(const QDir& listed, const QString& sub, const LocalPlayableTest& playable) {
  int n = 0;
  QDirIterator it(listed.filePath(sub),
                  QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    it.next();
    const QFileInfo& f = it.fileInfo();
    if (!f.isSymLink() && f.isFile() && playable(listed.relativeFilePath(f.filePath()))) ++n;
  }
  return n;
}
}  // namespace

LocalDirListing listLocalDirNow(const QString& dir, const LocalPlayableTest& playable) {
  LocalDirListing out;
  const QFileInfo info(dir);
  // A missing folder gives the same empty listing as an empty one.
  if (!info.isDir()) return out;
  QDirIterator it(dir,
                  QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
  while (it.hasNext()) {
    it.next();
    const QFileInfo f = it.fileInfo();
    if (f.isSymLink()) continue;  // links are not followed
    if (f.isDir()) {
      out.folders.insert(f.fileName());
      // Without a test the deep walk below each folder is spared and playableBelow stays empty.
      if (playable)
        out.playableBelow.insert(f.fileName(), playableFilesBelow(QDir(dir), f.fileName(), playable));
    } else {
      const QString ext = f.suffix().toLower();
      if (ext == QLatin1String("m3u") || ext == QLatin1String("m3u8"))
        out.playlistFiles << f.absoluteFilePath();
    }
  }
  std::sort(out.playlistFiles.begin(), out.playlistFiles.end(),
            [](const QString& a, const QString& b) {
              return QFileInfo(a).fileName().toLower() < QFileInfo(b).fileName().toLower();
            });
  return out;
}

QFuture<LocalDirListing> listLocalDir(const QString& dir, LocalPlayableTest playable) {
  // Captured by value, since the caller's arguments may be gone when the pool thread starts. The
  // playable test runs on that thread too, so it must not touch widgets.
  return QtConcurrent::run([dir, playable] { return listLocalDirNow(dir, playable); });
}

// With relDir "a/" and entries "a/x.mp3", "a/b/y.mp3" and "a/b/c/z.mp3", x is shown as a track,
// folder b counts 2, and all three are in view.
LocalFolderView buildLocalFolderView(const QList<LocalEntry>& entries, const QString& relDir,
                                     const QString& query, const QSet<QString>& diskFolders,
                                     const QHash<QString, int>& playableOnDisk) {
  LocalFolderView v;
  const QString q = query.trimmed().toLower();
  QHash<QString, int> counts;
  QStringList order;
  for (const LocalEntry& e : entries) {
    if (!e.first.startsWith(relDir)) continue;
    const QString rest = e.first.mid(relDir.size());
    if (!q.isEmpty()) {
      // The rest of the path includes subfolder names, so a query that matches a folder shows
      // every track below it.
      if (rest.toLower().contains(q) || e.second.title.value_or(QString()).toLower().contains(q)) {
        v.shownTracks << e;
        v.tracksInView << e;
      }
      continue;
    }
    v.tracksInView << e;
    const qsizetype slash = rest.indexOf(QLatin1Char('/'));
    if (slash < 0) {
      v.shownTracks << e;
    } else {
      const QString name = rest.left(slash);
      if (!counts.contains(name)) order << name;
      ++counts[name];
    }
  }
  if (q.isEmpty()) {
    // Folders that exist on disk but hold no known track still get a row.
    for (const QString& name : diskFolders)
      if (!counts.contains(name)) {
        counts.insert(name, 0);
        order << name;
      }
    for (const QString& name : order) {
      // 3 tracks and 5 playable files give a count of 5 with 2 unregistered; 3 tracks and no disk
      // count give 3 and 0.
      const int tracks = counts.value(name), onDisk = playableOnDisk.value(name);
      v.folders.append({name, std::max(tracks, onDisk), std::max(0, onDisk - tracks)});
    }
    std::sort(v.folders.begin(), v.folders.end(),
              [](const LocalFolderEntry& a, const LocalFolderEntry& b) {
                return a.name.toLower() < b.name.toLower();
              });
    // Tracks inside subfolders get no key of their own, as the folder's key covers them.
    for (const LocalFolderEntry& f : v.folders)
      v.keysInView << localDirKey(relDir + f.name + QLatin1Char('/'));
  }
  for (const LocalEntry& e : v.shownTracks) v.keysInView << localTrackKey(e.second.filePath);
  return v;
}

QList<TrackRecord> expandLocalSelection(const QList<LocalEntry>& entries,
                                        const QSet<QString>& selection) {
  QStringList prefixes;
  for (const QString& key : selection)
    if (key.startsWith(QLatin1String("dir:"))) prefixes << key.mid(4);
  QList<TrackRecord> out;
  QSet<QString> seen;
  // Walking the entries rather than the selection gives a stable order, which a QSet lacks.
  for (const LocalEntry& e : entries) {
    const bool covered = selection.contains(localTrackKey(e.second.filePath)) ||
                         std::any_of(prefixes.begin(), prefixes.end(),
                                     [&](const QString& p) { return e.first.startsWith(p); });
    if (!covered || seen.contains(e.second.filePath)) continue;
    seen.insert(e.second.filePath);
    out << e.second;
  }
  return out;
}

LocalDeletePlan planLocalDelete(const QList<LocalEntry>& entries, const QStringList& selection) {
  LocalDeletePlan plan;
  QSet<QString> tracks;
  for (const QString& key : selection) {
    // 4 and 6 are the lengths of "dir:" and "track:"; a key with neither start is ignored.
    if (key.startsWith(QLatin1String("dir:")))
      plan.folderPrefixes << key.mid(4);
    else if (key.startsWith(QLatin1String("track:")))
      tracks.insert(key.mid(6));
  }
  QSet<QString> seen;
  for (const LocalEntry& e : entries) {
    const QString& path = e.second.filePath;
    if (!tracks.contains(path) || seen.contains(path)) continue;
    const bool underFolder = std::any_of(plan.folderPrefixes.begin(), plan.folderPrefixes.end(),
                                         [&](const QString& p) { return e.first.startsWith(p); });
    // The folder already accounts for this track: selecting "a/" and the file of "a/x.mp3" plans
    // the folder alone.
    if (underFolder) continue;
    seen.insert(path);
    plan.trackPaths << path;
  }
  return plan;
}

// Judged by the entries, not by the disk: a folder key stays while at least one entry lies below
// its prefix.
QSet<QString> pruneLocalSelection(const QSet<QString>& selection,
                                  const QList<LocalEntry>& entries) {
  QSet<QString> out;
  for (const QString& key : selection) {
    bool keep = false;
    if (key.startsWith(QLatin1String("dir:"))) {
      const QString prefix = key.mid(4);
      keep = std::any_of(entries.begin(), entries.end(),
                         [&](const LocalEntry& e) { return e.first.startsWith(prefix); });
    } else {
      keep = std::any_of(entries.begin(), entries.end(), [&](const LocalEntry& e) {
        return localTrackKey(e.second.filePath) == key;
      });
    }
    if (keep) out.insert(key);
  }
  return out;
}

QString localSegmentLabel(const QString& name, const QHash<QString, QString>& albumNames) {
  // value() is empty for an unknown name, so a missing album and one with an empty name both show
  // the folder's own name.
  const QString album = albumNames.value(name);
  return album.isEmpty() ? name : album;
}
