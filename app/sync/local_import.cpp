/*
 * Copies picked files or a whole folder into the app's imports tree, unpacks the archives among
 * them, turns playlists into albums and writes the track and library rows. New files first wait in
 * an ImportStaging; moveIn puts them in the tree, the tree is then listed and sorted into audio
 * and other files, applyM3uAlbums plans the albums and registerAll writes the rows in one batch.
 * Only then is the staging committed, or rolled back if the batch failed, so the order of these
 * steps matters. The importer runs on a pool thread, started and awaited by the UI-thread entry
 * points at the end.
 */
#include "sync/local_import.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <numeric>
#include <vector>

#include "catalogue/file_names.h"
#include "catalogue/archive_extraction.h"
#include "catalogue/m3u_playlists.h"
#include "catalogue/uade_names.h"
#include "engine/formats.h"
#include "engine/quaven_audio.h"
#include "l10n/app_localizations.h"
#include "persistence/library_items.h"
#include "persistence/local_db.h"
#include "persistence/track_queries.h"
#include "persistence/user_settings.h"
#include "platform/app_log.h"
#include "platform/file_ops.h"
#include "sync/import_staging.h"
#include "sync/library_outbox.h"
#include "sync/sync_service.h"

using catalogue::baseOf;

namespace {

// Written into each folder an archive is unpacked to. The leading dot also keeps it from being
// taken for audio or for a file of an imported folder.
const QString kImportMarker = QStringLiteral(".import_src");

// Only the last extension goes: "set.tar.gz" gives "set.tar", and a name without a dot is returned
// whole.
QString withoutLastExt(const QString& name) {
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  return dot < 0 ? name : name.left(dot);
}

bool isPlaylistExt(const QString& ext) {
  return ext == QLatin1String("m3u") || ext == QLatin1String("m3u8");
}

// The counterpart of the toStdString calls below, which encode their messages as UTF-8.
QString errorText(const std::exception& e) { return QString::fromUtf8(e.what()); }

// Regular files below dir, links neither listed nor followed. Special files (a FIFO, a
// socket, a device) are left out: reading one may block for ever.
QStringList listFiles(const QString& dir, bool recursive) {
  QStringList out;
  // Hidden and system entries are asked for so that nothing is silently missed; callers that don't
  // want dot files leave them out themselves.
  QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  recursive ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
  while (it.hasNext()) {
    const QString p = it.next();
    const QFileInfo& fi = it.fileInfo();
    if (!fi.isSymLink() && fi.isFile()) out << p;
  }
  // Directory order varies between file systems. Sorting makes numbering, archive order and the
  // choice among clashing names repeatable.
  out.sort();
  return out;
}

// Where in the tree source's copy goes: target itself, or "name (n).ext", whichever is free
// in the tree and in staging, or already holds the same bytes there (then nothing is copied
// again). A new copy waits in staging until the import moves its files in.
QString copyInto(ImportStaging& staging, const QString& target, const QString& source) {
  // With "song.mod" already there under other bytes, n = 1 is passed over and n = 2 tries "song
  // (2).mod". The loop ends at the first free name or the first copy with equal content.
  for (int n = 1;; ++n) {
    const QString candidate = n == 1 ? target : fileops::numbered(target, n);
    const QFileInfo there(candidate);
    // exists() follows links and is false for a broken one, so isSymLink() is asked too: a link
    // occupies its name and is never taken for an earlier copy.
    if (there.exists() || there.isSymLink()) {
      if (there.isFile() && !there.isSymLink() && fileops::sameContent(candidate, source))
        return candidate;
      continue;
    }
    // The tree is free here, but another file of this same import may already wait under the name.
    // It is compared in the same way, and the answer remains the place in the tree, not the staged
    // path.
    const QString staged = staging.staged(candidate);
    if (QFileInfo::exists(staged)) {
      if (fileops::sameContent(staged, source)) return candidate;
      continue;
    }
    QDir().mkpath(QFileInfo(staged).absolutePath());
    // NewOnly makes the open fail rather than overwrite a file that appeared since the check.
    QFile in(source), out(staged);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
      throw std::runtime_error((in.isOpen() ? out.errorString() : in.errorString()).toStdString());
    // Blocks of 1 MiB keep memory flat for large files. An empty block means the end or a read
    // error, which is why the error is looked at after the loop.
    QByteArray block;
    while (!(block = in.read(1 << 20)).isEmpty())
      if (out.write(block) != block.size())
        throw std::runtime_error(out.errorString().toStdString());
    if (in.error() != QFileDevice::NoError)
      throw std::runtime_error(in.errorString().toStdString());
    // Buffered bytes may fail only now, for instance on a full disk, so the copy does not count as
    // made before the flush.
    if (!out.flush()) throw std::runtime_error(out.errorString().toStdString());
    // The copy is the user's alone, whatever the source allows others.
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return candidate;
  }
}

// Name, size and SHA-256 joined by "|". The hash tells apart two archives of equal name and size;
// since the name is included, a renamed archive counts as another one.
QString markerText(const QString& archive) {
  const QFileInfo fi(archive);
  return fi.fileName() + QLatin1Char('|') + QString::number(fi.size()) + QLatin1Char('|') +
         QString::fromLatin1(fileops::sha256(archive).toHex());
}

std::optional<QString> readMarker(const QString& folder) {
  // None when the marker is absent or cannot be opened; importArchive treats such a folder as
  // belonging to no archive.
  QFile f(QDir(folder).filePath(kImportMarker));
  if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
  return QString::fromUtf8(f.read(4096));
}

// The marker of a folder of the tree, or of the same folder staged by this import.
std::optional<QString> readMarker(const ImportStaging& staging, const QString& folder) {
  // The tree goes first. The staged marker matters when two archives of one import share a name:
  // the second must see the folder the first has just filled.
  if (auto m = readMarker(folder)) return m;
  return readMarker(staging.staged(folder));
}

// An album directive wins, then the album in the playlist's info, then the file name, then the
// folder's name. A generic file name is passed over: "!tags.m3u" is reduced to "tags" and gives
// way to the folder, while "!Best.m3u" gives "!Best", as the stripped form serves only the test.
QString m3uAlbumName(const QString& text, const QString& m3uPath, const QString& m3uDir) {
  if (auto tag = m3u::directive(text, QStringLiteral("ALBUM"))) return *tag;
  if (auto album = m3u::parseM3uInfo(text).album; album && !album->isEmpty()) return *album;
  const QString stem = withoutLastExt(baseOf(m3uPath));
  static const QRegularExpression kLeading(QStringLiteral("^[!_\\s]+"));
  const QString bare = QString(stem).remove(kLeading).toLower();
  if (!bare.isEmpty() && bare != QLatin1String("tags") && bare != QLatin1String("playlist"))
    return stem;
  if (const QString dir = baseOf(QDir::cleanPath(m3uDir)); !dir.isEmpty()) return dir;
  return stem;
}

// Only the file name is lowered, so a playlist that writes "Song.MOD" finds "song.mod", while
// folders differing in case stay apart.
QString keyOf(const QString& folder, const QString& fileName) {
  return QDir::cleanPath(folder) + QLatin1Char('/') + fileName.toLower();
}

}  // namespace

