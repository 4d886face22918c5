/*
 * Ties paths stored in the database to files on disk, and keeps the tables that hold them in step
 * when files move or vanish. Path helpers compare text first; ResolvedRoot and safeJoin then judge
 * a joined path by where it really lies once links are followed. expectedPathFor builds on them
 * and falls back to a search by name through ImportsIndex. The database functions work on the
 * caller's connection and select a file or a folder's contents by binary ranges. ResolvedRoot and
 * ImportsIndex remember what they first found, so a long-lived instance does not follow later
 * changes on disk.
 */
#include "persistence/local_files.h"

#include <QStandardPaths>
#include "platform/app_log.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>
#include <sqlite3.h>
#include <sys/stat.h>

namespace localdb {

namespace {
const QString kSep = QStringLiteral("/");

// Keeps a lone slash, so the filesystem root does not become an empty string: "/a//" gives "/a"
// and "//" gives "/".
QString stripTrailingSlash(QString p) {
  while (p.size() > 1 && p.endsWith(u'/')) p.chop(1);
  return p;
}

// Path of p with links resolved as far as the path exists.
QString resolved(const QString& p) {
  QFileInfo fi(p);
  if (fi.exists()) return fi.canonicalFilePath();
  // Resolve the deepest existing ancestor so a missing file below a linked folder is
  // still judged by where that folder really is.
  QString head = QDir::cleanPath(p);
  // Collects the missing part while head climbs. With only "/link" present, "/link/x/y.mod" leaves
  // head at "/link" and tail at "/x/y.mod"; the tail is then put back under the link's target.
  QString tail;
  while (!head.isEmpty() && head != kSep && !QFileInfo::exists(head)) {
    const qsizetype i = head.lastIndexOf(u'/');
    if (i < 0) break;
    tail = head.mid(i) + tail;
    head = head.left(i);
  }
  // head is empty when even the first folder is missing: "/x/a" leaves tail "/x/a", and joining it
  // to "/" gives "//x/a", which cleanPath folds back.
  const QString canon = QFileInfo(head.isEmpty() ? kSep : head).canonicalFilePath();
  // canonicalFilePath is empty for something that does not exist, as with a bare relative name;
  // the cleaned text is then the best answer.
  return canon.isEmpty() ? QDir::cleanPath(p) : QDir::cleanPath(canon + tail);
}
}  // namespace

// A path that ends in a slash gives an empty name, so callers must be ready for one.
QString lastComponent(const QString& p) {
  const qsizetype i = p.lastIndexOf(u'/');
  return i < 0 ? p : p.mid(i + 1);
}

// Empty both for a bare name and for an entry directly under "/", since the slash itself is not
// kept.
QString folderOf(const QString& path) {
  const qsizetype i = path.lastIndexOf('/');
  return i < 0 ? QString() : path.left(i);
}

bool regularFileExists(const QString& path) {
  // One stat: QFileInfo asks twice (exists, then type).
  if (path.isEmpty()) return false;
  struct stat st;
  // stat follows links, so a link to a regular file counts, while a folder or a dangling link does
  // not.
  return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

// Compares text only: links and ".." are not resolved, so callers clean the path first. The root
// counts as within itself. The added separator keeps "/a/bc" out of "/a/b".
bool pathIsWithin(const QString& path, const QString& root) {
  const QString r = stripTrailingSlash(root);
  if (r.isEmpty() || path.isEmpty()) return false;
  return path == r || path.startsWith(r + kSep);
}

// The documents folder lies inside the support folder, so a path under it is within both roots;
// code that tries the roots in turn depends on their order.
AppRoots standardAppRoots() {
  const QString appSupport = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  return {appSupport + QStringLiteral("/documents"), appSupport};
}

std::optional<QString> relPathOf(const AppRoots& roots, const std::optional<QString>& path) {
  if (!path || path->isEmpty()) return std::nullopt;
  // Documents come first because they are nested in the support folder: "documents/a.mod" below
  // the support folder must give "a.mod", not "documents/a.mod". A path equal to a root gives
  // nothing.
  for (const QString& root : {roots.documentsDir, roots.appSupportDir}) {
    const QString r = stripTrailingSlash(root);
    if (!r.isEmpty() && path->startsWith(r + kSep)) return path->mid(r.size() + 1);
  }
  return std::nullopt;
}

// A track without a usable path gives nullopt, and so does one whose file lies outside both roots.
std::optional<QString> relPathOfTrack(sqlite3* db, const AppRoots& roots, const QString& trackId) {
  const auto v = optText(queryValue(db, "SELECT file_path FROM tracks WHERE id = ?", {trackId}));
  return relPathOf(roots, v);
}

namespace {
// Either separator counts, so a backslash form of ".." from the account is caught too.
bool hasDotDotSegment(QStringView rel) {
  qsizetype start = 0;
  // Runs one step past the last character so that the final segment is tested too, as in "a/..";
  // the size test comes first and keeps rel[i] in range. Only a whole segment matches: "a..b"
  // passes.
  for (qsizetype i = 0; i <= rel.size(); ++i)
    if (i == rel.size() || rel[i] == u'/' || rel[i] == u'\\') {
      if (rel.sliced(start, i - start) == u"..") return true;
      start = i + 1;
    }
  return false;
}
}  // namespace

// Resolves the root once for all the paths judged against it. An empty root leaves real empty, and
// pathIsWithin then refuses everything.
ResolvedRoot::ResolvedRoot(const QString& root) : path(stripTrailingSlash(root)) {
  if (!path.isEmpty()) real = resolved(path);
}

// The real path of a file among many in the same folders: the folder is resolved once,
// and the file itself only needs a look of its own when it is a link.
QString ResolvedRoot::realPathOf(const QString& p) const {
  const QString clean = QDir::cleanPath(p);
  const qsizetype slash = clean.lastIndexOf(u'/');
  // A bare name, or an entry directly under "/", has no folder part to look up in the cache.
  if (slash <= 0) return resolved(p);
  const QString leaf = clean.mid(slash + 1);
  // cleanPath keeps ".." where it cannot fold it, as in the relative "../..". Such a leaf is not a
  // name inside its folder, so the shortcut below would be wrong.
  if (leaf == QLatin1String(".") || leaf == QLatin1String("..")) return resolved(p);
  struct stat st;
  // lstat looks at the link itself where stat would report its target. A failed call, as for a
  // file not there yet, goes on to the folder's real path.
  const int rc = ::lstat(QFile::encodeName(clean).constData(), &st);
  if (rc == 0 && S_ISLNK(st.st_mode)) return resolved(p);
  const QString dir = clean.left(slash);
  auto it = realDirs_.constFind(dir);
  if (it == realDirs_.cend()) {
    // An empty entry is stored for a missing folder, so later files in it skip this test but still
    // go through resolved one by one.
    const QFileInfo fi(dir);
    // Only an existing folder gives a reusable answer; anything else takes the long way.
    it = realDirs_.insert(dir, fi.isDir() ? fi.canonicalFilePath() : QString());
  }
  if (it->isEmpty()) return resolved(p);
  // Present or not, the file's real path is its name under the real folder.
  return QDir::cleanPath(*it + kSep + leaf);
}

std::optional<QString> safeJoin(const ResolvedRoot& root, const QString& relPath) {
  // Refuses absolute forms and ".." before joining. A null character is refused too, because the C
  // calls would end the path there and look at another file than the one named.
  if (root.path.isEmpty() || relPath.isEmpty() || relPath.startsWith(u'/') ||
      relPath.startsWith(u'\\') || relPath.contains(QChar(0)) || hasDotDotSegment(relPath))
    return std::nullopt;
  const QString& r = root.path;
  const QString joined = QDir::cleanPath(r + kSep + relPath);
  // After cleaning, a relPath such as "." comes out as the root itself, which is no file below it;
  // hence the second test.
  if (!pathIsWithin(joined, r) || joined == r) return std::nullopt;
  // A link inside the root may point anywhere: judge where the file really is.
  if (!pathIsWithin(root.realPathOf(joined), root.real)) return std::nullopt;
  // Returns the path as spelled under the root, not its resolved form, so that it still begins
  // with root.path and relPathOf can shorten it again.
  return joined;
}

// Resolves the root at each call. For many paths, build one ResolvedRoot and use the other
// overload, which also reuses its folder cache.
std::optional<QString> safeJoin(const QString& root, const QString& relPath) {
  return safeJoin(ResolvedRoot(root), relPath);
}

ResolvedAppRoots::ResolvedAppRoots(const AppRoots& roots)
    : documents(roots.documentsDir), appSupport(roots.appSupportDir) {}

bool isWithinAppRoots(const ResolvedAppRoots& roots, const QString& path) {
  // Only a path already in clean absolute form is accepted; one with a trailing slash or a ".." is
  // refused rather than tidied.
  if (path.isEmpty() || !QDir::isAbsolutePath(path) || QDir::cleanPath(path) != path) return false;
  std::optional<QString> real;
  for (const ResolvedRoot* root : {&roots.documents, &roots.appSupport}) {
    if (root->path.isEmpty() || !pathIsWithin(path, root->path)) continue;
    // Resolved at most once, and only when the text already lies under a root, so unrelated paths
    // cost no disk access.
    if (!real) real = resolved(path);
    // Text and real location must agree on the same root. A link in documents that leads elsewhere
    // in the support folder fails the first root but passes the second when documents is nested
    // there.
    if (pathIsWithin(*real, root->real)) return true;
  }
  return false;
}

bool isWithinAppRoots(const AppRoots& roots, const QString& path) {
  return isWithinAppRoots(ResolvedAppRoots(roots), path);
}

QString readableRelPath(const QString& relPath, const QHash<QString, QString>& names) {
  if (names.isEmpty() || relPath.isEmpty()) return relPath;
  static const QRegularExpression kSeparators(QStringLiteral("[/\\\\]"));
  QStringList segs = relPath.split(kSeparators);
  // Replaces whole segments only, and an unknown one stays as it is: with "12" named "Foo",
  // "12/a12.mod" becomes "Foo/a12.mod".
  for (QString& s : segs) s = names.value(s, s);
  // Backslashes come out as slashes here, but the early return for an empty map leaves them
  // untouched.
  return segs.join(kSep);
}

// Finds a file by name, ignoring case, anywhere below the folder, and answers only when the name
// is unique there. The tree is walked at the first call and never again by this instance, so files
// added later are not seen.
std::optional<QString> ImportsIndex::find(const QString& fileName) {
  if (!built_) {
    built_ = true;
    // Names met more than once. Without this set, a third copy would find the key gone from map_
    // and be inserted as if it were unique.
    QSet<QString> dropped;
    QDirIterator it(folder_, QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString p = it.next();
      const QString key = lastComponent(p).toLower();
      if (dropped.contains(key)) continue;
      if (map_.contains(key)) {
        map_.remove(key);
        dropped.insert(key);
      } else {
        map_.insert(key, p);
      }
    }
  }
  const auto i = map_.constFind(fileName.toLower());
  return i == map_.cend() ? std::nullopt : std::optional<QString>(*i);
}

// Tries relPath under documents, then under the support folder, and takes the first that exists.
// If neither does, the documents path is returned although missing, as the place where the file
// belongs. Only a relPath that is absent, or that gives no such path, leads to the search by name.
QString expectedPathFor(const AppRoots& roots, ImportsIndex& index, const QString& fileName,
                        const std::optional<QString>& relPath, const ExistsFn& exists) {
  if (relPath && !relPath->isEmpty()) {
    const auto inDocs = safeJoin(roots.documentsDir, *relPath);
    if (inDocs && exists(*inDocs)) return *inDocs;
    const auto inSupport = safeJoin(roots.appSupportDir, *relPath);
    if (inSupport && exists(*inSupport)) return *inSupport;
    if (inDocs) return *inDocs;
  }
  // The name comes from the account: only its last component is ever used.
  const QString name = lastComponent(QString(fileName).replace(u'\\', u'/'));
  if (const auto hit = index.find(name)) return *hit;
  // These names would point at the imports folder or its parent instead of a file in it, so a
  // fixed name stands in. A fileName such as "a/" gets here with an empty name.
  if (name.isEmpty() || name == QLatin1String("..") || name == QLatin1String("."))
    return roots.importsFolder() + kSep + QStringLiteral("_");
  return roots.importsFolder() + kSep + name;
}

// Holds three placeholders, to be filled by pathOrBelowParams in the same order. The outer
// parentheses let callers append AND conditions without the OR taking them in.
QString pathOrBelowClause(const QString& c) {
  return QStringLiteral("(%1 = ? OR (%1 >= ? AND %1 < ?))").arg(c);
}

// For "/m/a" the values are "/m/a", "/m/a/" and the upper bound of "/m/a/". Starting the range at
// the slash keeps the neighbour "/m/ab" out.
Params pathOrBelowParams(const QString& path) {
  const QString p = stripTrailingSlash(path);
  return {p, p + kSep, prefixUpperBound(p + kSep)};
}

namespace {
// Takes one row per file, the one with no entry path and subsong 0, and keeps those whose file
// present reports. The string in each pair is the path relative to the download folder.
QList<QPair<QString, TrackRecord>> downloadRows(sqlite3* db, const AppRoots& roots,
                                                const PresentFn& present, bool withNames) {
  const QString folder = stripTrailingSlash(roots.downloadFolder());
  const Rows rows =
      query(db,
            "SELECT * FROM tracks WHERE entry_path = '' AND subsong_idx = 0 AND file_path >= ? AND "
            "file_path < ?",
            {folder + kSep, prefixUpperBound(folder + kSep)});
  QStringList paths;
  for (const Row& r : rows)
    if (const QString p = text(r.value("file_path")); !p.isEmpty()) paths << p;
  // Asks about all the paths in one go, and not at all when there are none.
  const QSet<QString> here = paths.isEmpty() ? QSet<QString>() : present(paths);
  // Only the listing shows album names, so the count skips the three queries behind them.
  const QHash<QString, QString> names = withNames ? albumNamesById(db) : QHash<QString, QString>();
  QList<QPair<QString, TrackRecord>> out;
  for (const Row& r : rows) {
    const QString p = text(r.value("file_path"));
    if (p.isEmpty() || !here.contains(p)) continue;
    TrackRecord t = TrackRecord::fromMap(r);
    // A name stored on the track wins; the one found by album id fills in only when it is missing
    // or empty.
    if ((!t.metaAlbum || t.metaAlbum->isEmpty()) && t.albumId && names.contains(*t.albumId))
      t.metaAlbum = names.value(*t.albumId);
    out.append({p.mid(folder.size() + 1), t});
  }
  // Stable, so paths that differ only in case keep the order in which the query gave them.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    return a.first.toLower() < b.first.toLower();
  });
  return out;
}
}  // namespace

