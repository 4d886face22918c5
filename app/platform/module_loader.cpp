/*
 * Finds an entry point by name, first among the symbols already in the process, then in a library
 * file tried folder by folder. The first library that loads and has the entry wins.
 */
#include "platform/module_loader.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibrary>
#include <QStringList>

#include <dlfcn.h>

namespace modules {

void* loadEntry(const QString& fileName, const char* entry, const void* anchor, QString* failure,
                QLibrary::LoadHints hints) {
  if (void* linked = ::dlsym(RTLD_DEFAULT, entry)) return linked;
  QStringList dirs;
  Dl_info info{};
  // dladdr names the file containing the anchor; its folder is tried ahead of the executable's.
  if (anchor && ::dladdr(anchor, &info) && info.dli_fname)
    dirs << QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
  const QString appDir = QCoreApplication::applicationDirPath();
  dirs << appDir << appDir + QStringLiteral("/../lib") << appDir + QStringLiteral("/../app");
  QStringList tried;
  for (const QString& dir : dirs) {
    QLibrary lib(dir + QLatin1Char('/') + fileName);
    lib.setLoadHints(hints);
    if (lib.load()) {
      // The QLibrary going out of scope does not unload the library, so the pointer stays valid.
      if (auto resolved = lib.resolve(entry)) return reinterpret_cast<void*>(resolved);
    }
    tried << lib.errorString();
  }
  if (failure) *failure = tried.join(QStringLiteral("; "));
  return nullptr;
}

}  // namespace modules
