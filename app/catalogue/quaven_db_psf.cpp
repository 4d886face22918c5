// PSF albums: PlayStation-family rips (and stream playlists) served as one archive per album.
// The engine unpacks the archive into the album folder; the album's rows are the catalogue's,
// in playlist order, or, for an album the catalogue lists as one row, one row per track file
// titled from "!tags.m3u" and credited from the files' own tags. Also the side files (a mini
// file's library) that one row lists.
#include "catalogue/utf8_literal.h"
#include "catalogue/quaven_db.h"
#include "catalogue/file_names.h"

#include "catalogue/m3u_playlists.h"
#include "catalogue/off_thread.h"
#include "catalogue/status_guard.h"
#include "persistence/local_db.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>
#include <algorithm>

using catalogue::L;

using catalogue::baseOf;
using catalogue::present;
using catalogue::stemOf;
namespace {

// Keeps the case of the extension, since rowsPerTrack stores it as the row's format; the tests
// below expect lower case, so callers lower it first. A name without a dot gives an empty string.
QString caseExtOf(const QString& name) {
  const QString b = baseOf(name);
  const qsizetype dot = b.lastIndexOf(QLatin1Char('.'));
  return dot < 0 ? QString() : b.mid(dot + 1);
}

bool isPsfFamily(const QString& lowerExt) {
  static const QStringList s{L("psf"), L("minipsf"), L("psf2"), L("minipsf2"), L("txtp")};
  return s.contains(lowerExt);
}

// A TXTP is a text file that refers to other files, so it belongs to the family but has no "[TAG]"
// block for psfTagArtists to read.
bool bearsTags(const QString& lowerExt) {
  return lowerExt != QLatin1String("txtp") && isPsfFamily(lowerExt);
}

// These files count as tracks of their own only when no TXTP of the album refers to them;
// scanAlbum decides that once it has seen every file.
bool isStreamTrack(const QString& lowerExt) {
  static const QStringList s{
      L("adx"),   L("hca"),   L("at9"),   L("at3"),  L("aa3"), L("dsp"), L("brstm"), L("bcstm"),
      L("bfstm"), L("bcwav"), L("bfwav"), L("xma"),  L("xwb"), L("xwm"), L("fsb"),   L("vgmstream"),
      L("genh"),  L("txth"),  L("wav"),   L("flac"), L("ogg"), L("mp3")};
  return s.contains(lowerExt);
}

// Only the last extension is compared, so an address ending in ".tar.gz" matches through "gz".
bool isPsfArchiveExt(const QString& lowerExt) {
  static const QStringList s{L("7z"),  L("zip"), L("rar"), L("gz"),
                             L("tar"), L("lha"), L("lzh"), L("xz")};
  return s.contains(lowerExt);
}

// The extension of an address's path, lower case, without the dot.
QString urlExt(const QString& url) {
  const QString path = QUrl(url).path();
  return caseExtOf(path).toLower();
}

// What the album folder holds after unpacking.
struct PsfScan {
  QStringList tracks;
  std::optional<QString> playlist, tags;
};

// Walks the album folder once and sorts its files into tracks, playlist and tags. An exception
// ends the walk but not the function: what was gathered up to then is still returned.
PsfScan scanAlbum(const QString& dir) {
  PsfScan out;
  QStringList candidates;
  QSet<QString> named;  // base names (lower case) a TXTP line refers to
  // Starts below zero so that even a playlist without entries is taken when there is no other.
  // Only a longer one replaces it: with 0, 12 and 12 entries, the first of the two twelves wins.
  int best = -1;
  try {
    QDirIterator it(dir, QDir::Files | QDir::NoSymLinks, QDirIterator::Subdirectories);
    QStringList files;
    while (it.hasNext()) files << it.next();
    // The iterator gives no fixed order. Sorting makes the choices below repeatable: the first
    // "!tags.m3u" by path, and the first among equally long playlists.
    std::sort(files.begin(), files.end());
    for (const QString& path : files) {
      const QString name = baseOf(path);
      if (name.startsWith(QLatin1String("_tmp_archive")) || name.startsWith(QLatin1Char('.')))
        continue;
      const QString ext = caseExtOf(name).toLower();
      if (ext == QLatin1String("m3u") || ext == QLatin1String("m3u8")) {
        const QString text = m3u::readM3uText(path);  // a failure ends the scan
        if (name.toLower() == QLatin1String("!tags.m3u")) {
          if (!out.tags) out.tags = text;
        } else if (const int n = m3u::countM3uEntries(text); n > best) {
          best = n;
          out.playlist = text;
        }
      } else if (isPsfFamily(ext)) {
        out.tracks << path;
        if (ext != QLatin1String("txtp")) continue;
        // An unreadable TXTP loses only the names it would have given; it stays a track and the
        // scan goes on, unlike after a failed playlist.
        try {
          for (const QString& raw : m3u::readM3uText(path).split(QLatin1Char('\n'))) {
            const QString line = raw.trimmed();
            if (line.isEmpty() || line.startsWith(QLatin1String("##"))) continue;
            // Whatever follows "#" on the line is cut off and only the base name is kept:
            // "bgm\a.adx #2" is noted as "a.adx".
            const QString ref = line.section(QLatin1Char('#'), 0, 0).trimmed();
            named.insert(
                baseOf(QString(ref).replace(QLatin1Char('\\'), QLatin1Char('/'))).toLower());
          }
        } catch (const std::exception&) {
        }
      } else if (isStreamTrack(ext)) {
        candidates << path;
      }
    }
  } catch (const std::exception&) {
  }
  // Done after the walk because a stream may sort before the TXTP that refers to it: "a.adx" is
  // met before "a.txtp". Without this filter the same music would appear twice.
  for (const QString& c : candidates)
    if (!named.contains(baseOf(c).toLower())) out.tracks << c;
  return out;
}

// One row per track file of a one-row album.
QList<SearchResult> rowsPerTrack(const SearchResult& first, QStringList tracks,
                                 const std::optional<QString>& playlist,
                                 const QHash<QString, QString>& titles) {
  // Order by base name, whatever the subfolder. It stands when there is no playlist, and otherwise
  // orders the tracks the playlist leaves out.
  std::stable_sort(tracks.begin(), tracks.end(),
                   [](const QString& a, const QString& b) { return baseOf(a) < baseOf(b); });
  if (playlist) {
    QStringList ordered;
    // Holds positions in tracks, not names, so two files with the same base name in different
    // folders can each be taken once. A playlist line that repeats a name takes the next such
    // file, or nothing when none is left.
    QSet<qsizetype> used;
    for (const QString& raw : playlist->split(QLatin1Char('\n'))) {
      const QString line = raw.trimmed();
      if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
      // Only the base name is compared, without case: a line "Disc 1\Intro.psf" finds "intro.psf"
      // in any subfolder.
      const QString want =
          baseOf(QString(line).replace(QLatin1Char('\\'), QLatin1Char('/'))).toLower();
      for (qsizetype i = 0; i < tracks.size(); ++i)
        if (!used.contains(i) && baseOf(tracks[i]).toLower() == want) {
          used.insert(i);
          ordered << tracks[i];
          break;
        }
    }
    // Tracks the playlist doesn't mention follow at the end, so a short or outdated playlist never
    // hides a file.
    for (qsizetype i = 0; i < tracks.size(); ++i)
      if (!used.contains(i)) ordered << tracks[i];
    tracks = ordered;
  }
  QList<SearchResult> out;
  const qsizetype n = tracks.size();
  for (qsizetype i = 0; i < n; ++i) {
    const QString& path = tracks[i];
    const QString name = baseOf(path);
    const QString ext = caseExtOf(name);
    SearchResult r;
    // The number is the track's place in the final order, from 0, while trackPosition below counts
    // from 1: song "abc" gives "abc#0" at position 1. albumCopyDirs finds these rows again by the
    // "abc#" prefix, so the separator must stay the same in both.
    r.songId = first.songId + QLatin1Char('#') + QString::number(i);
    r.collection = first.collection;
    // The title map is looked up by lower-case file name; a track without a tagged title gets its
    // file name without the extension.
    r.title = titles.value(name.toLower(), stemOf(baseOf(name)));
    r.filename = name;
    r.album = present(first.album) ? first.album : std::optional<QString>(first.displayTitle());
    r.albumId = first.albumId;
    // Each row keeps the address and size of the whole archive, since a track can't be fetched by
    // itself.
    r.downloadUrl = first.downloadUrl;
    r.fileSize = first.fileSize;
    r.year = first.year;
    r.platform = first.platform;
    r.rating = first.rating;
    r.artworkUrl = first.artworkUrl;
    r.durationMs = first.durationMs;
    r.formatExt = ext;
    r.artistNames = first.artistNames;
    // The album's own credits win. The files' tags are read only when it has none, which can mean
    // reading each file in full, so the caller runs this function off the thread.
    if (r.artistNames.isEmpty() && bearsTags(ext.toLower()))
      r.artistNames = QuavenDb::psfTagArtists(path);
    r.totalCount = n;
    r.trackPosition = i + 1;
    r.subsongIdx = 0;
    r.localPath = path;
    out << r;
  }
  return out;
}

// Settles the folder, fetches and unpacks the archive when needed, then scans the folder and
// either builds rows from the files or reorders the given ones. The first row alone supplies the
// folder, address and names for the whole album.
QCoro::Task<QList<SearchResult>> downloadPsfAlbumImpl(QList<SearchResult> rows, bool force) {
  if (rows.isEmpty()) co_return rows;
  const SearchResult first = rows.first();
  QString dir;
  // An existing copy is used where it lies. A forced download goes to the folder computed from the
  // row, wherever the old file is.
  if (!force && first.localPath && QFileInfo(*first.localPath).isFile())
    dir = QFileInfo(*first.localPath).absolutePath();
  else
    dir = QFileInfo(QuavenDb::localPath(first)).absolutePath();
  // Must come before the first mkpath: everything below creates, wipes or unpacks in this folder.
  QuavenDb::ensureInsideRoot(dir, QuavenDb::onlineLibraryDir());
  QDir().mkpath(dir);

  bool fetch = force;
  if (!fetch) fetch = !(co_await QuavenDb::isPsfAlbumDownloaded(rows));
  if (fetch) {
    if (!present(first.downloadUrl))
      throw CatalogueError(L("No download URL for PSF album ") +
                           first.album.value_or(first.filename));
    const auto token = QuavenDb::currentCancel();
    // Held to the end of this block, so it covers the wipe, the fetch and the unpacking; the scan
    // further down runs without it.
    const auto lock = co_await QuavenDb::lockFolder(dir);
    if (force) {
      // Folder names under which a copy of this album may lie. They are in lower case because
      // albumDirOfPath lowers each folder name before looking it up here.
      QSet<QString> names{QFileInfo(dir).fileName().toLower()};
      if (present(first.album)) names.insert(QuavenDb::sanitize(*first.album).toLower());
      if (present(first.albumId)) names.insert(first.albumId->toLower());
      names.remove(QString());
      // The target folder is always first in the list, even when the library knows no file in it.
      QStringList wipe{dir};
      const QStringList copies = co_await QuavenDb::albumCopyDirs(first.songId, names);
      for (const QString& d : copies)
        if (!wipe.contains(d)) wipe << d;
      co_await QuavenDb::wipeAlbumDirs(wipe, false, true);
      // Wiping empties a folder without removing it, but a copy that encloses dir takes dir away
      // with its subfolders, so it is created again.
      QDir().mkpath(dir);
    }
    const QString url = *first.downloadUrl;
    const QString label =
        (present(first.album) ? *first.album : url.section(QLatin1Char('/'), -1)) + L(" (album)");
    ArchiveCopy copy = co_await token->run([&] {
      return QuavenDb::fetchArchiveShared(std::nullopt, url, force, first.fileSize, label,
                                          10 * 60 * 1000);
    });
    const ExtractOutcome rc = co_await QuavenDb::extractArchiveOffThread(copy.path, dir);
    QuavenDb::throwIfExtractionFailed(rc, L("PSF archive extraction"), first.filename);
  }

  auto scan = [dir] { return scanAlbum(dir); };
  const PsfScan found = co_await offThread(std::move(scan));
  // With no ordinary playlist, "!tags.m3u" also sets the order. Titles are taken from "!tags.m3u"
  // only.
  const std::optional<QString> playlist = found.playlist ? found.playlist : found.tags;
  const QHash<QString, QString> titles =
      found.tags ? QuavenDb::parseTagsM3uTitles(*found.tags) : QHash<QString, QString>();
  // A single row without a track position stands for the whole album and is replaced by one row
  // per file. A single row that has a position is a real track and stays as it is.
  if (rows.size() == 1 && !first.trackPosition) {
    const QStringList tracks = found.tracks;
    auto build = [first, tracks, playlist, titles] {
      return rowsPerTrack(first, tracks, playlist, titles);
    };
    co_return co_await offThread(std::move(build));
  }
  // The catalogue's rows stay the source here; the scan contributes nothing but the order.
  co_return playlist ? QuavenDb::applyM3uOrder(*playlist, rows) : rows;
}

}  // namespace

