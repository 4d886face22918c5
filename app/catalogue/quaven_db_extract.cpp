// Archive member extraction: the row's folder is searched first (exact path, name, stem,
// sibling, the one file of the wanted format), then the archive is fetched and unpacked
// under the folder's lock by the engine's extractor in a worker process, and when the
// advertised member is absent the most plausible playable file is chosen by rank and by
// the engine's own verdict.
#include "catalogue/utf8_literal.h"
#include "catalogue/quaven_db.h"
#include "catalogue/file_names.h"

#include "catalogue/off_thread.h"

#include "catalogue/archive_extraction.h"
#include "catalogue/catalogue_timing.h"
#include "engine/formats.h"
#include "engine/quaven_audio.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <algorithm>

using catalogue::L;

using catalogue::stemOf;
namespace {

constexpr int kEngineVerdicts = 8;

// What an unsupported archive is described by, when it holds nothing else.
const QStringList& nonMusicExts() {
  static const QStringList s{L("txt"), L("diz"), L("nfo"),  L("md"),  L("readme"), L("url"),
                             L("ini"), L("cfg"), L("log"),  L("jpg"), L("jpeg"),   L("png"),
                             L("gif"), L("bmp"), L("webp"), L("pdf"), L("doc")};
  return s;
}

QString lowerNameExtOf(const QString& name) {
  const int dot = name.lastIndexOf(QLatin1Char('.'));
  return dot < 0 ? QString() : name.mid(dot + 1).toLower();
}

QString prefixOf(const QString& name) {
  const int dot = name.indexOf(QLatin1Char('.'));
  return dot < 0 ? QString() : name.left(dot).toLower();
}

bool reservedName(const QString& name) {
  return name.startsWith(QLatin1String("_tmp_archive")) ||
         name.startsWith(QLatin1String("artwork."));
}

// A folder named "instruments" between dir and the file holds a module's companion data.
bool belowInstruments(const QString& dir, const QString& path) {
  const QString rel = QDir(dir).relativeFilePath(path);
  const QStringList parts = rel.split(QLatin1Char('/'));
  for (qsizetype i = 0; i + 1 < parts.size(); ++i)
    if (parts[i].compare(QLatin1String("instruments"), Qt::CaseInsensitive) == 0) return true;
  return false;
}

// Plain files below dir (links never followed, hidden files left out), in path order.
QStringList listFiles(const QString& dir, bool recursive) {
  QStringList out;
  QDirIterator it(dir, QDir::Files | QDir::NoSymLinks,
                  recursive ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
  while (it.hasNext()) out << it.next();
  std::sort(out.begin(), out.end());
  return out;
}

// The engine's verdict on this thread's binding; a binding or call that fails accepts.
bool engineCanPlay(const QString& path) {
  try {
    return QuavenAudio::instance().canPlay(path);
  } catch (...) {
    return true;
  }
}

}  // namespace

// ---------------------------------------------------------------- format sets

int QuavenDb::formatTier(const QString& ext) {
  if (ext.isEmpty()) return -1;
  if (kPatternExts.contains(ext)) return 0;
  if (kStreamAudioExts.contains(ext)) return 2;
  if (kAllDecoderExts.contains(ext)) return 1;
  if (archives::isExtractedAudioExt(ext)) return 2;
  return -1;
}

// ---------------------------------------------------------------- scans

bool QuavenDb::isTrackerSourceOnly(const QString& path, const QString& ext) {
  if (ext != QLatin1String("sng")) return false;
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return false;
  return f.read(3) == "GTS";
}

std::optional<QString> QuavenDb::findByStem(const QString& dir, const QString& fileName) {
  const QString given =
      stemOf(fileName.section(QLatin1Char('/'), -1).section(QLatin1Char('\\'), -1));
  const QString stem = given.toLower();
  if (stem.isEmpty()) return std::nullopt;
  QStringList found;
  for (const QString& p : listFiles(dir, true)) {
    const QString name = QFileInfo(p).fileName();
    if (reservedName(name) || belowInstruments(dir, p)) continue;
    const QString ext = lowerNameExtOf(name);
    if (stemOf(name).toLower() == stem && !ext.isEmpty() && archives::isExtractedAudioExt(ext))
      found << p;
  }
  if (found.isEmpty()) return std::nullopt;
  if (found.size() == 1) return found.first();
  std::sort(found.begin(), found.end(), [](const QString& a, const QString& b) {
    const auto da = a.count(QLatin1Char('/')), db = b.count(QLatin1Char('/'));
    return da != db ? da < db : a < b;
  });
  log(QStringLiteral("[extract] radical \u00ab %1 \u00bb pr\u00e9sent %2\u00d7 \u2192 %3")
          .arg(given)
          .arg(found.size())
          .arg(found.first()));
  return found.first();
}

bool QuavenDb::dirHoldsPlayableFile(const QString& dir) {
  for (const QString& p : listFiles(dir, true)) {
    const QString name = QFileInfo(p).fileName();
    if (reservedName(name) || belowInstruments(dir, p)) continue;
    const QString ext = lowerNameExtOf(name);
    if (!ext.isEmpty() && archives::isExtractedAudioExt(ext)) return true;
  }
  return false;
}

std::optional<QString> QuavenDb::findExtractedAudio(const QString& dir, const QString& wantIn,
                                                    const std::optional<QString>& preferStem,
                                                    bool uniqueOnly) {
  const QString want = wantIn.toLower();
  const bool anyFormat = want.isEmpty() || isArchiveExtension(want);
  const std::optional<QString> stem =
      preferStem ? std::optional<QString>(preferStem->toLower()) : std::nullopt;
  struct Candidate {
    QString path;
    qint64 size;
    bool stemMatch;
    int tier;
  };
  std::vector<Candidate> candidates;
  int exactCount = 0;
  QString exact;
  for (const QString& p : listFiles(dir, true)) {
    const QString name = QFileInfo(p).fileName();
    if (name.startsWith(QLatin1String("_tmp_archive"))) continue;
    const QString ext = lowerNameExtOf(name);
    const QString prefix = prefixOf(name);
    if (!anyFormat && (ext == want || prefix == want)) {
      if (!uniqueOnly) return p;
      ++exactCount;
      exact = p;
    }
    if (belowInstruments(dir, p)) continue;
    if (!archives::isExtractedAudioExt(ext) &&
        (prefix.isEmpty() || !archives::isExtractedAudioExt(prefix)))
      continue;
    const qint64 size = QFileInfo(p).size();
    if (archives::isTextStub(p, size) || isTrackerSourceOnly(p, ext)) continue;
    int tier = formatTier(ext);
    if (tier < 0) tier = formatTier(prefix);
    if (tier < 0) tier = 2;
    candidates.push_back({p, size, stem && stemOf(name).toLower() == *stem, tier});
  }
  if (uniqueOnly) return exactCount == 1 ? std::optional<QString>(exact) : std::nullopt;
  if (candidates.empty()) return std::nullopt;
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    if (a.stemMatch != b.stemMatch) return a.stemMatch;
    if (a.tier != b.tier) return a.tier < b.tier;
    if (a.size != b.size) return a.size > b.size;
    return a.path < b.path;
  });
  const int asked = std::min<int>(kEngineVerdicts, int(candidates.size()));
  for (int i = 0; i < asked; ++i) {
    if (!engineCanPlay(candidates[size_t(i)].path)) continue;
    if (i > 0)
      log(QStringLiteral("[extract] %1 refus\u00e9 par le moteur \u2192 %2")
              .arg(QFileInfo(candidates[0].path).fileName(),
                   QFileInfo(candidates[size_t(i)].path).fileName()));
    return candidates[size_t(i)].path;
  }
  return candidates.front().path;
}

