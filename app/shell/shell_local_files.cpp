#include "shell/shell_local_files.h"

#include "playback/queue_controller.h"
#include "player/artwork_cache.h"
#include "visualizers/preset_manager.h"

ShellLocalFiles::ShellLocalFiles(QueueController* queue) : queue_(queue) {}

QCoro::Task<void> ShellLocalFiles::releaseTrack(QString path) {
  QPointer<QueueController> queue = queue_;
  if (!queue) co_return;
  QCoro::Task<bool> dropped = queue->handleDeletedTrack(path);
  co_await std::move(dropped);
}

QCoro::Task<void> ShellLocalFiles::releaseFolder(QString dir) {
  QPointer<QueueController> queue = queue_;
  if (!queue) co_return;
  QCoro::Task<bool> dropped = queue->handleDeletedAlbum(dir);
  co_await std::move(dropped);
}

void ShellLocalFiles::artworkChanged() { ArtworkCache::instance().bumpGeneration(); }

int ShellLocalFiles::importPresetsFromDir(const QString& dir) {
  return presets_ ? PresetManager::instance().importBlocking({}, dir) : 0;
}

int ShellLocalFiles::importMilkFiles(const QStringList& files) {
  return presets_ ? PresetManager::instance().importBlocking(files) : 0;
}