QList<QPair<QString, TrackRecord>> getDownloadedTracks(sqlite3* db, const AppRoots& roots,
                                                       const PresentFn& present) {
  return downloadRows(db, roots, present, true);
}

// Goes through the same rows and presence check as the listing, so that the number agrees with
// what is shown.
qint64 countDownloadedTracks(sqlite3* db, const AppRoots& roots, const PresentFn& present) {
  return downloadRows(db, roots, present, false).size();
}

QList<QPair<QString, TrackRecord>> getLocalImports(sqlite3* db) {
  QList<QPair<QString, TrackRecord>> out;
  // NOCASE folds ASCII letters only, so accented capitals sort differently here than in
  // downloadRows, which uses toLower.
  for (const Row& r : query(db,
                            "SELECT * FROM tracks WHERE local_rel_path IS NOT NULL ORDER BY "
                            "local_rel_path COLLATE NOCASE ASC"))
    out.append({text(r.value("local_rel_path")), TrackRecord::fromMap(r)});
  return out;
}

qint64 countLocalImports(sqlite3* db) {
  return integer(
      queryValue(db, "SELECT count(*) AS n FROM tracks WHERE local_rel_path IS NOT NULL"));
}

QHash<QString, QStringList> filePathsForLocalAlbums(sqlite3* db, const QSet<QString>& albumNames) {
  QHash<QString, QStringList> out;
  const QStringList names(albumNames.cbegin(), albumNames.cend());
  // Works in blocks to stay below SQLite's cap on bound values per statement: 900 names make
  // blocks of 400, 400 and 100. A name falls in one block only, so DISTINCT within each is enough
  // to keep a path from being listed twice for it.
  for (qsizetype i = 0; i < names.size(); i += 400) {
    const QStringList chunk = names.mid(i, 400);
    Params p(chunk.cbegin(), chunk.cend());
    for (const Row& r : query(db,
                              "SELECT DISTINCT meta_album, file_path FROM tracks WHERE album_id IS "
                              "NULL AND meta_album "
                              "IN (" +
                                  placeholders(chunk.size()) + ")",
                              p))
      out[text(r.value("meta_album"))].append(text(r.value("file_path")));
  }
  return out;
}