// Both conditions are needed: a PSF row whose address leads straight to a ".minipsf" is a plain
// file, and an archive with rows of another format isn't handled here.
bool QuavenDb::isPsfArchiveAlbum(const QList<SearchResult>& rows) {
  if (rows.isEmpty()) return false;
  const SearchResult& first = rows.first();
  return isPsfFamily(first.formatExt.toLower()) && present(first.downloadUrl) &&
         isPsfArchiveExt(urlExt(*first.downloadUrl));
}

// True when the row's own file exists, or when one PSF-family file lies anywhere below the album
// folder. One is enough, so true doesn't mean that each row has its file.
QCoro::Task<bool> QuavenDb::isPsfAlbumDownloaded(QList<SearchResult> rows) {
  if (rows.isEmpty()) co_return false;
  const SearchResult first = rows.first();
  std::optional<QString> local = first.localPath;
  QString dir;
  try {
    // A row from which no folder can be derived counts as not downloaded instead of failing the
    // caller.
    dir = baseDir() + QLatin1Char('/') + dirSegments(first).join(QLatin1Char('/'));
  } catch (const std::exception&) {
    co_return false;
  }
  auto look = [local, dir] {
    if (local && QFileInfo(*local).isFile()) return true;
    QDirIterator it(dir, QDir::Files | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext())
      if (isPsfFamily(caseExtOf(it.next()).toLower())) return true;
    return false;
  };
  co_return co_await offThread(std::move(look));
}

