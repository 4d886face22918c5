/*
 * Works out where a search result lives on disk and how its length is shown. A row is turned into
 * folder segments and a file name, these are joined under the base directory, and the finished
 * path is checked against the online library root before a caller gets it. Text taken from a row
 * passes through the segment cleaning before it becomes a folder or file name. The documents
 * override is shared state that the base directory reads on each call, so setting it late moves
 * the paths computed from then on.
 */
#include "catalogue/utf8_literal.h"
#include "catalogue/quaven_db.h"
#include "catalogue/file_names.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>
#include <cmath>

using catalogue::baseOf;
using catalogue::present;
using catalogue::stemOf;
namespace {

using catalogue::L;
// Empty means no override, so setDocumentsDir with an empty string sends baseDir back to the
// application data folder.
QString gDocumentsDirOverride;

// Extension with its dot, as path libraries give it: "" for none or a leading-dot name.
QString extensionWithDot(const QString& path) {
  const QString b = baseOf(path);
  const int dot = b.lastIndexOf(QLatin1Char('.'));
  // Covers both no dot (-1) and a leading dot (0): "tune.vgm" gives ".vgm", ".vgm" gives "", while
  // "tune." gives "." and so counts as having an extension.
  return dot <= 0 ? QString() : b.mid(dot);
}

// Lower case and without the dot. The lookup is case-sensitive, so an extension has to be brought
// to that form first.
const QStringList& archiveExts() {
  static const QStringList s{L("zip"), L("7z"),  L("rar"), L("gz"),
                             L("tar"), L("lha"), L("lzh"), L("xz")};
  return s;
}

// A URL ending in one of these names the script that serves the file, not the file's format, so
// effectiveFilename disregards it.
const QStringList& pageExts() {
  static const QStringList s{L("php"), L("html"), L("htm"), L("asp"), L("aspx"),
                             L("jsp"), L("cgi"),  L("pl"),  L("do"),  L("action")};
  return s;
}

QUrl parseUrl(const QString& url) {
  const QUrl u(url, QUrl::StrictMode);
  // Through archiveStem and effectiveFilename this exception can also leave dirSegments and
  // localPath, so a malformed download URL gives no path at all.
  if (!u.isValid()) throw FormatException(L("invalid download URL: ") + u.errorString());
  return u;
}

QString lastUrlSegment(const QString& url) {
  // Uses the path alone, so "/get/a.zip?x=1" gives "a.zip" and a path ending in a slash gives "".
  // QUrl decodes the path, so an encoded slash splits it too.
  return parseUrl(url).path().section(QLatin1Char('/'), -1);
}

std::optional<QString> archiveNameStem(const QString& text) {
  if (text.isEmpty()) return std::nullopt;
  const QString b = baseOf(text);
  const QString ext = extensionWithDot(b).mid(1).toLower();
  if (!archiveExts().contains(ext)) return std::nullopt;
  const QString stem = stemOf(baseOf(b)).trimmed();
  if (stem.isEmpty()) return std::nullopt;
  return QuavenDb::sanitize(stem);
}

// The deepest existing ancestor resolved through symlinks, with the rest appended.
QString resolvedPath(const QString& path) {
  QString p = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
  QStringList rest;
  // A download target usually does not exist yet, and canonicalFilePath returns an empty string
  // for a missing path. With only /data/online on disk, /data/online/a/b.vgm leaves p at
  // /data/online and rest as "a", "b.vgm"; prepending keeps their order.
  while (!QFileInfo::exists(p)) {
    const int slash = p.lastIndexOf(QLatin1Char('/'));
    // Stops before p could become empty: a missing "/x" stays "/x" and is used as it is below.
    if (slash <= 0) break;
    rest.prepend(p.mid(slash + 1));
    p = p.left(slash);
  }
  const QString canonical = QFileInfo(p).canonicalFilePath();
  QString out = canonical.isEmpty() ? p : canonical;
  for (const QString& r : rest) out += QLatin1Char('/') + r;
  return QDir::cleanPath(out);
}

}  // namespace