QStringList filePathsForOnlineIdPrefix(sqlite3* db, const QString& prefix) {
  // A binary range rather than LIKE, which would ignore ASCII case.
  QStringList out;
  for (const Row& r :
       query(db, "SELECT DISTINCT file_path FROM tracks WHERE online_id >= ? AND online_id < ?",
             {prefix, prefixUpperBound(prefix)}))
    out << text(r.value("file_path"));
  return out;
}

// With both an id and a name, a track matching either one is included, so files of another album
// with the same name come along.
QStringList albumCachedFilePaths(sqlite3* db, const std::optional<QString>& albumId,
                                 const std::optional<QString>& albumName) {
  QStringList conds;
  Params p;
  // The comma puts the condition and its value under the same if, so placeholders and values stay
  // in step.
  if (albumId && !albumId->isEmpty()) conds << "album_id = ?", p << *albumId;
  if (albumName && !albumName->isEmpty()) conds << "meta_album = ?", p << *albumName;
  // With neither given, the statement would end in a bare WHERE and fail to parse.
  if (conds.isEmpty()) return {};
  QStringList out;
  for (const Row& r :
       query(db, "SELECT DISTINCT file_path FROM tracks WHERE " + conds.join(" OR "), p))
    out << text(r.value("file_path"));
  return out;
}