// ---------------------------------------------------------------- names

QString localImportsDir() {
  return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
      .filePath(QStringLiteral("local"));
}

// The extension is tried first, then the part before the first dot, since some module names carry
// the format in front: with "mod" a known format, both "tune.mod" and "mod.tune" give "mod". Dot
// files are never audio.
std::optional<QString> localAudioFormatOf(const QString& path) {
  const QString name = baseOf(path);
  if (name.startsWith(QLatin1Char('.'))) return std::nullopt;
  const QString ext = fileExtension(name);
  if (archives::isExtractedAudioExt(ext)) return ext;
  if (const qsizetype dot = name.indexOf(QLatin1Char('.')); dot > 0) {
    const QString prefix = name.left(dot).toLower();
    if (archives::isExtractedAudioExt(prefix)) return prefix;
  }
  return std::nullopt;
}

// Whether otherName belongs to ownerName, ignoring case. "set.zip" claims "set.zip.txt" by the
// first test and "set.nfo" by the second. The last test pairs prefix-style names: "mdat.song"
// claims "smpl.song" if both prefixes are UADE tokens, since "song" follows the first dot in each.
bool localImportCompanionClaims(const QString& ownerName, const QString& otherName) {
  const QString owner = ownerName.toLower(), other = otherName.toLower();
  if (withoutLastExt(other) == owner) return true;
  if (withoutLastExt(other) == withoutLastExt(owner)) return true;
  // The search starts at 1 so that a leading dot does not make an empty prefix.
  const qsizetype od = owner.indexOf(QLatin1Char('.'), 1), td = other.indexOf(QLatin1Char('.'), 1);
  if (od < 0 || td < 0) return false;
  return isUadePrefixToken(QStringView(owner).left(od)) &&
         isUadePrefixToken(QStringView(other).left(td)) && owner.mid(od + 1) == other.mid(td + 1);
}

