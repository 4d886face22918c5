// The rules of the artwork store that need no state: where a reference's file lives, which
// picture belongs to a local music file or folder, and the sidecar-name migration.
#include "player/artwork_cache.h"

#include "catalogue/uade_names.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QMap>
#include <QSaveFile>
#include <QUrl>

namespace {

// Extensions the lone-image rule passes over: scan.txt beside scan.jpg does not make the picture
// belong to scan.txt.
const QStringList& companionExtensions() {
  static const QStringList exts = {
      QStringLiteral("m3u"), QStringLiteral("m3u8"), QStringLiteral("txt"),  QStringLiteral("nfo"),
      QStringLiteral("diz"), QStringLiteral("pdf"),  QStringLiteral("htm"),  QStringLiteral("html"),
      QStringLiteral("md"),  QStringLiteral("ini"),  QStringLiteral("json"), QStringLiteral("xml"),
      QStringLiteral("log"), QStringLiteral("doc"),  QStringLiteral("rtf"),  QStringLiteral("cue")};
  return exts;
}

// Tried in this order, so folder.jpg wins over cover.jpg.
const QStringList& genericCoverNames() {
  static const QStringList names = {QStringLiteral("folder"), QStringLiteral("cover"),
                                    QStringLiteral("front"), QStringLiteral("artwork")};
  return names;
}

QString fileNameOf(const QString& path) {
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  return slash < 0 ? path : path.mid(slash + 1);
}

// "Tune.mod" -> "Tune"; a name without a dot stays whole.
QString withoutLastExtension(const QString& name) {
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  return dot < 0 ? name : name.left(dot);
}

// The text after the last dot, lower-cased; "" without a dot.
QString lastExtension(const QString& name) {
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  return dot < 0 ? QString() : name.mid(dot + 1).toLower();
}

// True for mod.Tune when mod is a known token. A name without a dot, or starting with one, does
// not qualify.
bool isPrefixStyle(const QString& name) {
  const qsizetype dot = name.indexOf(QLatin1Char('.'));
  return dot > 0 && isUadePrefixToken(QStringView(name).left(dot));
}

}  // namespace

// Order matters: findOnDisk() probes in it and extensionFor() falls back on the first entry.
// Entries are lower case, as the names compared with them are lower-cased first.
const QStringList& ArtworkCache::imageExtensions() {
  static const QStringList exts = {
      QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"), QStringLiteral("webp"),
      QStringLiteral("gif"), QStringLiteral("bmp"),  QStringLiteral("avif")};
  return exts;
}

QString ArtworkCache::extensionFor(const QString& url) {
  // path() leaves out the query: cover.PNG?s=2 gives png, and an address with no known ending
  // gives jpg.
  const QString path = QUrl(url).path().toLower();
  for (const QString& ext : imageExtensions())
    if (path.endsWith(QLatin1Char('.') + ext)) return ext;
  return imageExtensions().first();
}

QString ArtworkCache::targetPath(const QString& url, const QString& album, const QString& albumDir,
                                 const QString& localFilePath, const QString& cacheRoot) {
  const QString ext = extensionFor(url);
  if (!albumDir.isEmpty() && !album.isEmpty())
    return QDir(albumDir).filePath(QStringLiteral("artwork.") + ext);
  if (!localFilePath.isEmpty()) {
    const QFileInfo music(localFilePath);
    const QString folder = albumDir.isEmpty() ? music.absolutePath() : albumDir;
    return QDir(folder).filePath(music.fileName() + QLatin1Char('.') + ext);
  }
  const QByteArray sha1 = QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Sha1).toHex();
  return QDir(cacheRoot).filePath(QStringLiteral("artwork/") + QString::fromLatin1(sha1) +
                                  QLatin1Char('.') + ext);
}

// The stored type may differ from the target's: Tune.mod.jpg also finds Tune.mod.png. The target
// needs an extension, as targetPath() gives, or the cut would fall at an earlier dot.
std::optional<QString> ArtworkCache::findOnDisk(const QString& target) {
  const QString stem = withoutLastExtension(target);
  for (const QString& ext : imageExtensions()) {
    const QString candidate = stem + QLatin1Char('.') + ext;
    if (QFileInfo(candidate).isFile()) return candidate;
  }
  return std::nullopt;
}