QHash<QString, QString> albumNamesById(sqlite3* db) {
  QHash<QString, QString> out;
  const auto take = [&](const QString& sql) {
    for (const Row& r : query(db, sql)) {
      const QString id = text(r.value("k")), name = text(r.value("n"));
      // The first name found for an id stays, so the order of the three calls below is the order
      // of preference: library, tracks, then recent albums.
      if (!id.isEmpty() && !name.isEmpty() && !out.contains(id)) out.insert(id, name);
    }
  };
  take("SELECT ref_id AS k, name AS n FROM library_items WHERE type = 'album'");
  take(
      "SELECT DISTINCT album_id AS k, meta_album AS n FROM tracks WHERE album_id IS NOT NULL AND "
      "meta_album IS NOT "
      "NULL");
  take("SELECT album_id AS k, meta_album AS n FROM recent_albums WHERE album_id IS NOT NULL");
  return out;
}

bool hasLocalAlbum(sqlite3* db, const QString& albumName) {
  return queryOne(db, "SELECT 1 FROM tracks WHERE meta_album = ? LIMIT 1", {albumName}).has_value();
}

// Needs two different files, unlike hasLocalAlbum, for which one row is enough. DISTINCT makes one
// file with many subsongs count once, and LIMIT 2 stops as soon as the answer is known.
bool hasLocalAlbumByName(sqlite3* db, const QString& albumName) {
  if (albumName.isEmpty()) return false;
  return query(db,
               "SELECT DISTINCT file_path FROM tracks WHERE album_id IS NULL AND meta_album = ? "
               "LIMIT 2",
               {albumName})
             .size() > 1;
}

