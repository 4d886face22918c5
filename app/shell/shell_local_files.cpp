/*
 * Passes file changes on to the parts that hold the files and treats those parts as optional. The
 * queue is watched through a QPointer and the preset library through a started flag, so a call
 * that finds its receiver gone or not yet started ends quietly, an import then counting 0.
 */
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

// Called on the openings' pool threads, which the quit stops before the preset library goes.
int ShellLocalFiles::importPresetsFromDir(const QString& dir) {
  // The flag is read first, so PresetManager::current() is not called before presetsStarted() has
  // run.
  PresetManager* presets = presets_ ? PresetManager::current() : nullptr;
  return presets ? presets->importBlocking({}, dir) : 0;
}

int ShellLocalFiles::importMilkFiles(const QStringList& files) {
  PresetManager* presets = presets_ ? PresetManager::current() : nullptr;
  return presets ? presets->importBlocking(files) : 0;
}