// ---------------------------------------------------------------- playlists into albums

LocalImportM3uPlan applyM3uAlbums(const QList<LocalImportPendingTrack>& audio,
                                  const QList<LocalImportPendingTrack>& others,
                                  const QStringList& m3uPaths, const PlayTest& canPlay) {
  if (m3uPaths.isEmpty()) return {audio, {}};
  // Audio comes first, so an index below audioCount is audio and one from audioCount on is a file
  // not recognised by name. The test further down relies on this order.
  QList<LocalImportPendingTrack> all = audio + others;
  const qsizetype audioCount = audio.size();
  QHash<QString, qsizetype> byKey;
  for (qsizetype i = 0; i < all.size(); ++i) {
    const QFileInfo fi(all[i].path);
    // A later file with the same key replaces the earlier one, so names that differ only in case
    // share a single slot.
    byKey.insert(keyOf(fi.absolutePath(), fi.fileName()), i);
  }
  QSet<QString> listed, albumFolders;
  QList<qsizetype> promoted;
  QList<LocalImportPendingAlbum> albums;
  for (const QString& m3uPath : m3uPaths) {
    const QString dir = QFileInfo(m3uPath).absolutePath();
    QString text;
    QList<SubsongInfo> entries;
    try {
      text = m3u::readM3uText(m3uPath);
      entries = m3u::parseM3uToSubsongs(text, dir);
    } catch (const std::exception& e) {
      logLine(logSync(), QStringLiteral("[import] playlist unreadable: ") + errorText(e));
      // An unreadable playlist costs only its own album; the remaining ones are still tried.
      continue;
    }
    // Distinct files are counted, not entries: twelve subsongs of one file make a set of 1 and no
    // album.
    QSet<QString> files;
    for (const SubsongInfo& e : entries) files.insert(e.path.toLower());
    if (files.size() < 2) continue;  // the subsongs of one file make no album
    const QString album = m3uAlbumName(text, m3uPath, dir);
    const std::optional<QString> artist = m3u::directive(text, QStringLiteral("ARTIST"));
    int position = 0;
    std::optional<QString> anchor;
    for (const SubsongInfo& e : entries) {
      const QString key = keyOf(dir, baseOf(e.path));
      const auto hit = byKey.constFind(key);
      // Skips entries with no file at hand and tracks that already have an album. The first
      // playlist to list a track therefore keeps it, and an entry repeated within a playlist
      // counts once.
      if (hit == byKey.constEnd() || all[*hit].album) continue;
      listed.insert(key);
      // The name alone did not mark this file as audio, but a playlist lists it, so the engine is
      // asked. A refusal, an exception or a missing test leaves it out.
      if (*hit >= audioCount) {
        bool playable = false;
        try {
          playable = canPlay && canPlay(all[*hit].path);
        } catch (...) {
        }
        if (!playable) continue;
        promoted << *hit;
      }
      LocalImportPendingTrack& t = all[*hit];
      t.album = album;
      t.artist = artist;
      // Counted over the tracks taken, not the playlist's lines: if the second of three entries is
      // missing, the others get 0 and 1.
      t.position = position++;
      if (e.title && !e.title->isEmpty()) t.title = e.title;
      // The first track taken stands for the album when its artwork is looked up. Without one, no
      // album is made.
      if (!anchor) anchor = t.path;
    }
    if (anchor) {
      albums.append({album, *anchor});
      albumFolders.insert(QDir::cleanPath(dir));
    }
  }
  if (albums.isEmpty()) return {audio, {}};
  QList<LocalImportPendingTrack> tracks;
  for (qsizetype i = 0; i < audioCount; ++i) {
    const QFileInfo fi(all[i].path);
    const bool inAlbumFolder = albumFolders.contains(QDir::cleanPath(fi.absolutePath()));
    // Copied but not registered: an album's folder holds only what its playlist lists.
    if (inAlbumFolder && !listed.contains(keyOf(fi.absolutePath(), fi.fileName()))) continue;
    tracks << all[i];
  }
  // Promoted files were not in the audio range copied above, so they are added here, ahead of the
  // sort that puts them in their place.
  for (qsizetype i : promoted) tracks << all[i];
  // Sorted through indices, each track's folder worked out once rather than at every
  // comparison.
  QStringList folders;
  folders.reserve(tracks.size());
  for (const LocalImportPendingTrack& t : tracks) folders << QFileInfo(t.path).absolutePath();
  std::vector<qsizetype> order(tracks.size());
  std::iota(order.begin(), order.end(), qsizetype(0));
  // By folder, then tracks with a playlist position before those without, then by position or
  // path. Equal positions, as from two playlists in one folder, keep their incoming order because
  // the sort is stable.
  std::stable_sort(order.begin(), order.end(), [&](qsizetype x, qsizetype y) {
    if (folders[x] != folders[y]) return folders[x] < folders[y];
    const LocalImportPendingTrack& a = tracks[x];
    const LocalImportPendingTrack& b = tracks[y];
    if (a.position.has_value() != b.position.has_value()) return a.position.has_value();
    if (a.position) return *a.position < *b.position;
    return a.path < b.path;
  });
  QList<LocalImportPendingTrack> sorted;
  sorted.reserve(tracks.size());
  for (qsizetype i : order) sorted << tracks[i];
  return {sorted, albums};
}