// COALESCE makes a null favourite flag count as not favourite; a plain comparison with null would
// leave such a row in place.
void removeStaleImportEntry(sqlite3* db, const QString& refId) {
  exec(db,
       "DELETE FROM library_items WHERE type = 'track' AND ref_id = ? AND COALESCE(is_favorite, 0) "
       "= 0",
       {refId});
}

int deleteEntriesUnderPath(sqlite3* db, const QString& path, bool keepUserState) {
  const auto work = [&] {
    const QString m = pathOrBelowClause("file_path");
    const Params mp = pathOrBelowParams(path);
    // Read before the deletion, since afterwards the rows that tell which albums are affected may
    // be gone.
    QStringList albumIds;
    for (const Row& r : query(db,
                              "SELECT DISTINCT album_id FROM tracks WHERE " + m +
                                  " AND album_id IS NOT NULL AND album_id != ''",
                              mp))
      albumIds << text(r.value("album_id"));
    const QString userState =
        "(in_library = 1 OR is_favorite = 1 OR play_count > 0 OR last_played_at IS NOT NULL)";
    int deleted = 0;
    if (keepUserState) {
      // Rows carrying user state survive but lose duration, subsong count and position, the values
      // read from the file; the other rows are deleted next.
      exec(db,
           "UPDATE tracks SET duration_s = NULL, subsong_count = NULL, position = NULL WHERE " + m +
               " AND " + userState,
           mp);
      exec(db, "DELETE FROM tracks WHERE " + m + " AND NOT " + userState, mp);
    } else {
      exec(db, "DELETE FROM tracks WHERE " + m, mp);
    }
    // Must be read straight after the track deletion, because the statements below replace the
    // count. Rows that were only cleared are not in it.
    deleted = changes(db);
    exec(db, "DELETE FROM recent_albums WHERE " + m, mp);
    // The mark promises a number of tracks that may no longer be there, so it goes even when some
    // rows were kept.
    for (const QString& id : albumIds)
      exec(db, "DELETE FROM album_materialised WHERE album_id = ?", {id});
    return deleted;
  };
  // Autocommit is off when a transaction is already open. SQLite does not nest BEGIN, so the work
  // then joins the caller's transaction and is committed or rolled back with it.
  if (sqlite3_get_autocommit(db) == 0) return work();
  return transaction(db, work);
}

