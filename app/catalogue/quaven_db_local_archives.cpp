// Local and opened archives: an archive opened without import is unpacked once into a
// cache folder of its own (named by its stem and size, completed by a marker), its
// playable members become transient tracks, and a member whose folder was cleared is
// rebuilt from the opened archive. Also the album check before an album queue starts.
#include "catalogue/utf8_literal.h"
#include "catalogue/quaven_db.h"

#include "catalogue/off_thread.h"
#include "persistence/local_db.h"
#include "persistence/track_record.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

using catalogue::L;

namespace {

QString gOpenedFilesDir;
QString gLocalArchiveRoot;

const QStringList& localArchiveExts() {
  static const QStringList s{L("lha"), L("lzh"), L("zip"), L("7z"),
                             L("rar"), L("tar"), L("gz"),  L("xz")};
  return s;
}

QString localArchiveRoot() {
  if (!gLocalArchiveRoot.isEmpty()) return gLocalArchiveRoot;
  return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + L("/local_archives");
}

// Playable members of an unpacked folder, by lower-cased path; any thread.
QList<TrackRecord> membersOf(const QString& folder, const QString& archiveName) {
  struct Member {
    QString path, format;
  };
  QList<Member> kept;
  QDirIterator it(folder, QDir::Files | QDir::NoSymLinks, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    const QString name = it.fileName();
    if (name.startsWith(QLatin1Char('.'))) continue;
    const int last = name.lastIndexOf(QLatin1Char('.'));
    const int first = name.indexOf(QLatin1Char('.'));
    const QString ext = last < 0 ? QString() : name.mid(last + 1).toLower();
    const QString prefix = first < 0 ? QString() : name.left(first).toLower();
    QString format;
    if (QuavenDb::isExtractedAudioExt(ext))
      format = ext;
    else if (!prefix.isEmpty() && QuavenDb::isExtractedAudioExt(prefix))
      format = prefix;
    else
      continue;
    if (QuavenDb::isTextStub(path, std::max<qint64>(0, it.fileInfo().size()))) continue;
    kept.append({path, format});
  }
  std::sort(kept.begin(), kept.end(),
            [](const Member& a, const Member& b) { return a.path.toLower() < b.path.toLower(); });
  QList<TrackRecord> out;
  for (const Member& m : kept) {
    TrackRecord t;
    t.filePath = m.path;
    t.title = QFileInfo(m.path).fileName();
    t.metaAlbum = archiveName;
    t.formatExt = m.format;
    t.source = L("local");
    out.append(t);
  }
  return out;
}

}  // namespace

void QuavenDb::setOpenedFilesDir(const QString& dir) { gOpenedFilesDir = dir; }
void QuavenDb::setLocalArchiveCacheRootForTests(const QString& dir) { gLocalArchiveRoot = dir; }

QString QuavenDb::localArchiveCacheKey(const QString& archivePath) {
  const QFileInfo fi(archivePath);
  return safeSegment(fi.completeBaseName() + QLatin1Char('_') + QString::number(fi.size()));
}

QString QuavenDb::localArchiveCacheDir(const QString& archivePath) {
  return localArchiveRoot() + QLatin1Char('/') + localArchiveCacheKey(archivePath);
}

QCoro::Task<QList<TrackRecord>> QuavenDb::extractLocalArchiveToTracks(QString archivePath) {
  if (!QFileInfo(archivePath).isFile()) co_return QList<TrackRecord>();
  const QString folder = localArchiveCacheDir(archivePath);
  const QString marker = folder + L("/.extracted");
  ensureInsideRoot(folder, localArchiveRoot());
  // Two opens of one archive at once: the second waits and finds the first one's marker.
  const auto lock = co_await lockFolder(folder);
  if (!QFileInfo(marker).isFile()) {
    auto job1 = [folder] {
      QDir(folder).removeRecursively();
      QDir().mkpath(folder);
    };
    co_await offThread(std::move(job1));
    const ExtractOutcome rc = co_await extractArchiveOffThread(archivePath, folder);
    if (rc.code != 0) {
      log(QStringLiteral("[QuavenDb] local archive extract failed rc=%1: %2")
              .arg(rc.code)
              .arg(rc.error));
      co_return QList<TrackRecord>();
    }
    QSaveFile out(marker);
    if (!out.open(QIODevice::WriteOnly) || out.write("1") != 1 || !out.commit())
      log(L("[QuavenDb] cannot write ") + marker);
  }
  const QString archiveName = QFileInfo(archivePath).fileName();
  auto job2 = [folder, archiveName] { return membersOf(folder, archiveName); };
  co_return co_await offThread(std::move(job2));
}

QCoro::Task<std::optional<QString>> QuavenDb::openedArchiveForCacheKey(QString key) {
  const QString dir = gOpenedFilesDir;
  if (dir.isEmpty() || !QFileInfo(dir).isDir()) co_return std::nullopt;
  auto job3 = [dir, key]() -> std::optional<QString> {
    for (const QFileInfo& fi : QDir(dir).entryInfoList(QDir::Files | QDir::NoSymLinks)) {
      if (!localArchiveExts().contains(fi.suffix().toLower())) continue;
      if (localArchiveCacheKey(fi.filePath()) == key) return fi.filePath();
    }
    return std::nullopt;
  };
  co_return co_await offThread(std::move(job3));
}

QCoro::Task<bool> QuavenDb::reExtractForMissingLocalPath(QString path) {
  try {
    const QStringList parts = QDir::cleanPath(path).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const qsizetype at = parts.indexOf(QLatin1String("local_archives"));
    if (at < 0 || at + 1 >= parts.size()) co_return false;
    const auto archive = co_await openedArchiveForCacheKey(parts[at + 1]);
    if (!archive) co_return false;
    co_await extractLocalArchiveToTracks(*archive);
    co_return QFileInfo(path).isFile();
  } catch (const std::exception&) {
    co_return false;
  }
}

QCoro::Task<QList<SearchResult>> QuavenDb::ensureAlbumExtracted(QList<SearchResult> rows) {
  if (rows.size() < 2) co_return rows;
  try {
    const SearchResult& first = rows.first();
    for (const SearchResult& r : rows)
      if (r.album != first.album || r.collection != first.collection) co_return rows;
    if (!first.album || first.album->isEmpty()) co_return rows;
    if (QFileInfo(localPath(first)).isFile()) co_return rows;
    const std::optional<QString> coll =
        first.collection.isEmpty() ? std::nullopt : std::optional<QString>(first.collection);
    const QList<AlbumDetails> details =
        co_await fetchAlbumDetails(first.album, coll, std::nullopt, first.platform);
    if (details.isEmpty() || !details.first().zipUrl || details.first().zipUrl->isEmpty())
      co_return rows;
    const auto got =
        co_await downloadAndExtractZip(*details.first().zipUrl, rows, details.first().mirrorZipUrl);
    co_return got ? *got : rows;
  } catch (const DownloadCancelledException&) {
    throw;
  } catch (const std::exception& e) {
    log(L("[QuavenDb] ensureAlbumExtracted: ") + QString::fromUtf8(e.what()));
  }
  co_return rows;
}

QCoro::Task<qint64> QuavenDb::archiveSubsongIndex(qint64 current, QString path, QString onlineId) {
  if (onlineId.isEmpty() || !path.toLower().endsWith(QLatin1String(".rsn"))) co_return current;
  try {
    if (const auto track = co_await library()->getTrackByOnlineId(onlineId))
      co_return track->subsongIdx;
  } catch (const std::exception&) {
  }
  co_return current;
}