// ---------------------------------------------------------------- services

LocalImportServices LocalImportServices::standard(LocalDb* db, ArtworkFromListing artwork) {
  // Built before the work goes to a pool thread. Without a database runBatch stays empty, and
  // registerAll then writes no rows.
  LocalImportServices s;
  s.root = localImportsDir();
  s.roots = localdb::standardAppRoots();
  s.canPlay = [](const QString& path) {
    try {
      return QuavenAudio::instance().canPlay(path);
    } catch (...) {
      return false;
    }
  };
  if (artwork) s.artworkFromListing = artwork;
  if (db)
    s.runBatch = [db](const std::function<void(sqlite3*)>& batch) {
      // The calling thread blocks until the worker has run the batch, which is what lets
      // registerAll pass a batch that refers to its own locals.
      db->run([batch](sqlite3* c) {
          localdb::transaction(c, [&] { batch(c); });
        }).waitForFinished();
      // Queued to the database object's own thread, since this code runs on the importer's.
      QMetaObject::invokeMethod(
          db, [db] { db->notifyListeners(); }, Qt::QueuedConnection);
    };
  const UserSettings* settings = UserSettings::instance();
  s.recordForAccount = settings && settings->hasAuthToken();
  // Phase and progress are posted rather than applied, because the importer reports them from a
  // pool thread.
  s.phase = [](LocalOpPhase p, std::optional<int> total) {
    LocalOps::post([p, total](LocalOps& ops) { ops.phase(p, total); });
  };
  s.progress = [](int done) { LocalOps::post([done](LocalOps& ops) { ops.progress(done); }); };
  return s;
}

// ---------------------------------------------------------------- importer

LocalImporter::LocalImporter(LocalImportServices services) : s_(std::move(services)) {}

void LocalImporter::phase(LocalOpPhase p, std::optional<int> total) const {
  if (s_.phase) s_.phase(p, total);
}

void LocalImporter::progress(int done) const {
  if (s_.progress) s_.progress(done);
}

void LocalImporter::add(Found& found, const QString& path, const QString& origin,
                        const QString& relRoot, LocalImportResult* countSkipped) {
  LocalImportPendingTrack t;
  t.path = path;
  // The path relative to the imports root is stored with the row beside the absolute one.
  t.relPath = QDir(relRoot).relativeFilePath(path);
  t.origin = origin;
  if (const auto format = localAudioFormatOf(path)) {
    t.format = *format;
    found.audio << t;
    return;
  }
  t.format = fileExtension(baseOf(path));
  // Counted only where the caller passes a result: the contents of archives pass null, so their
  // text files and markers don't show up as skipped.
  if (countSkipped) ++countSkipped->skipped;
  found.others << t;
  if (isPlaylistExt(t.format)) found.m3us << path;
}

