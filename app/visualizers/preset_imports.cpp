// User imports: the copies (plain functions) and PresetManager's operations over them.
#include "visualizers/preset_imports.h"

#include "catalogue/off_thread.h"
#include "visualizers/preset_manager.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTemporaryFile>

#include <stdexcept>

namespace preset_imports {

namespace {

// The SHA-256 of the content, read through the device instead of loading the file whole; empty
// when the file cannot be opened.
QByteArray digestOf(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  QCryptographicHash h(QCryptographicHash::Sha256);
  h.addData(&f);
  return h.result();
}

// Where a preset named `name` goes: its own name unless another preset holds it, then
// "name (2).milk", "name (3).milk"... The same bytes under the name count as itself.
QString presetTarget(const QString& userDir, const QString& source, const QString& name) {
  QString target = userDir + QLatin1Char('/') + name;
  // A free name is taken without hashing anything.
  if (!QFileInfo::exists(target)) return target;
  const QByteArray digest = digestOf(source);
  if (digestOf(target) == digest) return target;
  // Relies on a name that ends in a five-character extension, as the callers pass only presets:
  // "Rain.milk" gives "Rain" and ".milk", and the extension keeps its case.
  const QString stem = name.left(name.size() - 5);  // without ".milk"
  const QString ext = name.right(5);
  // If other presets hold "Rain.milk" and "Rain (2).milk", the result is "Rain (3).milk". If "Rain
  // (2).milk" already has the same bytes, it is chosen again, so repeated imports do not pile up
  // copies.
  for (int n = 2;; ++n) {
    target = userDir + QStringLiteral("/%1 (%2)%3").arg(stem).arg(n).arg(ext);
    if (!QFileInfo::exists(target) || digestOf(target) == digest) return target;
  }
}

// Copies through a temporary name in the same folder, renamed into place.
void copyInto(const QString& source, const QString& target) {
  QFile in(source);
  if (!in.open(QIODevice::ReadOnly))
    throw std::runtime_error("cannot read " + source.toStdString());
  // Beside the target, so that the final rename stays on one file system. Until then a throw lets
  // the destructor delete the partial copy.
  QTemporaryFile out(target + QStringLiteral(".XXXXXX"));
  if (!out.open()) throw std::runtime_error("cannot write beside " + target.toStdString());
  char buffer[64 * 1024];
  for (;;) {
    const qint64 n = in.read(buffer, sizeof buffer);
    if (n < 0) throw std::runtime_error("cannot read " + source.toStdString());
    if (n == 0) break;
    if (out.write(buffer, n) != n) throw std::runtime_error("cannot write " + target.toStdString());
  }
  // Brings out write errors still hidden in the buffer while the old target is untouched.
  if (!out.flush()) throw std::runtime_error("cannot write " + target.toStdString());
  // QTemporaryFile's rename does not replace an existing file, so the old one has to go first. The
  // source has been read to its end by now, which also lets a preset of the user folder be
  // imported onto itself.
  QFile::remove(target);
  if (!out.rename(target)) throw std::runtime_error("cannot write " + target.toStdString());
  // The object follows the file to its new name and would delete it there on destruction.
  out.setAutoRemove(false);
}

void makeUserDir(const QString& userDir) {
  if (!QDir().mkpath(userDir)) throw std::runtime_error("cannot create " + userDir.toStdString());
}

// Keeps only the last part of the path, which is what makes the copies flat.
QString fileName(const QString& path) {
  return preset_paths::sanitize(QFileInfo(path).fileName());
}

}  // namespace

bool isImage(const QString& path) {
  static const char* const kExts[] = {".jpg", ".jpeg", ".png", ".tga", ".bmp", ".dds"};
  for (const char* e : kExts)
    if (path.endsWith(QLatin1String(e), Qt::CaseInsensitive)) return true;
  return false;
}

Outcome importFiles(const QString& userDir, const QStringList& paths) {
  Outcome o;
  for (const QString& p : paths) {
    if (!preset_paths::isMilk(p) || !QFileInfo(p).isFile()) continue;
    // Inside the loop, so the folder is not created when no path qualifies. If a copy throws, the
    // presets copied before it stay.
    makeUserDir(userDir);
    copyInto(p, presetTarget(userDir, p, fileName(p)));
    ++o.presets;
  }
  return o;
}

Outcome importFolder(const QString& userDir, const QString& dir) {
  Outcome o;
  if (!QFileInfo(dir).isDir()) return o;
  QStringList presets, images;
  QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  // The walk ends before the first copy starts, so it does not meet its own copies when userDir
  // lies below dir.
  while (it.hasNext()) {
    const QString p = it.next();
    const QFileInfo& fi = it.fileInfo();
    // The iterator lists hidden files and links to files too, so both are dropped here.
    if (fi.isSymLink() || fi.fileName().startsWith(QLatin1Char('.'))) continue;
    if (preset_paths::isMilk(p))
      presets << p;
    else if (isImage(p))
      images << p;
  }
  // Images without a preset are not an import: nothing is copied and the user folder is not
  // created.
  if (presets.isEmpty()) return o;
  makeUserDir(userDir);
  for (const QString& p : presets) {
    copyInto(p, presetTarget(userDir, p, fileName(p)));
    ++o.presets;
  }
  // Presets name their textures: an image keeps its name, the later one of a name wins.
  for (const QString& p : images) copyInto(p, userDir + QLatin1Char('/') + fileName(p));
  o.images = !images.isEmpty();
  return o;
}

QStringList listUserPresets(const QString& userDir) {
  QStringList out = preset_paths::scanMilk(userDir);
  // "b.milk" sorts after "A.milk". Paths that differ only in case keep the order in which the scan
  // gave them.
  std::stable_sort(out.begin(), out.end(),
                   [](const QString& a, const QString& b) { return a.toLower() < b.toLower(); });
  return out;
}

int deleteUserPresets(const QString& userDir, const QStringList& paths) {
  // The closing slash keeps a sibling such as "user2" from matching "user". userDir is used as
  // given, so it must already be a clean path without a slash at its end.
  const QString prefix = userDir + QLatin1Char('/');
  int n = 0;
  for (const QString& p : paths) {
    // Only what lies inside the folder, however the path is spelt.
    const QString clean = QDir::cleanPath(p);
    // cleanPath resolves "..", so "user/../other/a.milk" becomes "other/a.milk" and is skipped.
    if (!clean.startsWith(prefix) || !QFileInfo(clean).isFile()) continue;
    // A file that cannot be removed is left out of the count, and the loop goes on.
    if (QFile::remove(clean)) ++n;
  }
  return n;
}

}  // namespace preset_imports

