/*
 * Turns catalogue names, addresses and slugs into paths below one library root, and reads such
 * paths back into the pack and folder they came from. The functions share no state: they work from
 * their arguments and, for the scans and the link, from the disk. singleRel and originOf depend on
 * the same layout: what the first builds as single/<pack>/<path>, the second splits again, so a
 * change to one needs the other.
 */
#include "visualizers/preset_paths.h"

#include "catalogue/preset_records.h"
#include "platform/app_log.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#ifndef QUAVEN_PROJECTM_PRESETS_DIR
#define QUAVEN_PROJECTM_PRESETS_DIR "/usr/share/projectM/presets"
#endif

namespace preset_paths {

// A slash is refused, so an accepted slug is a single path segment, and refusing dots alone keeps
// "." and ".." from naming the folder itself or its parent. ".." and the empty slug fail, while
// ".a" passes.
bool isValidSlug(const QString& slug) {
  if (slug.isEmpty()) return false;
  bool allDots = true;
  for (const QChar c : slug) {
    const ushort u = c.unicode();
    const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
                    u == '.' || u == '_' || u == '-';
    if (!ok) return false;
    if (u != '.') allDots = false;
  }
  return !allDots;
}

QString sanitize(const QString& name) {
  QString out = name;
  for (QChar& c : out)
    if (QStringView(u"/\\:*?\"<>|").contains(c)) c = QLatin1Char('_');
  return out;
}

bool isMilk(const QString& path) { return path.endsWith(QLatin1String(".milk"), Qt::CaseInsensitive); }

QString textureKey(const QString& url) {
  QByteArray bytes;
  bytes.reserve(url.size());
  // Only the low byte of each UTF-16 unit is hashed, which leaves ASCII addresses as they are;
  // hashing UTF-8 instead would change the keys of non-ASCII ones.
  for (const QChar c : url) bytes.append(char(c.unicode() & 0xFF));
  return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
}

QString relOf(const QString& root, const QString& path) {
  // The slash in the prefix keeps a sibling folder apart: with root /a/pm, the path /a/pm2/x.milk
  // comes back unchanged.
  const QString prefix = root + QLatin1Char('/');
  return path.startsWith(prefix) ? path.mid(prefix.size()) : path;
}

QString absOf(const QString& root, const QString& rel) {
  return rel.startsWith(QLatin1Char('/')) ? rel : root + QLatin1Char('/') + rel;
}

QString singleRel(const PresetInfo& p) {
  const QString packPart = p.pack && !p.pack->isEmpty() ? sanitize(*p.pack) : QStringLiteral("_");
  QString rel = p.path && !p.path->isEmpty() ? *p.path : p.name;
  if (!isMilk(rel)) rel += QLatin1String(".milk");
  QStringList segments;
  // Splitting comes before sanitising, which would turn the slashes into "_". Pack "p" with path
  // "/A//../b:c" gives single/p/A/b_c.milk.
  for (const QString& s : rel.split(QLatin1Char('/')))
    if (!s.isEmpty() && s != QLatin1String(".") && s != QLatin1String(".."))
      segments << sanitize(s);
  const QString base = QStringLiteral("single/") + packPart + QLatin1Char('/');
  if (segments.isEmpty()) return base + sanitize(p.name) + QLatin1String(".milk");
  return base + segments.join(QLatin1Char('/'));
}

Origin originOf(const QString& rel) {
  const QStringList parts = rel.split(QLatin1Char('/'));
  auto folderOf = [&]() -> std::optional<QString> {
    // The segments are kind, pack, folders, file. packs/p/A/B/x.milk has five, so the two from
    // index 2 make the folder A/B; packs/p/x.milk has three and so no folder.
    if (parts.size() <= 3) return std::nullopt;
    return parts.mid(2, parts.size() - 3).join(QLatin1Char('/'));
  };
  if (rel.startsWith(QLatin1String("packs/"))) {
    if (parts.size() < 2) return {};
    return {QStringLiteral("pack"), parts[1], folderOf()};
  }
  if (rel.startsWith(QLatin1String("presets/"))) return {QStringLiteral("bundled"), {}, {}};
  if (rel.startsWith(QLatin1String("user/"))) return {QStringLiteral("user"), {}, {}};
  if (rel.startsWith(QLatin1String("single/"))) {
    if (parts.size() < 3 || parts[1] == QLatin1String("_")) return {QStringLiteral("single"), {}, {}};
    return {QStringLiteral("single"), parts[1], folderOf()};
  }
  return {};
}

QList<MilkFile> scanMilkSized(const QString& dir) {
  QList<MilkFile> out;
  if (!QFileInfo(dir).isDir()) return out;
  // Files only, links below the root not followed; the root itself may be a link.
  QDirIterator it(dir, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    it.next();
    const QFileInfo fi = it.fileInfo();
    // The filter lets links to files through, and folders named like "x.milk", so both are dropped
    // here.
    if (fi.isSymLink() || !fi.isFile() || !isMilk(fi.fileName())) continue;
    out.append({fi.filePath(), fi.size()});
  }
  std::sort(out.begin(), out.end(),
            [](const MilkFile& a, const MilkFile& b) { return a.path < b.path; });
  return out;
}

QStringList scanMilk(const QString& dir) {
  QStringList out;
  for (const MilkFile& f : scanMilkSized(dir)) out << f.path;
  return out;
}

bool hasMilk(const QString& dir) {
  if (!QFileInfo(dir).isDir()) return false;
  QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    it.next();
    if (!it.fileInfo().isSymLink() && isMilk(it.fileName())) return true;
  }
  return false;
}

QString presetTitle(const QString& path) {
  QString name = path.section(QLatin1Char('/'), -1);
  if (name.endsWith(QLatin1String(".milk"), Qt::CaseInsensitive)) name.chop(5);
  return name;
}

QString systemPresetsDir() { return QStringLiteral(QUAVEN_PROJECTM_PRESETS_DIR); }

void linkBundledPresets(const QString& root) {
  const QString link = root + QStringLiteral("/presets");
  const QFileInfo fi(link);
  // exists() follows the link and reports false when its target is gone; isSymLink() catches that
  // case, so a dangling link is left as it is.
  if (fi.exists() || fi.isSymLink()) return;
  const QString target = systemPresetsDir();
  if (!QFileInfo(target).isDir()) {
    logLine(logVisualizers(), QStringLiteral("[PresetManager] no shipped presets at ") + target);
    return;
  }
  if (!QDir().mkpath(root) || !QFile::link(target, link))
    logLine(logVisualizers(),
            QStringLiteral("[PresetManager] could not link the shipped presets into ") + root);
}

}  // namespace preset_paths