std::optional<QString> LocalImporter::importArchive(const QString& archive,
                                                    const QString& extractRoot,
                                                    LocalImportResult& result,
                                                    ImportStaging& staging) {
  // Answers the folder's place in the tree although its new content is still in staging, so
  // callers may list it only after moveIn. None means the extraction failed; later problems are
  // added to the errors and the folder is still answered.
  const QString name = baseOf(archive);
  const QString stem = withoutLastExt(name);
  const QString marker = markerText(archive);
  // A folder of another archive (its marker differs) is never extracted into.
  QString folder = QDir(extractRoot).filePath(stem);
  // For "set.zip" the loop tries "set", then "set (2)", and so on. It stops at a free name, or at
  // a folder that has no marker or this archive's own, so importing the same archive again returns
  // to the same folder.
  for (int n = 2;; ++n) {
    const QFileInfo fi(folder), staged(staging.staged(folder));
    // A folder counts when it is in the tree, or only staged by this import. A link or a plain
    // file of that name does not, and moves the loop on to the next number.
    const bool isFolder = (fi.isDir() && !fi.isSymLink()) || (!fi.exists() && staged.isDir());
    const auto existing = isFolder ? readMarker(staging, folder) : std::nullopt;
    if (!staging.taken(folder) || (isFolder && (!existing || *existing == marker))) break;
    folder = QDir(extractRoot).filePath(stem + QStringLiteral(" (%1)").arg(n));
  }
  const QString stagedRoot = staging.staged(extractRoot);
  QDir().mkpath(stagedRoot);
  const archives::Extraction x =
      archives::extractToStaging(archive, stagedRoot, archives::kExtractDeadline, s_.cancel);
  if (x.code != 0) {
    result.errors << name + QStringLiteral(": ") + x.error;
    return std::nullopt;
  }
  QString why;
  // Files already in the folder stay as they are. A failed merge is reported but does not end the
  // import of what did arrive.
  if (!archives::mergeWithoutReplacing(x.staging, staging.staged(folder), &why))
    result.errors << name + QStringLiteral(": ") + why;
  // Companions lying beside the archive come along; a failure here changes nothing else.
  try {
    // Only the archive's own directory is looked at, not its subfolders. Audio is left out, since
    // it is a track in its own right rather than a companion.
    for (const QString& other : listFiles(QFileInfo(archive).absolutePath(), false)) {
      const QString otherName = baseOf(other);
      if (other == archive || localAudioFormatOf(other) ||
          !localImportCompanionClaims(name, otherName))
        continue;
      const QString target = QDir(folder).filePath(otherName);
      if (!staging.taken(target)) copyInto(staging, target, other);
    }
  } catch (const std::exception&) {
  }
  // Written after the merge, and in staging, so it reaches the tree with the folder's files.
  // QSaveFile puts the new content in place only at commit, so no half-written marker can be read.
  QSaveFile mark(QDir(staging.staged(folder)).filePath(kImportMarker));
  if (!mark.open(QIODevice::WriteOnly) || mark.write(marker.toUtf8()) < 0 || !mark.commit())
    result.errors << name + QStringLiteral(": ") + mark.errorString();
  return folder;
}

