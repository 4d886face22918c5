/*
 * Filters file names given to the host down to ones it can open. fromArguments turns each launch
 * argument into an absolute path and leaves the decision to accept, which checks the file on disk.
 * undecodable walks the raw bytes of the same kind of arguments and reports the names that text
 * cannot carry. No state is kept between calls.
 */
#include "opened_paths.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>
#include <QUtf8StringView>

#include <sys/stat.h>

namespace OpenedPaths {

namespace {

// The system's own trees hold files that never end or change as they are read.
bool inSystemTree(const QString& path) {
  // Links are resolved first, so a link in a music folder that leads into /proc is caught too.
  const QString real = QFileInfo(path).canonicalFilePath();
  for (const char* root : {"/proc", "/sys", "/dev"}) {
    const QString r = QLatin1String(root);
    // The added slash keeps "/device/a.mod" from matching "/dev".
    if (real == r || real.startsWith(r + QLatin1Char('/'))) return true;
  }
  return false;
}

}  // namespace

std::optional<QString> accept(const QString& path) {
  // An embedded NUL would end the C string given to stat early, so a different file would be
  // checked.
  if (!path.startsWith(QLatin1Char('/')) || path.contains(QChar(u'\0'))) return std::nullopt;
  const QString clean = QDir::cleanPath(path);
  struct stat st {};
  if (::stat(QFile::encodeName(clean).constData(), &st) != 0 || !S_ISREG(st.st_mode))
    return std::nullopt;
  if (inSystemTree(clean)) return std::nullopt;
  return clean;
}

QStringList fromArguments(const QStringList& arguments, const QString& workingDir) {
  // A name like "a:b.mod" is a file; only "scheme://" is taken as an address.
  static const QRegularExpression kOtherUrl(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://"));
  QStringList out;
  const QDir base(workingDir);
  for (const QString& arg : arguments) {
    if (arg.isEmpty() || arg.startsWith(QLatin1Char('-'))) continue;
    QString path = arg;
    if (arg.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
      path = QUrl(arg).toLocalFile();
      if (path.isEmpty()) continue;
    } else if (kOtherUrl.match(arg).hasMatch()) {
      continue;
    }
    if (auto accepted = accept(base.absoluteFilePath(path))) out.append(*accepted);
  }
  return out;
}

QStringList undecodable(const QList<QByteArray>& rawArguments, const QByteArray& workingDir) {
  QStringList out;
  for (const QByteArray& arg : rawArguments) {
    if (arg.isEmpty() || arg.startsWith('-')) continue;
    QByteArray path = arg;
    if (arg.left(5).toLower() == "file:") {
      // file:///a%E9.mod names the bytes its escapes stand for.
      path = QByteArray::fromPercentEncoding(arg.mid(5));
      while (path.startsWith("//")) path.remove(0, 1);
      if (!path.startsWith('/')) continue;
    }
    // Valid names are left to fromArguments.
    if (QUtf8StringView(path).isValidUtf8()) continue;
    if (!path.startsWith('/')) path = workingDir + '/' + path;
    struct stat st {};
    if (::stat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    out.append(QString::fromUtf8(path.mid(path.lastIndexOf('/') + 1)));
  }
  return out;
}

}  // namespace OpenedPaths