void rewriteLocalPathPrefix(sqlite3* db, const QString& oldPathIn, const QString& root,
                            bool isDirectory, const QString& newPathIn) {
  const QString oldPath = stripTrailingSlash(oldPathIn), newPath = stripTrailingSlash(newPathIn);
  // Every value that begins with fromPrefix gets toPrefix in its place.
  const auto rewritePrefix = [&](const QString& table, const QString& col,
                                 const QString& fromPrefix, const QString& toPrefix) {
    // A binary range, not LIKE: "Foo" must not match "foo/…", and "%" or "_" are literal.
    // substr counts characters, so SQLite measures the prefix too (a QString counts
    // UTF-16 units, two for a character outside the BMP).
    exec(db,
         QStringLiteral(
             "UPDATE %1 SET %2 = ?1 || substr(%2, length(?2) + 1) WHERE %2 >= ?2 AND %2 < ?3")
             .arg(table, col),
         {toPrefix, fromPrefix, prefixUpperBound(fromPrefix)});
  };
  // For a folder the slash is part of the prefix, so moving "/m/a" to "/m/b" turns "/m/a/x.mod"
  // into "/m/b/x.mod" and leaves "/m/ab/x.mod" alone. A file has to match exactly.
  const auto rewrite = [&](const QString& table, const QString& col, const QString& from,
                           const QString& to) {
    if (isDirectory)
      rewritePrefix(table, col, from + kSep, to + kSep);
    else
      exec(db, QStringLiteral("UPDATE %1 SET %2 = ? WHERE %2 = ?").arg(table, col), {to, from});
  };
  // One transaction for all tables, so a failure midway cannot leave tracks and playlists naming
  // different paths.
  transaction(db, [&] {
    rewrite("tracks", "file_path", oldPath, newPath);
    rewrite("playlist_tracks", "file_path", oldPath, newPath);
    rewrite("recent_albums", "file_path", oldPath, newPath);
    // Covers found beside the files are stored as paths too: a folder takes the pictures
    // inside it along, a file its own sidecars (its name followed by an extension).
    for (const char* table : {"tracks", "recent_albums", "library_items"}) {
      // The dot closes the prefix for a file: moving "/m/a.mod" takes "/m/a.mod.jpg" along but not
      // "/m/a.mod2.jpg".
      if (isDirectory)
        rewrite(table, "artwork_url", oldPath, newPath);
      else
        rewritePrefix(table, "artwork_url", oldPath + QLatin1Char('.'), newPath + QLatin1Char('.'));
    }
    const QString r = stripTrailingSlash(root);
    // Relative columns can be rewritten only when both paths lie strictly below the root; the root
    // itself has no relative part to cut out.
    if (pathIsWithin(oldPath, r) && pathIsWithin(newPath, r) && oldPath != r && newPath != r) {
      const QString oldRel = oldPath.mid(r.size() + 1), newRel = newPath.mid(r.size() + 1);
      rewrite("tracks", "local_rel_path", oldRel, newRel);
      rewrite("playlist_tracks", "rel_path", oldRel, newRel);
    }
    // A reference is the path, or the path and "?subsong=n". The path itself may hold a
    // "?", so the reference is matched against the old path, never split at its first "?".
    for (const Row& row : query(db, "SELECT id, ref_id FROM library_items WHERE type = 'track'")) {
      const QString ref = text(row.value("ref_id"));
      const bool moved =
          isDirectory ? ref.startsWith(oldPath + kSep)
                      : ref == oldPath || ref.startsWith(oldPath + QStringLiteral("?subsong="));
      if (!moved) continue;
      // Keeps whatever follows the old path: nothing, "?subsong=2", or "/x.mod" for a folder. Both
      // lengths are in UTF-16 units here, so no SQL measuring is needed.
      exec(db, "UPDATE library_items SET ref_id = ? WHERE id = ?",
           {newPath + ref.mid(oldPath.size()), row.value("id")});
    }
  });
}

