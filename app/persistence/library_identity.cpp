/*
 * Decides whether a file path may enter the library and under which reference id, and checks in
 * bulk which files are on disk. libraryRefKind sorts an id by where its path lies,
 * resolveLibraryRefForAdd turns that into accept, refuse or import, and ensureLibraryRefForAdd
 * carries the decision out through the caller's hooks. The roots and the rewrite maps are
 * process-wide and have no lock. Until the roots are set, classification falls back to folder
 * names. LibraryPresence does its disk checks on a worker and caches the answers.
 */
#include "persistence/library_identity.h"

#include <QCoro/QCoroFuture>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

namespace {
LibraryRoots gRoots;
QHash<QString, QString> gRewrites;
// The reverse of gRewrites, so that a rewrite can be undone from the id it produced. The two maps
// must change together.
QHash<QString, QString> gRewrittenFrom;
const QString kSub = QStringLiteral("?subsong=");

// The character after the root must be a slash, so /a/online2 is not under /a/online. Roots must
// therefore be stored without a trailing slash.
bool under(const QString& p, const std::optional<QString>& root) {
  if (!root || root->isEmpty() || !p.startsWith(*root)) return false;
  return p.size() == root->size() || p.at(root->size()) == u'/';
}

QStringList segments(const QString& p) {
  QString s = p;
  s.replace('\\', '/');
  return s.split('/', Qt::SkipEmptyParts);
}

bool hasSegment(const QString& p, const QString& name) { return segments(p).contains(name); }

QString pathPart(const QString& refId) {
  const qsizetype i = refId.indexOf(kSub);
  return i < 0 ? refId : refId.left(i);
}

std::optional<QString> cacheKeyOf(const QString& path) {
  const QStringList seg = segments(path);
  const qsizetype i = seg.indexOf("local_archives");
  if (i < 0 || i + 1 >= seg.size()) return std::nullopt;
  return seg[i + 1];
}
}  // namespace

void setLibraryRoots(const LibraryRoots& roots) { gRoots = roots; }
const LibraryRoots& libraryRoots() { return gRoots; }

void initLibraryRoots(const std::optional<QString>& catalogueBaseDir) {
  LibraryRoots r;
  const QString support = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  if (!support.isEmpty()) r.importsRoot = support + "/local";
  if (catalogueBaseDir && !catalogueBaseDir->isEmpty()) {
    r.onlineRoot = QDir(*catalogueBaseDir).filePath("online");
    r.localRoot = QDir(*catalogueBaseDir).filePath("local");
  }
  const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
  if (!cache.isEmpty()) r.archivesRoot = cache + "/local_archives";
  gRoots = r;
}

bool libraryRefIsPath(const QString& t) {
  return t.startsWith('/') || t.startsWith("{sandbox}") || t.contains(":\\") || t.contains('/');
}

LibraryRefKind libraryRefKind(const QString& refId) {
  const QString p = pathPart(refId);
  if (p.isEmpty() || !libraryRefIsPath(p)) return LibraryRefKind::catalogue;
  // The archive cache is tested first, so an extracted file stays ephemeral even when a folder
  // inside the archive is called local or online.
  if (under(p, gRoots.archivesRoot) || hasSegment(p, "local_archives"))
    return LibraryRefKind::ephemeral;
  if (under(p, gRoots.onlineRoot)) return LibraryRefKind::download;
  if (under(p, gRoots.importsRoot) || under(p, gRoots.localRoot))
    return LibraryRefKind::durableImport;
  // Folder names decide only while the matching root is unknown; with importsRoot set, an
  // unrelated folder called local does not count. A path that matches nothing is ephemeral and so
  // has to be imported.
  if (!gRoots.importsRoot && hasSegment(p, "local")) return LibraryRefKind::durableImport;
  if (!gRoots.onlineRoot && hasSegment(p, "online")) return LibraryRefKind::download;
  return LibraryRefKind::ephemeral;
}