QStringList ArtworkCache::listFolder(const QString& folder) {
  QStringList out;
  // QDir takes an empty path as the current directory, which must not be listed here.
  if (folder.isEmpty()) return out;
  const QFileInfoList entries = QDir(folder).entryInfoList(
      QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
  for (const QFileInfo& fi : entries)
    if (!fi.isSymLink()) out.append(fi.absoluteFilePath());
  return out;
}

// What follows the stem must be exactly an image extension: for Tune.mod, tune.mod.jpg fits, but
// tune.mod.old.jpg leaves old.jpg and does not. Case is ignored, and the first fit in the listing
// wins.
std::optional<QString> ArtworkCache::artNamed(const QStringList& listing, const QString& stem) {
  const QString wanted = stem.toLower() + QLatin1Char('.');
  for (const QString& entry : listing) {
    const QString name = fileNameOf(entry).toLower();
    if (!name.startsWith(wanted)) continue;
    if (imageExtensions().contains(name.mid(wanted.size()))) return entry;
  }
  return std::nullopt;
}

std::optional<QString> ArtworkCache::localArtworkFromListing(const QStringList& listing,
                                                             const QString& musicFile) {
  const QString name = fileNameOf(musicFile);
  if (auto hit = artNamed(listing, name)) return hit;  // Tune.mod.jpg
  // Tune.jpg; never for mod.Tune, whose name without extension is a prefix many files share.
  if (!isPrefixStyle(name))
    if (auto hit = artNamed(listing, withoutLastExtension(name))) return hit;
  for (const QString& generic : genericCoverNames())
    if (auto hit = artNamed(listing, generic)) return hit;

  // The folder's only picture, unless its name says it belongs to another file.
  QString image;
  int images = 0;
  QStringList others;
  for (const QString& entry : listing) {
    const QString lower = fileNameOf(entry).toLower();
    const QString ext = lastExtension(lower);
    if (imageExtensions().contains(ext)) {
      image = entry;
      ++images;
    } else if (!companionExtensions().contains(ext)) {
      others.append(lower);
    }
  }
  if (images != 1) return std::nullopt;
  const QString imageStem = withoutLastExtension(fileNameOf(image).toLower());
  // With mod a known token, a lone mod.jpg is refused for mod.Tune when mod.Other is there too,
  // because that name without its extension is also mod. The file asked about is left out of the
  // test.
  const QString self = name.toLower();
  for (const QString& other : others)
    if (other != self && (other == imageStem || withoutLastExtension(other) == imageStem))
      return std::nullopt;
  return image;
}

std::optional<QString> ArtworkCache::folderArtworkFromListing(const QStringList& listing,
                                                              const QString& folderName) {
  if (listing.isEmpty()) return std::nullopt;
  // In folder Album, album.jpg comes before cover.jpg. The lone-image rule then has no file of its
  // own to leave out, so a lone tune.jpg beside tune.mod is refused as that file's.
  if (!folderName.isEmpty())
    if (auto hit = artNamed(listing, folderName)) return hit;
  // A name that matches no file leaves the generic names and the lone-image rule.
  return localArtworkFromListing(listing, QStringLiteral("%1folder").arg(QChar(0)));
}

bool ArtworkCache::migrateArtworkSidecarNames(const QString& root) {
  const QFileInfo rootInfo(root);
  // A root that does not exist counts as done; one that cannot be read returns false, so
  // migrateArtworkNamesOnce() writes no marker and a later call tries again.
  if (!rootInfo.exists()) return true;
  if (!rootInfo.isDir() || !rootInfo.isReadable()) return false;

  // Names are gathered before anything is renamed, so the walk does not meet its own results.
  QMap<QString, QStringList> byFolder;  // folder -> file names
  QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    it.next();
    const QFileInfo fi = it.fileInfo();
    if (fi.isSymLink() || !fi.isFile()) continue;
    byFolder[fi.absolutePath()].append(fi.fileName());
  }

  for (auto folder = byFolder.cbegin(); folder != byFolder.cend(); ++folder) {
    QStringList images, others;
    for (const QString& name : folder.value()) {
      const QString ext = lastExtension(name);
      if (!ext.isEmpty() && imageExtensions().contains(ext))
        images.append(name);
      else if (!name.startsWith(QLatin1Char('.')))
        others.append(name);
    }
    const QDir dir(folder.key());
    for (const QString& image : images) {
      const QString stem = withoutLastExtension(image);
      // These names already follow targetPath(): artwork.jpg for an album, or Tune.mod.jpg beside
      // Tune.mod.
      if (stem == QLatin1String("artwork") || others.contains(stem)) continue;
      QStringList matches;
      for (const QString& other : others)
        if (withoutLastExtension(other) == stem) matches.append(other);
      // Tune.jpg becomes Tune.mod.jpg when Tune.mod alone shares its stem. A file already at the
      // new name is kept and the image stays as it is.
      if (matches.size() == 1) {
        const QString renamed = matches.first() + image.mid(stem.size());
        if (!QFileInfo::exists(dir.filePath(renamed)))
          QFile::rename(dir.filePath(image), dir.filePath(renamed));
      } else if (matches.size() > 1 && !stem.contains(QLatin1Char('.')) &&
                 isUadePrefixToken(stem) &&
                 std::all_of(matches.cbegin(), matches.cend(), [&](const QString& m) {
                   return m.startsWith(stem + QLatin1Char('.'));
                 })) {
        // mod.jpg beside mod.One and mod.Two is deleted if mod is a known token; Tune.jpg beside
        // Tune.mod and Tune.xm stays when Tune is not one.
        QFile::remove(dir.filePath(image));  // named after a prefix that no one file owns
      }
    }
  }
  return true;
}

bool ArtworkCache::migrateArtworkNamesOnce(const QString& supportDir, const QString& onlineRoot) {
  const QString marker = QDir(supportDir).filePath(QStringLiteral(".artwork_names_v2"));
  if (QFileInfo::exists(marker)) return true;
  if (!migrateArtworkSidecarNames(onlineRoot)) return false;
  // The folder must exist before QSaveFile can open a file there. The marker appears only on
  // commit(), so a failed write leaves none, and the next run skips images already renamed.
  QDir().mkpath(supportDir);
  QSaveFile out(marker);
  return out.open(QIODevice::WriteOnly) && out.write("1") == 1 && out.commit();
}