// Archives are unpacked in a first pass and plain files copied in a second, whatever the order of
// picking: a companion can only join its archive's folder once that folder is known.
LocalImportResult LocalImporter::importFiles(const QStringList& paths) {
  LocalImportResult result;
  const QString& root = s_.root;
  ImportStaging staging(root);
  if (!staging.isValid()) {
    result.errors << root + QStringLiteral(": cannot prepare the import");
    return result;
  }
  QList<QPair<QString, QString>> archivesSeen;  // archive name -> its folder, in order
  QStringList plain;
  for (const QString& path : paths) {
    try {
      const QFileInfo fi(path);
      if (!fi.isFile()) continue;
      if (fi.fileName().startsWith(QLatin1Char('.'))) {
        ++result.skipped;
        continue;
      }
      if (archives::isArchiveExt(fileExtension(fi.fileName()))) {
        phase(LocalOpPhase::extracting);
        if (const auto folder = importArchive(path, root, result, staging)) {
          archivesSeen.append({fi.fileName(), *folder});
          result.destinations.insert(path, *folder);
        }
        continue;
      }
      plain << path;
    } catch (const std::exception& e) {
      result.errors << path + QStringLiteral(": ") + errorText(e);
    }
  }
  phase(LocalOpPhase::copying, int(plain.size()));
  QList<QPair<QString, QString>> copies;  // picked file -> its place in the tree
  for (int i = 0; i < plain.size(); ++i) {
    // Cancelling stops further copies, but the files already copied go on to be moved in and
    // registered.
    if (s_.cancel && s_.cancel->load()) break;
    progress(i);
    const QString& path = plain[i];
    try {
      const QString name = baseOf(path);
      QString folder = root;
      // With "set.zip" unpacked to "set", a picked "set.nfo" goes into that folder. Audio always
      // goes to the root, as does a file no archive claims; the first claiming archive wins.
      if (!localAudioFormatOf(path))
        for (const auto& [archiveName, archiveFolder] : archivesSeen)
          if (localImportCompanionClaims(archiveName, name)) {
            folder = archiveFolder;
            break;
          }
      copies.append({path, copyInto(staging, QDir(folder).filePath(name), path)});
    } catch (const std::exception& e) {
      result.errors << path + QStringLiteral(": ") + errorText(e);
    }
  }
  // From here on the files are in the tree, so the listings below see both the new files and those
  // of an earlier import of the same archive.
  const QHash<QString, QString> placed = staging.moveIn(&result.errors);
  Found found;
  for (const auto& [archiveName, folder] : archivesSeen)
    for (const QString& f : listFiles(folder, true))
      add(found, f, QStringLiteral("archive"), root, nullptr);
  for (const auto& [path, target] : copies) {
    // Another import may have taken the name meanwhile: the copy then went beside it.
    const QString dest = placed.value(staging.staged(target), target);
    result.destinations.insert(path, dest);
    add(found, dest, QStringLiteral("picker"), root, &result);
  }
  finish(staging, applyM3uAlbums(found.audio, found.others, found.m3us, s_.canPlay), result);
  return result;
}

LocalImportResult LocalImporter::importFolder(const QString& source) {
  LocalImportResult result;
  const QFileInfo src(source);
  if (!src.isDir()) return result;
  const QString& root = s_.root;
  ImportStaging staging(root);
  if (!staging.isValid()) {
    result.errors << root + QStringLiteral(": cannot prepare the import");
    return result;
  }
  const QString dest = QDir(root).filePath(src.fileName());
  phase(LocalOpPhase::copying);
  int handled = 0;
  const QDir from(source);
  // Subfolders are kept: "disc1/a.mod" inside the source arrives as "disc1/a.mod" inside dest.
  for (const QString& file : listFiles(source, true)) {
    if (s_.cancel && s_.cancel->load()) break;
    const QString rel = from.relativeFilePath(file);
    if (baseOf(file).startsWith(QLatin1Char('.'))) continue;
    try {
      // A file of the same name and other bytes (another folder of this name, or an edit
      // since) stays; the new one arrives beside it.
      copyInto(staging, QDir(dest).filePath(rel), file);
    } catch (const std::exception& e) {
      result.errors << rel + QStringLiteral(": ") + errorText(e);
    }
    progress(++handled);
  }

  // Archives among the new copies (staged), and ones an earlier import could not unpack
  // (in the tree), each with the place of its folder in the tree.
  QList<QPair<QString, QString>> archivesFound;  // the copy -> its place in the tree
  auto isArchive = [](const QString& f) {
    return !baseOf(f).startsWith(QLatin1Char('.')) &&
           archives::isArchiveExt(fileExtension(baseOf(f)));
  };
  // Both lists are taken before moveIn, while new copies are still apart from the older files, so
  // no archive is found twice.
  for (const QString& f : listFiles(staging.staged(dest), true))
    if (isArchive(f)) archivesFound.append({f, staging.treePathOf(f)});
  for (const QString& f : listFiles(dest, true))
    if (isArchive(f)) archivesFound.append({f, f});
  if (!archivesFound.isEmpty()) phase(LocalOpPhase::extracting);
  QStringList archiveFolders;
  // The copy is read where it lies, but its folder is worked out from its place in the tree, so it
  // unpacks beside itself. An archive that fails keeps its copy and is found again by a later
  // import of this folder.
  for (const auto& [copy, inTree] : archivesFound)
    if (const auto folder =
            importArchive(copy, QFileInfo(inTree).absolutePath(), result, staging)) {
      archiveFolders << *folder;
      QFile::remove(copy);  // the copy in the imports tree; the user's archive is untouched
    }
  staging.moveIn(&result.errors);
  try {
    staging.makeFolder(dest);  // a folder holding nothing is made too
  } catch (const std::exception& e) {
    result.errors << src.fileName() + QStringLiteral(": ") + errorText(e);
  }

  Found found;
  // Archive folders go first so that their files get the origin "archive". They usually lie below
  // dest, and the set of seen paths keeps the second listing from adding them again as "folder".
  for (const QString& folder : archiveFolders)
    for (const QString& f : listFiles(folder, true))
      add(found, f, QStringLiteral("archive"), root, nullptr);
  QSet<QString> seen;
  for (const auto& t : found.audio + found.others) seen.insert(t.path);
  // Lists the whole destination, not just this run's copies, so files from an earlier import of
  // the same folder are registered again too.
  for (const QString& f : listFiles(dest, true)) {
    const QString name = baseOf(f);
    if (name.startsWith(QLatin1Char('.')) || archives::isArchiveExt(fileExtension(name)) ||
        seen.contains(f))
      continue;
    add(found, f, QStringLiteral("folder"), root, &result);
  }
  finish(staging, applyM3uAlbums(found.audio, found.others, found.m3us, s_.canPlay), result);
  return result;
}