LibraryRefDecision resolveLibraryRefForAdd(const QString& refId, const LibraryRefEnv& env) {
  const LibraryRefParts parts = splitLibraryRefId(refId);
  const qint64 sub = parts.subsong.value_or(0);
  switch (libraryRefKind(refId)) {
    case LibraryRefKind::catalogue:
      return LibraryRefAccepted{refId};
    case LibraryRefKind::durableImport:
      if (env.fileExists(parts.path)) return LibraryRefAccepted{refId};
      return LibraryRefRefused{LibraryRefRefusal::fileGone};
    case LibraryRefKind::download: {
      std::optional<QString> id;
      // Prefers the id on the row of the wanted subsong; failing that, the last row with an id
      // supplies it. With A on subsong 0 and B on 1, asking for 0 gives A, and asking for 4 gives
      // B with ?subsong=4 appended.
      for (const TrackRecord& t : env.tracksForFile(parts.path)) {
        if (!t.onlineId || t.onlineId->isEmpty()) continue;
        id = t.onlineId;
        if (t.subsongIdx == sub) break;
      }
      if (!id) return LibraryRefRefused{LibraryRefRefusal::noCatalogueId};
      return LibraryRefAccepted{*id + kSub + QString::number(sub)};
    }
    case LibraryRefKind::ephemeral: {
      QString source = parts.path;
      // A file from a known archive is brought in by importing the archive. Without a match the
      // source stays equal to the path, which is what sourceIsArchive tests.
      if (const auto key = cacheKeyOf(parts.path); key && env.archiveForCacheKey)
        if (const auto archive = env.archiveForCacheKey(*key)) source = *archive;
      return LibraryRefNeedsImport{parts.path, source, sub};
    }
  }
  return LibraryRefRefused{LibraryRefRefusal::noCatalogueId};
}

// Keeps the file's place inside the archive: with dest /lib/x, the path
// /c/local_archives/k1/a/b.sid becomes /lib/x/a/b.sid, without the cache folder and its key. When
// the file itself was the source, dest is already the answer.
std::optional<QString> movedImportPath(const std::optional<QString>& dest, const QString& path,
                                       const QString& source) {
  if (!dest) return std::nullopt;
  if (path == source) return dest;
  const QStringList seg = path.split('/');
  const qsizetype i = seg.indexOf("local_archives");
  if (i < 0 || i + 1 >= seg.size()) return std::nullopt;
  const QString rel = seg.mid(i + 2).join('/');
  return QDir::cleanPath(*dest + "/" + rel);
}

void recordLibraryRefRewrite(const QString& from, const QString& to) {
  if (from == to) return;
  gRewrites.insert(from, to);
  gRewrittenFrom.insert(to, from);
}

std::optional<QString> forgetLibraryRefRewrite(const QString& to) {
  if (!gRewrittenFrom.contains(to)) return std::nullopt;
  const QString from = gRewrittenFrom.take(to);
  gRewrites.remove(from);
  return from;
}

QString libraryRefRewrite(const QString& refId) {
  QString id = refId;
  // Follows at most two rewrites, so a cycle cannot loop forever. With a to b, b to c and c to d
  // recorded, a gives c.
  for (int step = 0; step < 2; ++step) {
    const auto it = gRewrites.constFind(id);
    if (it == gRewrites.constEnd() || *it == id) break;
    id = *it;
  }
  return id;
}

void clearLibraryRefRewrites() {
  gRewrites.clear();
  gRewrittenFrom.clear();
}

QCoro::Task<std::optional<QString>> ensureLibraryRefForAdd(QString refId, LibraryRefEnv env,
                                                           LibraryAddHooks hooks) {
  LibraryRefDecision decision = resolveLibraryRefForAdd(refId, env);
  QString ref = refId;
  // The missing file may come from an earlier rewrite, such as an import deleted since. That
  // rewrite is dropped and the id it came from is decided afresh, which can lead to a new import.
  // From then on ref holds the original id, so the next rewrite is recorded under it.
  if (const auto* r = std::get_if<LibraryRefRefused>(&decision);
      r && r->refusal == LibraryRefRefusal::fileGone) {
    if (const auto from = forgetLibraryRefRewrite(refId)) {
      ref = *from;
      decision = resolveLibraryRefForAdd(ref, env);
    }
  }
  // Asked before anything is recorded or shown. An absent hook counts as still mounted, whereas an
  // absent confirmImport or importSource ends the add.
  if (hooks.stillMounted && !hooks.stillMounted()) co_return std::nullopt;
  if (const auto* a = std::get_if<LibraryRefAccepted>(&decision)) {
    recordLibraryRefRewrite(ref, a->refId);
    co_return a->refId;
  }
  if (const auto* r = std::get_if<LibraryRefRefused>(&decision)) {
    if (hooks.showRefusal) hooks.showRefusal(r->refusal);
    co_return std::nullopt;
  }
  const LibraryRefNeedsImport need = std::get<LibraryRefNeedsImport>(decision);
  if (!hooks.confirmImport || !(co_await hooks.confirmImport(need.sourceIsArchive())))
    co_return std::nullopt;
  if (!hooks.importSource) co_return std::nullopt;
  const std::optional<QString> dest = co_await hooks.importSource(need.importSource);
  const auto moved = movedImportPath(dest, need.path, need.importSource);
  if (!moved) co_return std::nullopt;
  // The import registered the file whole, under its bare path: subsong 0 is that entry, not
  // a second one beside it (here and on the account).
  const QString id =
      need.subsongIndex == 0 ? *moved : *moved + kSub + QString::number(need.subsongIndex);
  recordLibraryRefRewrite(ref, id);
  co_return id;
}