QCoro::Task<QList<SearchResult>> QuavenDb::downloadPsfAlbum(QList<SearchResult> rows, bool force) {
  const QString label =
      !rows.isEmpty() && present(rows.first().album) ? *rows.first().album : L("album");
  auto work = downloadPsfAlbumImpl(rows, force);
  co_return co_await underDownloadStatus(label, std::move(work));
}

// Climbs from the file's folder to the nearest one whose name is in albumNames, which must be
// lower case. With {"album"}, "/m/Album/disc1/a.psf" gives "/m/Album"; with no match it gives the
// file's own folder, "/m/Album/disc1".
QString QuavenDb::albumDirOfPath(const QString& path, const QSet<QString>& albumNames) {
  QDir d = QFileInfo(path).absoluteDir();
  const QString own = d.absolutePath();
  for (;;) {
    if (albumNames.contains(d.dirName().toLower())) return d.absolutePath();
    // Ends the climb at the file system's root, or earlier when the parent can't be entered.
    if (d.isRoot() || !d.cdUp()) return own;
  }
}

QCoro::Task<QStringList> QuavenDb::albumCopyDirs(QString songId, QSet<QString> albumNames) {
  // Cuts a track suffix and puts the separator back: "abc#3" and "abc" both give "abc#", which
  // doesn't match the ids of a song "abcd".
  const QString prefix = songId.section(QLatin1Char('#'), 0, 0) + QLatin1Char('#');
  const QStringList paths = co_await library()->filePathsForOnlineIdPrefix(prefix);
  QStringList out;
  for (const QString& p : paths)
    if (const QString d = albumDirOfPath(p, albumNames); !out.contains(d)) out << d;
  co_return out;
}