// ---------------------------------------------------------------- labels

QString QuavenDb::formatDurationMs(qint64 ms) {
  // Fractions of a second are cut, not rounded: 3725999 ms is 3725 s, so 1 h, 2 min, 5 s and
  // "1:02:05". 65000 ms gives "1:05", as minutes are padded only after an hour.
  const qint64 s = ms / 1000, h = s / 3600, m = (s % 3600) / 60, sec = s % 60;
  const QString two = QStringLiteral("%1").arg(sec, 2, 10, QLatin1Char('0'));
  if (h > 0) return QStringLiteral("%1:%2:%3").arg(h).arg(m, 2, 10, QLatin1Char('0')).arg(two);
  return QStringLiteral("%1:%2").arg(m).arg(two);
}

bool QuavenDb::isContainerFormat(const QString& ext) {
  static const QStringList containers{L("nsf"), L("nsfe"), L("ay"),  L("gbs"), L("kss"),  L("sap"),
                                      L("hes"), L("vgm"),  L("vgz"), L("sid"), L("psid"), L("rsid"),
                                      L("mgs"), L("bgm"),  L("opx"), L("mpk"), L("mbm")};
  return containers.contains(ext);
}

bool QuavenDb::isContainerRow(const SearchResult& row) {
  // A row with a track position is one entry of something larger, so it is not a container
  // whatever its count or format says.
  if (row.trackPosition) return false;
  if (row.subsongCount.value_or(0) > 1) return true;
  const QString fmt = row.formatExt.toLower();
  if (fmt == QLatin1String("adl") && !row.resolvedSubsong) return true;
  // The format list is only a guess for rows without a count: "sid" with no count is a container,
  // "sid" with a count of 1 is not.
  return !row.subsongCount && isContainerFormat(fmt);
}

std::optional<qint64> QuavenDb::listDurationMs(const SearchResult& row) {
  // A row counts as the whole file only if no track was matched, no subsong was resolved and the
  // index is 0. Otherwise the matched track's length comes first and the row's own duration
  // second.
  const bool whole =
      !row.matchTrackTitle && !row.matchTrackIndex && !row.resolvedSubsong && row.subsongIdx == 0;
  if (whole)
    return isContainerRow(row) ? (row.durationMs ? row.durationMs : row.totalLengthMs)
                               : row.totalLengthMs;
  return row.matchTrackLengthMs ? row.matchTrackLengthMs : row.durationMs;
}

std::optional<QString> QuavenDb::albumDurationLabel(const QList<SearchResult>& rows) {
  qint64 total = 0;
  int counted = 0;
  bool missing = false;
  for (const SearchResult& r : rows) {
    const auto d = listDurationMs(r);
    // Zero and negative lengths count as unknown. Rows of 60000, none and 65000 ms add up to
    // 125000 and give "2:05+", the plus marking the sum as a lower bound; with no known length
    // there is no label.
    if (d && *d > 0) {
      total += *d;
      ++counted;
    } else {
      missing = true;
    }
  }
  if (counted == 0) return std::nullopt;
  return formatDurationMs(total) + (missing ? L("+") : QString());
}

std::optional<qint64> QuavenDb::sumSubsongDurationsMs(
    const QList<std::optional<qint64>>& durations) {
  if (durations.isEmpty()) return std::nullopt;
  qint64 sum = 0;
  for (const auto& d : durations) {
    // One unknown length voids the whole sum, unlike albumDurationLabel, which shows a partial
    // total.
    if (!d || *d <= 0) return std::nullopt;
    sum += *d;
  }
  return sum;
}

// ---------------------------------------------------------------- layout

QString QuavenDb::sanitize(const QString& name) {
  // Control characters too: a NUL ends the name where the file system reads it, so two
  // names that differ after it would be one file.
  static const QRegularExpression bad(QStringLiteral("[/\\\\:*?\"<>|\\x{0}-\\x{1f}\\x{7f}]"));
  // Replacing comes before trimming, so a tab or newline at an end becomes "_" and stays, while
  // plain spaces go: "a/b: c " gives "a_b_ c". The copy is needed because replace works in place.
  return QString(name).replace(bad, L("_")).trimmed();
}

