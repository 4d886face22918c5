#pragma once
// ShellLocalFiles: the application's LocalFileHost: the queue lets go of deleted files, the
// artwork cache looks again after moves, and opened presets join the preset library once it
// has started. Owned by the root; the host calls come on the UI thread, the preset imports on
// the opening thread.

#include <QPointer>
#include <atomic>

#include "sync/local_file_host.h"

class QueueController;

class ShellLocalFiles final : public LocalFileHost {
public:
  explicit ShellLocalFiles(QueueController* queue);

  // The preset library has started: presets opened from now on are imported into it.
  void presetsStarted() { presets_ = true; }

  QCoro::Task<void> releaseTrack(QString path) override;
  QCoro::Task<void> releaseFolder(QString dir) override;
  void artworkChanged() override;
  int importPresetsFromDir(const QString& dir) override;
  int importMilkFiles(const QStringList& files) override;

private:
  QPointer<QueueController> queue_;
  std::atomic_bool presets_{false};
};