// ---------------------------------------------------------------- PresetManager

QCoro::Task<int> PresetManager::importMilkFiles(QStringList paths) {
  return importOffThread(paths, {});
}

QCoro::Task<int> PresetManager::importFromDir(QString dir) { return importOffThread({}, dir); }

// An empty dir selects the file list; otherwise the folder is imported and files is ignored.
// Before the manager is ready the answer is 0 and nothing is copied.
QCoro::Task<int> PresetManager::importOffThread(QStringList files, QString dir) {
  if (!ready_) co_return 0;
  // userDir() is read here and captured by value, so the job does not touch the manager from its
  // thread.
  auto copying = [user = userDir(), files, dir] {
    return dir.isEmpty() ? preset_imports::importFiles(user, files)
                         : preset_imports::importFolder(user, dir);
  };
  const preset_imports::Outcome o = co_await offThread(std::move(copying));
  auto settling = afterUserImport(o);
  co_await std::move(settling);
  co_return o.presets;
}

// Copies on the calling thread. The follow-up is queued to the manager's own thread, so the count
// comes back without waiting for changed().
int PresetManager::importBlocking(const QStringList& files, const QString& dir) {
  if (!ready_) return 0;
  const preset_imports::Outcome o = dir.isEmpty() ? preset_imports::importFiles(userDir(), files)
                                                  : preset_imports::importFolder(userDir(), dir);
  if (o.presets > 0)
    QMetaObject::invokeMethod(this, [this, o] { afterUserImport(o); }, Qt::QueuedConnection);
  return o.presets;
}

// The outcome is passed by value because the queued caller's lambda may be gone while this
// coroutine is suspended. Each step is awaited before the next, so the texture folders are pushed
// before the presets are reapplied, and changed() comes last.
QCoro::Task<void> PresetManager::afterUserImport(preset_imports::Outcome o) {
  if (o.presets <= 0) co_return;
  // The user folder is a texture folder once it exists.
  auto pushing = pushTextureDirs();
  co_await std::move(pushing);
  auto applying = reapplyIfCovers(QStringLiteral("user"));
  co_await std::move(applying);
  emit changed();
}

QCoro::Task<QStringList> PresetManager::userPresets() {
  if (!ready_) co_return {};
  auto listing = [dir = userDir()] { return preset_imports::listUserPresets(dir); };
  co_return co_await offThread(std::move(listing));
}

QCoro::Task<int> PresetManager::deleteUserPresets(QStringList paths) {
  if (!ready_) co_return 0;
  auto deleting = [dir = userDir(), paths] { return preset_imports::deleteUserPresets(dir, paths); };
  const int n = co_await offThread(std::move(deleting));
  // If nothing was deleted, there is no reapply and no signal. Unlike after an import, the texture
  // folders are not pushed, since deleting files leaves the user folder in place.
  if (n > 0) {
    auto applying = reapplyIfCovers(QStringLiteral("user"));
    co_await std::move(applying);
    emit changed();
  }
  co_return n;
}