// Reads the "artist" lines of the tag block at the end of a PSF file. Credits are optional, so a
// file that is missing, too large or untagged gives an empty list and no error.
QStringList QuavenDb::psfTagArtists(const QString& path) {
  try {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() > kSongFileMaxBytes) return {};
    const QByteArray bytes = f.readAll();
    // The tag block comes last in the file, so the last match is taken: the same five bytes could
    // also occur in the data before it.
    const qsizetype at = bytes.lastIndexOf("[TAG]");
    if (at < 0) return {};
    const QString text = QString::fromUtf8(bytes.mid(at + 5));
    // Splits joint credits: "A & B; C" gives A, B and C.
    static const QRegularExpression kSplit(QStringLiteral("\\s*[,;]\\s*|\\s*&\\s*"));
    QStringList out;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
      const qsizetype eq = line.indexOf(QLatin1Char('='));
      // Skips lines without "=" and lines with nothing before it.
      if (eq < 1) continue;
      if (line.left(eq).trimmed().compare(QLatin1String("artist"), Qt::CaseInsensitive) != 0)
        continue;
      for (const QString& piece : line.mid(eq + 1).split(kSplit)) {
        const QString t = piece.trimmed();
        // The word "null" is no artist, and a name repeated across several artist lines is listed
        // once, compared with case.
        if (!t.isEmpty() && t.compare(QLatin1String("null"), Qt::CaseInsensitive) != 0 &&
            !out.contains(t))
          out << t;
      }
    }
    return out;
  } catch (...) {
    return {};
  }
}