// Removes the other rows of one online id and subsong whose file is gone, and returns how many.
// The row at keepPath is left out by the query, whether or not its file exists.
int pruneMissingDuplicates(sqlite3* db, const QString& onlineId, qint64 subsong,
                           const QString& keepPath, const ExistsFn& exists) {
  const Rows rows = query(
      db,
      "SELECT id, file_path FROM tracks WHERE online_id = ? AND subsong_idx = ? AND file_path <> ?",
      {onlineId, subsong, keepPath});
  Params ids;
  for (const Row& r : rows) {
    bool here = false;
    try {
      here = exists(text(r.value("file_path")));
    } catch (...) {
    }
    if (!here) ids << r.value("id");
  }
  if (ids.isEmpty()) return 0;
  exec(db, "DELETE FROM tracks WHERE id IN (" + placeholders(ids.size()) + ")", ids);
  logLine(logPersistence(),
          QStringLiteral("LocalDb prune: %1 doublon(s) au fichier absent pour %2#%3")
              .arg(ids.size())
              .arg(onlineId)
              .arg(subsong));
  return int(ids.size());
}

// Records how many tracks the album had, for pruneStaleAlbumMaterialised to compare later. A new
// mark replaces the old one, and its time is in seconds.
void markAlbumMaterialised(sqlite3* db, const QString& albumId, qint64 trackCount) {
  if (albumId.isEmpty()) return;
  exec(db, "INSERT OR REPLACE INTO album_materialised (album_id, track_count, at) VALUES (?, ?, ?)",
       {albumId, trackCount, QDateTime::currentSecsSinceEpoch()});
}

bool isAlbumMaterialised(sqlite3* db, const QString& albumId) {
  if (albumId.isEmpty()) return false;
  return queryOne(db, "SELECT 1 FROM album_materialised WHERE album_id = ? LIMIT 1", {albumId})
      .has_value();
}

void clearAlbumMaterialised(sqlite3* db) { exec(db, "DELETE FROM album_materialised"); }

int pruneStaleAlbumMaterialised(sqlite3* db) {
  int n = 0;
  for (const Row& r : query(db,
                            "SELECT m.album_id AS id, m.track_count AS promised, (SELECT count(*) "
                            "FROM tracks t WHERE "
                            "t.album_id = m.album_id) AS actual FROM album_materialised m")) {
    // A mark falls only when tracks are missing: with 12 promised, 10 present removes it, while 12
    // or 13 keeps it. Rows are counted, so each subsong with the album's id counts.
    if (integer(r.value("actual")) < integer(r.value("promised"))) {
      exec(db, "DELETE FROM album_materialised WHERE album_id = ?", {r.value("id")});
      ++n;
    }
  }
  return n;
}

std::optional<QString> getDownloadSourceUrl(sqlite3* db, const QString& onlineId) {
  return optText(queryValue(
      db, "SELECT source_url FROM download_sources WHERE online_id = ? LIMIT 1", {onlineId}));
}

// Replaces the address already stored for the id. updated_at is in milliseconds, unlike the
// seconds kept in album_materialised.
void setDownloadSourceUrl(sqlite3* db, const QString& onlineId, const QString& url) {
  exec(db,
       "INSERT OR REPLACE INTO download_sources (online_id, source_url, updated_at) VALUES (?, ?, "
       "?)",
       {onlineId, url, QDateTime::currentMSecsSinceEpoch()});
}

void clearDownloadSourceUrl(sqlite3* db, const QString& onlineId) {
  if (onlineId.isEmpty()) return;
  exec(db, "DELETE FROM download_sources WHERE online_id = ?", {onlineId});
}

}  // namespace localdb