QString QuavenDb::safeSegment(const QString& name) {
  const QString s = sanitize(name);
  // sanitize leaves "." and ".." alone, and as path segments they would mean the folder itself or
  // its parent. An empty segment would vanish between two slashes and drop a level.
  if (s.isEmpty() || s == QLatin1String(".") || s == QLatin1String("..")) return L("_");
  return s;
}

bool QuavenDb::collectionIsAlbumGrain(const QString& slug) {
  return slug == QLatin1String("vgmrips") || slug == QLatin1String("snesmusic") ||
         slug == QLatin1String("smspower");
}

QString QuavenDb::albumKey(const SearchResult& row) {
  // The id goes before the title, so albums that share a title but not an id stay in separate
  // folders. Rows with neither share "unknown_album".
  if (present(row.albumId)) return safeSegment(*row.albumId);
  if (present(row.album)) return safeSegment(*row.album);
  return L("unknown_album");
}

std::optional<QString> QuavenDb::archiveStem(const SearchResult& row) {
  if (auto s = archiveNameStem(row.filename)) return s;
  if (present(row.downloadUrl)) return archiveNameStem(lastUrlSegment(*row.downloadUrl));
  return std::nullopt;
}

QStringList QuavenDb::dirSegments(const SearchResult& row) {
  const QString lower = row.collection.toLower();
  const QString coll = safeSegment(lower);
  // The first rule that fits decides the depth: album-grain collections and rows with an album id
  // get online/collection/album, others add artist and platform, then the album or archive name if
  // there is one. Changing a level changes what localPath returns, so files saved earlier would no
  // longer be found there.
  if (collectionIsAlbumGrain(lower)) return {L("online"), coll, albumKey(row)};
  if (present(row.albumId)) return {L("online"), coll, safeSegment(*row.albumId)};
  const QString artist =
      safeSegment(row.artistNames.isEmpty() ? L("unknown") : row.artistNames.first());
  const QString plat =
      safeSegment(present(row.platform) ? row.platform->toLower() : row.formatExt.toLower());
  if (present(row.album)) return {L("online"), coll, artist, plat, safeSegment(*row.album)};
  if (const auto stem = archiveStem(row))
    return {L("online"), coll, artist, plat, safeSegment(*stem)};
  return {L("online"), coll, artist, plat};
}

bool QuavenDb::isArchiveExtension(const QString& ext) { return archiveExts().contains(ext); }

QString QuavenDb::withFallbackExt(const SearchResult& row, const QString& name) {
  if (!extensionWithDot(name).isEmpty()) return name;
  const QString ext = row.formatExt.toLower().trimmed();
  return ext.isEmpty() ? name : name + QLatin1Char('.') + ext;
}

QString QuavenDb::effectiveFilename(const SearchResult& row) {
  if (!present(row.downloadUrl)) return withFallbackExt(row, row.filename);
  const QString urlExt = extensionWithDot(lastUrlSegment(*row.downloadUrl)).mid(1).toLower();
  static const QRegularExpression shortExt(QStringLiteral("^[a-z0-9]{1,5}$"));
  // A dot in a title is not an extension: "v1.0 final mix" yields "0 final mix", which fails the
  // pattern, and the row's own name is used.
  if (urlExt.isEmpty() || !shortExt.match(urlExt).hasMatch())
    return withFallbackExt(row, row.filename);
  // An archive's extension describes the download, not the song in it, so the row's name stands.
  if (archiveExts().contains(urlExt)) return row.filename;
  if (pageExts().contains(urlExt)) return withFallbackExt(row, row.filename);
  if (extensionWithDot(row.filename).mid(1).toLower() == urlExt) return row.filename;
  // The URL's format wins over the row's: "tune.vgm" downloaded from "tune.vgz" is stored as
  // "tune.vgz".
  return stemOf(baseOf(row.filename)) + QLatin1Char('.') + urlExt;
}