// ---------------------------------------------------------------- presence

LibraryPresence& LibraryPresence::shared() {
  static LibraryPresence p;
  return p;
}

void LibraryPresence::invalidate() {
  presence_.clear();
  stampMs_.reset();
}

QCoro::Task<QSet<QString>> LibraryPresence::missingPaths(QStringList paths) {
  constexpr qint64 kLifetimeMs = 5000;
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  // One stamp covers the whole cache and later calls do not renew it: a path checked at 4 s is
  // dropped with the rest by the first call after 5 s.
  if (!stampMs_ || now - *stampMs_ > kLifetimeMs) {
    presence_.clear();
    stampMs_ = now;
  }
  QStringList unknown;
  QSet<QString> seen;
  for (const QString& p : paths)
    if (!presence_.contains(p) && !seen.contains(p)) {
      seen.insert(p);
      unknown << p;
    }
  if (!unknown.isEmpty()) {
    // Copied so that the worker uses its own checker and path list instead of reaching into this
    // object.
    Checker checker = checker_;
    if (!checker)
      checker = [](QStringList list) {
        QSet<QString> missing;
        for (const QString& p : list)
          if (!QFileInfo(p).isFile()) missing.insert(p);
        return missing;
      };
    // A named future: gcc 12 mishandles lambda temporaries inside co_await.
    QFuture<QSet<QString>> check =
        QtConcurrent::run([checker, unknown] { return checker(unknown); });
    const QSet<QString> missing = co_await check;
    for (const QString& p : unknown) presence_.insert(p, !missing.contains(p));
  }
  QSet<QString> out;
  for (const QString& p : paths)
    if (!presence_.value(p, true)) out.insert(p);
  co_return out;
}

QCoro::Task<QSet<QString>> LibraryPresence::presentPaths(QStringList paths) {
  const QSet<QString> missing = co_await missingPaths(paths);
  QSet<QString> out;
  for (const QString& p : paths)
    if (!missing.contains(p)) out.insert(p);
  co_return out;
}

QCoro::Task<QSet<QString>> LibraryPresence::missingLocalLibraryRefs(
    QList<LibraryItem> items, QHash<QString, QStringList> albumPaths) {
  // Several items can name one file through different subsongs, so ids are grouped by path and
  // share one check. Tracks whose path is not absolute are left out and so are not reported
  // missing.
  QHash<QString, QStringList> trackIdsByPath;
  QStringList localAlbums;
  for (const LibraryItem& it : items) {
    if (!it.isLocal()) continue;
    if (it.type == "track") {
      const QString path = pathPart(it.refId);
      if (path.startsWith('/') || path.contains(":\\")) trackIdsByPath[path].append(it.id);
    } else if (it.type == "album") {
      localAlbums << it.id;
    }
  }
  QStringList all = trackIdsByPath.keys();
  for (const QString& id : localAlbums) all += albumPaths.value(id);
  const QSet<QString> missing = co_await missingPaths(all);
  QSet<QString> out;
  for (auto it = trackIdsByPath.begin(); it != trackIdsByPath.end(); ++it)
    if (missing.contains(it.key()))
      for (const QString& id : it.value()) out.insert(id);
  for (const QString& id : localAlbums) {
    const QStringList files = albumPaths.value(id);
    // One present file is enough to keep an album. An album without an entry in albumPaths has no
    // files, so any_of is false and it is reported missing.
    const bool anyPresent = std::any_of(files.begin(), files.end(),
                                        [&](const QString& f) { return !missing.contains(f); });
    if (!anyPresent) out.insert(id);
  }
  co_return out;
}

// Only tracks with no catalogue id, no album id and no /online/ folder in their path are checked.
// The result holds file paths, not track ids.
QCoro::Task<QSet<QString>> LibraryPresence::missingLocalTrackFiles(QList<TrackRecord> tracks) {
  QStringList paths;
  for (const TrackRecord& t : tracks)
    if (!t.onlineId && !t.albumId && !t.filePath.contains("/online/")) paths << t.filePath;
  co_return co_await missingPaths(paths);
}

ElsewhereLabel libraryElsewhereLabel(const std::optional<bool>& accountHasEmail) {
  return (!accountHasEmail || *accountHasEmail) ? ElsewhereLabel::onAnotherDevice
                                                : ElsewhereLabel::fileMissing;
}
