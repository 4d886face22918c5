/*
 * Brings a data folder in step with a package of files. A Package lists the files below its root
 * as keys, and prepareDataDir reads the version marker once to choose between filling gaps and
 * rewriting everything. Only the rewriting run goes on to delete stale files and store the marker.
 * A failed read or write throws out of the helpers and ends the run where it stands.
 */
#include "shell/engine_assets.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <stdexcept>

namespace engineassets {

namespace {

const QString kPrefix = QStringLiteral("assets/");

// The single files, copied first and in this order.
const QStringList& singleFiles() {
  static const QStringList files = {
      QStringLiteral("assets/c64/kernal.c64"),  QStringLiteral("assets/c64/basic.c64"),
      QStringLiteral("assets/c64/chargen.c64"), QStringLiteral("assets/adplug/adplug.db"),
      QStringLiteral("assets/vgm/yrw801.rom"),  QStringLiteral("assets/opna/ym2608_adpcm_rom.bin")};
  return files;
}

bool isTreeKey(const QString& key) {
  // The closing slash keeps a sibling such as "assets/uade2/x" from matching.
  for (const char* tree : {"assets/uade/", "assets/sc68/", "assets/projectm/"})
    if (key.startsWith(QLatin1String(tree))) return true;
  return false;
}

// The 7 is the length of kPrefix and must change with it: "assets/uade/x" becomes "uade/x".
QString relativeOf(const QString& key) { return key.startsWith(kPrefix) ? key.mid(7) : key; }

// QSaveFile replaces the target only at commit, so a failed write leaves the earlier file whole. A
// folder that mkpath could not make shows up as a failed open.
void writeWhole(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QSaveFile out(path);
  if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
    throw std::runtime_error(("cannot write " + path).toStdString());
}

// The copy step of one key: nothing when the file is there and the copy is not forced.
bool copy(const Package& package, const QString& key, const QString& dataDir, bool forced) {
  const QString dest = dataDir + QLatin1Char('/') + relativeOf(key);
  // Only existence counts: a file with changed contents stays until a forced run.
  if (!forced && QFileInfo::exists(dest)) return false;
  QFile in(package.root + QLatin1Char('/') + relativeOf(key));
  if (!in.open(QIODevice::ReadOnly))
    throw std::runtime_error(("cannot read the packaged " + key).toStdString());
  writeWhole(dest, in.readAll());
  return true;
}

// The whole content must match: a missing marker or a trailing newline forces a full copy.
bool markerCurrent(const QString& dataDir) {
  QFile marker(dataDir + QLatin1Char('/') + QLatin1String(kMarker));
  return marker.open(QIODevice::ReadOnly) && marker.readAll() == kVersion;
}

}  // namespace

Package Package::at(const QString& root) {
  Package p;
  p.root = root;
  // A missing root gives a package without keys, not an error.
  if (root.isEmpty() || !QFileInfo(root).isDir()) return p;
  const QDir base(root);
  QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) p.keys << kPrefix + base.relativeFilePath(it.next());
  p.keys.sort();
  return p;
}

Package Package::installed() {
  return at(QCoreApplication::applicationDirPath() + QStringLiteral("/engine_assets"));
}

Result prepareDataDir(const QString& dataDir, const Package& package) {
  Result r;
  r.forced = !markerCurrent(dataDir);
  const QSet<QString> packaged(package.keys.begin(), package.keys.end());
  for (const QString& key : singleFiles())
    if (packaged.contains(key) && copy(package, key, dataDir, r.forced)) ++r.copied;
  QStringList kept;
  for (const QString& key : package.keys) {
    // Only the file name is tested for the dot, so a file inside a dot folder is still copied.
    if (!isTreeKey(key) || key.section(QLatin1Char('/'), -1).startsWith(QLatin1Char('.'))) continue;
    kept << relativeOf(key);
    if (copy(package, key, dataDir, r.forced)) ++r.copied;
  }
  if (!r.forced) return r;
  // Files the package no longer holds leave the folders it writes into.
  const QSet<QString> keep(kept.begin(), kept.end());
  QSet<QString> folders;
  // Only direct parents are collected: "uade/a/b" adds "uade/a" but not "uade".
  for (const QString& rel : kept)
    if (rel.contains(QLatin1Char('/'))) folders.insert(rel.section(QLatin1Char('/'), 0, -2));
  const QDir data(dataDir);
  for (const QString& folder : folders) {
    const QDir dir(dataDir + QLatin1Char('/') + folder);
    if (!dir.exists()) continue;
    for (const QFileInfo& f :
         dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot)) {
      // Dot files are never in keep, so without this test they would all be deleted.
      if (f.fileName().startsWith(QLatin1Char('.'))) continue;
      if (keep.contains(data.relativeFilePath(f.absoluteFilePath()))) continue;
      if (QFile::remove(f.absoluteFilePath())) ++r.removed;
    }
  }
  // Written last: a run that threw earlier leaves the old marker, and the next one is forced
  // again.
  writeWhole(dataDir + QLatin1Char('/') + QLatin1String(kMarker), QByteArray(kVersion));
  return r;
}

}  // namespace engineassets