QStringList QuavenDb::fileSegments(const QString& name) {
  QStringList out;
  for (const QString& part :
       QString(name).replace(QLatin1Char('\\'), QLatin1Char('/')).split(QLatin1Char('/'))) {
    // Dropped rather than resolved, so a name cannot climb out of its folder: "disc1\..\a:b.spc"
    // gives "disc1", "a_b.spc".
    if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..")) continue;
    out.append(safeSegment(part));
  }
  // Keeps at least one segment, so localPath does not end at the folder: "" gives "_" and "../"
  // gives ".._".
  if (out.isEmpty()) out.append(safeSegment(name));
  return out;
}

QString QuavenDb::baseDir() {
  if (!gDocumentsDirOverride.isEmpty()) return gDocumentsDirOverride;
  const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  if (data.isEmpty()) throw CatalogueError(L("no application data folder"));
  return data + L("/documents");
}

void QuavenDb::setDocumentsDir(const QString& dir) { gDocumentsDirOverride = dir; }

QString QuavenDb::onlineLibraryDir() { return baseDir() + L("/online"); }

QString QuavenDb::artworkDirForResult(const SearchResult& row) {
  const QString dir = baseDir() + QLatin1Char('/') + dirSegments(row).join(QLatin1Char('/'));
  ensureInsideRoot(dir, onlineLibraryDir());
  return dir;
}

QString QuavenDb::localPath(const SearchResult& row) {
  const QString path = baseDir() + QLatin1Char('/') + dirSegments(row).join(QLatin1Char('/')) +
                       QLatin1Char('/') +
                       fileSegments(effectiveFilename(row)).join(QLatin1Char('/'));
  // Checks the joined path with symlinks resolved, which cleaning the segments cannot do: a folder
  // linked to a place outside the root makes this throw.
  ensureInsideRoot(path, onlineLibraryDir());
  return path;
}

bool QuavenDb::isInsideRoot(const QString& path, const QString& root) {
  if (path.isEmpty() || root.isEmpty()) return false;
  const QString r = resolvedPath(root);
  const QString p = resolvedPath(path);
  // The added slash keeps /data/online2/x from passing as a child of /data/online. The root itself
  // does not count as inside.
  return p.startsWith(r + QLatin1Char('/')) && p.size() > r.size() + 1;
}

bool QuavenDb::isInsideApplicationFolders(const QString& path) {
  QStringList roots{QStandardPaths::writableLocation(QStandardPaths::AppDataLocation),
                    QStandardPaths::writableLocation(QStandardPaths::CacheLocation)};
  try {
    // The override may lie outside the application data folder, so it is added as a root of its
    // own. If baseDir throws, the check goes on with the other two.
    roots << baseDir();
  } catch (const CatalogueError&) {
  }
  for (const QString& root : roots)
    if (isInsideRoot(path, root)) return true;
  return false;
}

std::optional<QString> QuavenDb::ownLocalFile(const SearchResult& row) {
  if (!row.localPath || row.localPath->isEmpty() || !QFileInfo(*row.localPath).isFile())
    return std::nullopt;
  // A file of the user's own (no song id, or a library reference) may lie anywhere.
  const bool catalogueSong = !row.songId.isEmpty() && !row.songId.startsWith(QLatin1Char('/')) &&
                             !row.songId.contains(QLatin1String(":\\"));
  // An id that starts with a slash or contains a drive's colon and backslash is itself a path, so
  // that row is the user's own file. For other ids a path outside the application folders gives
  // nothing, even if the file exists.
  if (catalogueSong && !isInsideApplicationFolders(*row.localPath)) return std::nullopt;
  return row.localPath;
}

void QuavenDb::ensureInsideRoot(const QString& path, const QString& root) {
  if (!isInsideRoot(path, root))
    throw UnsafeTargetError(QStringLiteral("refused path outside %1: %2").arg(root, path));
}