void LocalImporter::finish(ImportStaging& staging, const LocalImportM3uPlan& plan,
                           LocalImportResult& result) {
  // The rows decide the fate of the files. A plan without tracks also counts as success, so files
  // that hold nothing playable stay in the tree.
  if (registerAll(plan, result))
    staging.commit();
  else
    staging.rollBack();  // no row for them: the copies leave the tree again
}

bool LocalImporter::registerAll(const LocalImportM3uPlan& plan, LocalImportResult& result) {
  if (plan.tracks.isEmpty() || !s_.runBatch) return true;
  phase(LocalOpPhase::registering, int(plan.tracks.size()));
  // Artwork is chosen here, each folder listed once, so that the batch only writes.
  QHash<QString, QStringList> listings;
  // Answers none without an artwork chooser. Otherwise a folder's listing is kept after its first
  // use, so an album of twenty tracks reads its directory once.
  auto artworkFor = [&](const QString& path) -> std::optional<QString> {
    if (!s_.artworkFromListing) return std::nullopt;
    const QString folder = QFileInfo(path).absolutePath();
    if (!listings.contains(folder)) listings.insert(folder, listFiles(folder, false));
    return s_.artworkFromListing(listings.value(folder), path);
  };
  // Parallel to plan.tracks and plan.albums: entry i belongs to track or album i, so the batch
  // must walk both in the same order.
  QList<std::optional<QString>> trackArt, albumArt;
  for (const auto& t : plan.tracks) trackArt << artworkFor(t.path);
  for (const auto& a : plan.albums) albumArt << artworkFor(a.anchorPath);

  const auto progressFn = s_.progress;
  const localdb::AppRoots roots = s_.roots;
  const bool record = s_.recordForAccount;
  try {
    s_.runBatch([&](sqlite3* db) {
      for (int i = 0; i < plan.tracks.size(); ++i) {
        const LocalImportPendingTrack& t = plan.tracks[i];
        if (progressFn) progressFn(i + 1);
        const QString fileName = baseOf(t.path);
        // Caught per track: one bad row adds an error under its file name and the batch goes on
        // with the next.
        try {
          localdb::UpsertTrack u;
          u.filePath = t.path;
          u.title = t.title.value_or(fileName);
          u.artist = t.artist;
          u.metaAlbum = t.album;
          u.formatExt = t.format;
          if (t.position) u.position = *t.position;
          u.artworkUrl = trackArt[i];
          u.localRelPath = t.relPath;
          u.localOrigin = t.origin;
          localdb::upsertTrack(db, u);
          ++result.imported;
          // The album's entry, written by the second loop, stands for these tracks in the library.
          if (t.album) continue;  // an album's tracks have no entry of their own
          localdb::removeStaleImportEntry(db, t.path + QStringLiteral("?subsong=0"));
          localdb::AddToLibrary item;
          item.type = QStringLiteral("track");
          item.refId = t.path;
          item.name = fileName;
          item.formatExt = t.format;
          item.filename = fileName;
          item.artworkUrl = trackArt[i];
          localdb::addToLibrary(db, item);
          // Recorded in the same batch as the library entry, so a rolled-back import leaves no
          // change queued for the account.
          if (record)
            libraryoutbox::recordTrackMembership(db, roots, t.path, true,
                                                 {fileName, std::nullopt, std::nullopt, t.format});
        } catch (const std::exception& e) {
          result.errors << fileName + QStringLiteral(": ") + errorText(e);
        }
      }
      // An album's reference is its name, not a path, so that it matches the album name stored on
      // its tracks.
      for (int i = 0; i < plan.albums.size(); ++i) {
        const LocalImportPendingAlbum& a = plan.albums[i];
        try {
          localdb::AddToLibrary item;
          item.type = QStringLiteral("album");
          item.refId = a.name;
          item.name = a.name;
          item.artworkUrl = albumArt[i];
          localdb::addToLibrary(db, item);
          ++result.albums;
        } catch (const std::exception& e) {
          result.errors << a.name + QStringLiteral(": ") + errorText(e);
        }
      }
    });
  } catch (const std::exception& e) {
    // The counters rose while the batch ran, but none of those rows remain. The errors gathered so
    // far are kept, and false makes finish roll the files back.
    result.imported = 0;  // rolled back
    result.albums = 0;
    result.errors << QStringLiteral("library: ") + errorText(e);
    return false;
  }
  return true;
}

