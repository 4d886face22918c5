#include "settings/mt32_rom_manager.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <stdexcept>

#include "catalogue/off_thread.h"
#include "engine/quaven_audio.h"
#include "platform/app_log.h"

namespace {

// A name of the user's file that stays inside the folder ("a/../b" never comes from a file
// name, but a folder path given as a file would).
bool plainName(const QString& name) {
  return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
         !name.contains(QLatin1Char('/'));
}

// Replaces folder/name with the file at path, whole or not at all.
void copyInto(const QString& path, const QString& folder, const QString& name) {
  if (!QDir().mkpath(folder)) throw std::runtime_error("cannot create " + folder.toStdString());
  QFile in(path);
  QSaveFile out(folder + QLatin1Char('/') + name);
  if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
    throw std::runtime_error("cannot copy " + name.toStdString());
  QByteArray chunk;
  while (!(chunk = in.read(1 << 20)).isEmpty())
    if (out.write(chunk) != chunk.size())
      throw std::runtime_error("cannot copy " + name.toStdString());
  if (in.error() != QFileDevice::NoError || !out.commit())
    throw std::runtime_error("cannot copy " + name.toStdString());
}

}  // namespace

void Mt32RomManager::init(const QString& dataFolder, QuavenAudio* engine) {
  folder_ = dataFolder + QStringLiteral("/mt32");
  engine_ = engine;
}

void Mt32RomManager::applyStartup() {
  if (engine_) engine_->setMt32RomDir(folder_);
}

// The engine's texts are decoded strictly: one it cannot give reads as none.
QString Mt32RomManager::status() const {
  try {
    return engine_ ? engine_->mt32RomStatus() : QString();
  } catch (const std::exception& e) {
    logLine(logSettings(),
            QStringLiteral("[mt32] status unreadable: ") + QString::fromUtf8(e.what()));
    return {};
  }
}

QString Mt32RomManager::identify(const QString& path) const {
  try {
    return engine_ ? engine_->mt32IdentifyRom(path) : QString();
  } catch (const std::exception& e) {
    logLine(logSettings(),
            QStringLiteral("[mt32] identification unreadable: ") + QString::fromUtf8(e.what()));
    return {};
  }
}

QList<Mt32Rom> Mt32RomManager::list() const {
  QList<Mt32Rom> out;
  if (folder_.isEmpty()) return out;
  for (const QFileInfo& f : QDir(folder_).entryInfoList(QDir::Files, QDir::Name | QDir::IgnoreCase))
    out.append({f.fileName(), identify(f.absoluteFilePath()), f.size()});
  return out;
}

QCoro::Task<Mt32ImportResult> Mt32RomManager::importFiles(QStringList paths) {
  // Judged before the first copy: nothing after a wait reaches the manager, which may be gone
  // by then.
  Mt32ImportResult result;
  QList<std::pair<QString, QString>> accepted;  // path, name
  for (const QString& path : paths) {
    const QFileInfo source(path);
    const QString name = source.fileName();
    if (!source.isFile() || !plainName(name) || identify(path).isEmpty())
      result.rejected.append(name);
    else
      accepted.append({path, name});
  }
  const QString folder = folder_;
  for (const auto& [path, name] : accepted) {
    auto copy = [path, folder, name] { copyInto(path, folder, name); };
    co_await offThread(std::move(copy));
    result.imported.append(name);
  }
  co_return result;
}

QCoro::Task<void> Mt32RomManager::remove(QString fileName) {
  if (folder_.isEmpty() || !plainName(fileName)) co_return;
  auto erase = [path = folder_ + QLatin1Char('/') + fileName] { QFile::remove(path); };
  co_await offThread(std::move(erase));
}