// ---------------------------------------------------------------- the worker

QCoro::Task<ExtractOutcome> QuavenDb::extractArchiveOffThread(QString archivePath,
                                                              QString destDir) {
  const auto limit =
      std::chrono::milliseconds(catalogue_timing::scaled(archives::kExtractDeadline.count()));
  auto job = [archivePath, destDir, limit] {
    return archives::extractInto(archivePath, destDir, limit);
  };
  co_return co_await offThread(std::move(job));
}

// ---------------------------------------------------------------- one member

void QuavenDb::throwIfExtractionFailed(const ExtractOutcome& rc, const QString& what,
                                       const QString& wanted, const QString& url) {
  if (rc.code == 0) return;
  if (rc.code == QuavenAudio::kExtractTooLarge) {
    // The engine names the member it refused: "too large for its format: '<path>' (...)".
    static const QLatin1String kNamed("too large for its format: '");
    const qsizetype from = rc.error.indexOf(kNamed);
    const qsizetype to = rc.error.lastIndexOf(QLatin1String("' ("));
    const QString member = from >= 0 && to > from + kNamed.size()
                               ? rc.error.mid(from + kNamed.size(), to - from - kNamed.size())
                               : wanted;
    throw FileTooLargeException(member.section(QLatin1Char('/'), -1), rc.error);
  }
  QString text = QStringLiteral("%1 failed (rc=%2): %3").arg(what).arg(rc.code).arg(rc.error);
  if (!url.isEmpty()) text += QStringLiteral(" \u2014 ") + url;
  throw CatalogueError(text);
}