// ---------------------------------------------------------------- UI-thread entry points

namespace {
QCoro::Task<LocalImportResult> runImport(ArtworkFromListing artwork, std::optional<QString> label,
                                         std::function<LocalImportResult(LocalImporter&)> work) {
  // Lives in the coroutine's frame, so the operation stays open until the result is ready.
  LocalOpScope scope(LocalOpKind::import, std::move(label));
  co_await UserSettings::whenAccountLoaded();  // whether the import is recorded for the account
  // Must follow the wait above: the token is read here, and before the account has loaded it would
  // seem to be missing.
  LocalImportServices services = LocalImportServices::standard(LocalDb::instance(), artwork);
  auto future = QtConcurrent::run([services = std::move(services), work = std::move(work)] {
    LocalImporter importer(services);
    return work(importer);
  });
  // The copying, hashing and unpacking happen on the pool thread; the UI thread is free while this
  // waits.
  LocalImportResult result = co_await future;
  // The imported files join the account's library with the next run.
  if (result.imported > 0)
    if (SyncService* sync = SyncService::existing()) sync->kick();
  co_return result;
}
}  // namespace

QCoro::Task<LocalImportResult> importLocalFiles(ArtworkFromListing artwork, QStringList paths) {
  std::optional<QString> label;
  // A single file is named in the operation's label; a pick of several has none.
  if (paths.size() == 1) label = baseOf(paths.first());
  return runImport(artwork, label, [paths](LocalImporter& i) { return i.importFiles(paths); });
}

QCoro::Task<LocalImportResult> importLocalFolder(ArtworkFromListing artwork, QString folder) {
  return runImport(artwork, baseOf(QDir::cleanPath(folder)),
                   [folder](LocalImporter& i) { return i.importFolder(folder); });
}

QFuture<int> sweepUnfinishedImports(LocalDb* db) {
  return QtConcurrent::run([db, root = localImportsDir()] {
    return ImportStaging::sweep(root, [db](const QStringList& paths) {
      // The answer is whether at least one of the given paths has a track row. Waiting for the
      // worker's result blocks only this pool thread.
      auto rows = db->run([paths](sqlite3* c) { return localdb::getTracksForFiles(c, paths); });
      return !rows.result().isEmpty();
    });
  });
}

QString localImportReportText(const LocalImportResult& r) {
  const AppLocalizations& t = l10n();
  // Success wins over errors: a partly failed import reports what came in. With nothing imported
  // the first error is shown, and without errors the text says that nothing was playable.
  if (r.imported > 0)
    return r.albums > 0 ? t.localImportDoneAlbums(r.imported, r.albums)
                        : t.localImportDone(r.imported);
  if (!r.errors.isEmpty()) return t.localImportFailed(r.errors.first());
  return t.homeNothingPlayable();
}