QHash<QString, QString> QuavenDb::parseTagsM3uTitles(const QString& text) {
  return m3u::tagTitles(text);
}

// Turns a catalogue name into a relative path that can't climb out of its folder:
// "..\lib/a:b.psflib" becomes "lib/a_b.psflib". The result is empty when no usable segment
// remains, and ensureAuxFiles skips such a file.
QString QuavenDb::auxRelativePath(const QString& name) {
  static const QRegularExpression kBad(QStringLiteral("[/\\\\:*?\"<>|]"));
  QStringList out;
  for (const QString& raw :
       QString(name).replace(QLatin1Char('\\'), QLatin1Char('/')).split(QLatin1Char('/'))) {
    QString part = raw.trimmed();
    if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..")) continue;
    part = part.replace(kBad, L("_")).trimmed();
    if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..")) continue;
    out << part;
  }
  return out.join(QLatin1Char('/'));
}

// Places the side files at their relative paths beside the main file. They are fetched one after
// another, and a failure stops the rest but leaves those already stored, so a later call resumes
// there.
QCoro::Task<void> QuavenDb::ensureAuxFiles(SearchResult row, QString mainPath) {
  if (row.auxFiles.isEmpty()) co_return;
  const QString folder = QFileInfo(mainPath).absolutePath();
  QDir().mkpath(folder);
  for (const AuxFile& aux : row.auxFiles) {
    const QString rel = auxRelativePath(aux.filename);
    if (rel.isEmpty()) continue;
    const QString target = folder + QLatin1Char('/') + rel;
    ensureInsideRoot(target, folder);
    // A file with content is taken as complete and not fetched again; an empty one is replaced.
    if (const QFileInfo fi(target); fi.isFile() && fi.size() > 0) continue;
    if (!present(aux.downloadUrl))
      throw CatalogueError(
          QStringLiteral("aux file \"%1\" has no download_url (for %2)").arg(rel, row.filename));
    const QString dir = QFileInfo(target).absolutePath();
    QDir().mkpath(dir);
    FetchLimits limits;
    limits.maxBytes = kSongFileMaxBytes;
    // Puts the temporary file in the target's own folder, and so on the same volume.
    limits.tempDir = dir;
    FetchedFile body =
        co_await fetchBytesMirror(aux.mirrorUrl, *aux.downloadUrl, rel + L(" (annexe)"), limits);
    // The pointer stays valid because body lives in this coroutine, which waits for the commit to
    // finish before going on.
    FetchedFile* committing = &body;
    const QString root = folder;
    auto commit = [committing, target, root] { committing->commitTo(target, root); };
    co_await offThread(std::move(commit));
  }
}
