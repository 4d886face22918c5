/*
 * Hashes and compares files, builds numbered names, renames without replacing and flushes to the
 * disk. The functions share no state; the comparison builds on the hash. A failure comes back as
 * an empty hash or false, while the folder sync reports nothing.
 */
#include "platform/file_ops.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fileops {

QByteArray sha256(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  QCryptographicHash hash(QCryptographicHash::Sha256);
  if (!hash.addData(&f)) return {};
  return hash.result();
}

bool sameContent(const QString& a, const QString& b) {
  const QFileInfo fa(a), fb(b);
  if (!fa.isFile() || !fb.isFile() || fa.size() != fb.size()) return false;
  const QByteArray ha = sha256(a);
  // An empty hash means a failed read; without the first test two unreadable files would count as
  // equal.
  return !ha.isEmpty() && ha == sha256(b);
}

QString numbered(const QString& path, int n) {
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  const QString folder = path.left(slash + 1);
  const QString name = path.mid(slash + 1);
  // The last dot counts: a.tar.gz with 2 becomes a.tar (2).gz. A dot at 0 only leads the name, and
  // -1 means there is none.
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  const QString suffix = QStringLiteral(" (%1)").arg(n);
  if (dot <= 0) return folder + name + suffix;
  return folder + name.left(dot) + suffix + name.mid(dot);
}

bool renameNoReplace(const QString& from, const QString& to, QString* error) {
  const QByteArray f = QFile::encodeName(from), t = QFile::encodeName(to);
  if (::renameat2(AT_FDCWD, f.constData(), AT_FDCWD, t.constData(), RENAME_NOREPLACE) == 0)
    return true;
  // Saved at once, as later calls may overwrite errno.
  int err = errno;
  // File systems without the flag: a hard link fails when the name is taken, like the
  // flag does; a folder can only be checked and renamed.
  if (err == EINVAL || err == ENOSYS) {
    struct stat st {};
    // lstat looks at the entry itself, so a link to a folder is hard-linked like a file.
    if (::lstat(f.constData(), &st) == 0 && !S_ISDIR(st.st_mode)) {
      if (::link(f.constData(), t.constData()) == 0) {
        ::unlink(f.constData());
        return true;
      }
      // The link's own error, such as EEXIST for a taken name, replaces the one about the missing
      // flag.
      err = errno;
    } else if (::lstat(t.constData(), &st) == 0) {
      err = EEXIST;
    } else if (::rename(f.constData(), t.constData()) == 0) {
      return true;
    } else {
      err = errno;
    }
  }
  if (error) *error = QString::fromLocal8Bit(std::strerror(err));
  return false;
}

bool syncFile(const QString& path) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

void syncFolder(const QString& dir) {
  const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace fileops