QCoro::Task<void> QuavenDb::unpackFetchedArchive(QString archivePath, QString dir, QString url,
                                                 QString wanted) {
  QFile f(archivePath);
  const QByteArray head = f.open(QIODevice::ReadOnly) ? f.read(512) : QByteArray();
  f.close();
  if (looksLikeHtml(head))
    throw CatalogueError(
        L("Server returned an HTML page, not an archive (bot check / error page): ") + url);
  const ExtractOutcome rc = co_await extractArchiveOffThread(archivePath, dir);
  throwIfExtractionFailed(rc, L("Archive extraction"), wanted, url);
}

QCoro::Task<QString> QuavenDb::downloadAndExtractSingle(SearchResult row, bool bustCache) {
  const QString dir = artworkDirForResult(row);
  QDir().mkpath(dir);
  const QString target = dir + QLatin1Char('/') + fileSegments(row.filename).join(QLatin1Char('/'));
  ensureInsideRoot(target, onlineLibraryDir());
  const std::optional<QString> stem = archiveStem(row);
  const QString title = row.displayTitle();
  const QString url = row.downloadUrl.value_or(QString());

  if (!bustCache) {
    const QString filename = row.filename;
    const QString format = row.formatExt;
    auto job1 = [=]() -> std::optional<QString> {
      if (QFileInfo(target).isFile()) return target;
      const QString name = filename.section(QLatin1Char('/'), -1).toLower();
      if (!name.isEmpty() && name != QLatin1String(".")) {
        for (const QString& p : listFiles(dir, true))
          if (QFileInfo(p).fileName().toLower() == name) return p;
      }
      if (auto s = findByStem(dir, filename)) return s;
      if (stem && QFileInfo(dir).fileName() == *stem) {
        for (const QString& p : listFiles(QFileInfo(dir).absolutePath(), false)) {
          const QString n = QFileInfo(p).fileName();
          if (!reservedName(n) && stemOf(n).toLower() == stem->toLower()) return p;
        }
      }
      if (auto s = findExtractedAudio(dir, format, std::nullopt, true)) {
        log(QStringLiteral("[extract] %1: cache hit %2 (exact wanted: %3)").arg(title, *s, target));
        return s;
      }
      return std::nullopt;
    };
    const std::optional<QString> found = co_await offThread(std::move(job1));
    if (found) co_return *found;
  }

  const auto token =
      DownloadCancelToken::current() ? DownloadCancelToken::current() : ambientCancel();
  const auto lock = co_await lockFolder(dir);
  if (!bustCache && QFileInfo(target).isFile()) co_return target;

  auto fetchAndExtract = [&](bool bust) -> QCoro::Task<void> {
    log(QStringLiteral("[extract] %1: fetching archive into %2 (want %3%4)")
            .arg(title, dir, target, bust ? L(", cache-busted") : QString()));
    ArchiveCopy copy = co_await token->run([&] {
      return fetchArchiveShared(row.mirrorUrl, url, bust, row.fileSize, title + L(" (archive)"));
    });
    co_await unpackFetchedArchive(copy.path, dir, url, row.filename);
  };

  co_await fetchAndExtract(bustCache);
  const QString filename = row.filename;
  if (!QFileInfo(target).isFile()) {
    auto job2 = [=] { return findByStem(dir, filename); };
    if (auto s = co_await offThread(std::move(job2))) {
      log(QStringLiteral("[extract] %1: exact MISS mais radical trouv\u00e9 \u2192 %2")
              .arg(title, *s));
      co_return *s;
    }
  }
  auto job3 = [=] { return dirHoldsPlayableFile(dir); };
  const bool holds = co_await offThread(std::move(job3));
  if (!QFileInfo(target).isFile()) {
    if (holds) {
      log(QStringLiteral(
              "[extract] %1: exact MISS (%2) mais le dossier contient d\u00e9j\u00e0 des "
              "fichiers jouables \u2014 pas de re-t\u00e9l\u00e9chargement (d\u00e9saccord "
              "de nommage)")
              .arg(title, target));
    } else {
      log(QStringLiteral("[extract] %1: rc=0 but exact MISS (%2) \u2014 retrying with a "
                         "cache-buster")
              .arg(title, target));
      auto job4 = [=] {
        for (const QFileInfo& e : QDir(dir).entryInfoList(QDir::AllEntries | QDir::Hidden |
                                                          QDir::System | QDir::NoDotAndDotDot)) {
          if (e.fileName().startsWith(QLatin1String("artwork."))) continue;
          if (e.isDir() && !e.isSymLink())
            QDir(e.filePath()).removeRecursively();
          else
            QFile::remove(e.filePath());
        }
      };
      co_await offThread(std::move(job4));
      co_await fetchAndExtract(true);
    }
  }
  if (QFileInfo(target).isFile()) co_return target;
  auto job5 = [=] { return findByStem(dir, filename); };
  if (auto s = co_await offThread(std::move(job5))) co_return *s;

  if (row.filename.contains(QLatin1Char('/')))
    throw CatalogueError(QStringLiteral("Extraction produced nothing at the advertised path (%1) "
                                        "\u2014 archive/tracklist mismatch: %2")
                             .arg(row.filename, url));
  if (row.resolvedSubsong && row.trackPosition && !row.subsongCount)
    throw ArchiveEntryMissingException(row.filename, url,
                                       row.songId.section(QLatin1Char('#'), 0, 0), row.subsongIdx);
  if (!row.subsongs.isEmpty())
    throw CatalogueError(QStringLiteral("Container row \"%1\" names no file of its own (%2 listed) "
                                        "\u2014 expand it instead of guessing: %3")
                             .arg(row.filename)
                             .arg(row.subsongs.size())
                             .arg(url));

  log(QStringLiteral("[extract] %1: exact MISS (%2) \u2014 falling back to generic scan")
          .arg(title, target));
  const QString format = row.formatExt;
  auto job6 = [=] { return findExtractedAudio(dir, format, stem); };
  if (auto s = co_await offThread(std::move(job6))) {
    log(QStringLiteral("[extract] %1: generic scan picked %2").arg(title, *s));
    co_return *s;
  }
  struct Seen {
    QString rel;
    qint64 size;
  };
  auto job7 = [=] {
    QList<Seen> out;
    for (const QString& p : listFiles(dir, true)) {
      if (QFileInfo(p).fileName().startsWith(QLatin1String("_tmp_archive"))) continue;
      out.append({QDir(dir).relativeFilePath(p), QFileInfo(p).size()});
    }
    return out;
  };
  const QList<Seen> seen = co_await offThread(std::move(job7));
  std::optional<Seen> largest;
  for (const Seen& s : seen)
    if (!nonMusicExts().contains(lowerNameExtOf(s.rel)) && (!largest || s.size > largest->size))
      largest = s;
  QStringList firstThree;
  for (qsizetype i = 0; i < std::min<qsizetype>(3, seen.size()); ++i) firstThree << seen[i].rel;
  QString fileName = row.filename.section(QLatin1Char('/'), -1);
  QString ext;
  if (largest) {
    fileName = largest->rel.section(QLatin1Char('/'), -1);
    ext = lowerNameExtOf(fileName);
  }
  if (ext.isEmpty()) ext = !row.formatExt.isEmpty() ? row.formatExt : lowerNameExtOf(row.filename);
  throw FormatUnsupportedException(
      fileName, ext, row.songId.isEmpty() ? std::nullopt : std::optional<QString>(row.songId),
      row.subsongIdx,
      L("archive holds no supported format (") +
          (firstThree.isEmpty() ? L("empty") : firstThree.join(L(", "))) + QLatin1Char(')'),
      row.downloadUrl);
}
