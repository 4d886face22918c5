/*
 * Keeps a queue of jobs and runs them one after another. enqueue appends a job and calls pump,
 * which moves the head of the queue into active_ and starts runJob; when that coroutine ends, it
 * clears active_ and pumps again. Cancelling only signals the running job's token, so the job
 * stays active until its coroutine finishes.
 */
#include "catalogue/download_manager.h"

#include <algorithm>

DownloadManager& DownloadManager::instance() {
  static DownloadManager manager;
  return manager;
}

void DownloadManager::enqueue(const QString& title, std::function<QCoro::Task<void>()> run,
                              const QString& key, std::optional<QString> artworkUrl,
                              QObject* owner) {
  // A key already running or waiting is ignored without a signal; it can be queued again once its
  // job has ended.
  if (active_ && active_->key == key) return;
  if (std::any_of(queue_.begin(), queue_.end(), [&](const DownloadJob& j) { return j.key == key; }))
    return;
  const int id = nextId_++;
  queue_.append(DownloadJob{id, title, std::move(artworkUrl), key, std::move(run),
                            DownloadCancelToken::create()});
  // Captures the id, not the job: ids are not reused, so the call does nothing if the job is
  // already gone.
  if (owner) connect(owner, &QObject::destroyed, this, [this, id] { remove(id); });
  emit changed();
  pump();
}

int DownloadManager::activityCount(const DownloadStatus& status) const {
  const bool ambient = !active_ && status.value() && !status.value()->error;
  return int(queue_.size()) + (active_ ? 1 : 0) + (ambient ? 1 : 0);
}

void DownloadManager::reorderAdjusted(int oldIndex, int newIndex) {
  if (oldIndex < 0 || oldIndex >= queue_.size()) return;
  DownloadJob job = queue_.takeAt(oldIndex);
  // newIndex counts positions after the removal: in [A, B, C], moving 0 to 2 gives [B, C, A].
  queue_.insert(std::clamp(newIndex, 0, int(queue_.size())), std::move(job));
  emit changed();
}

void DownloadManager::remove(int id) {
  if (active_ && active_->id == id) {
    cancelActive();
    return;
  }
  if (queue_.removeIf([id](const DownloadJob& j) { return j.id == id; }) > 0) emit changed();
}

void DownloadManager::cancelActive() {
  if (!active_ || active_->token->isCancelled()) return;
  active_->token->cancel();
  emit changed();
}

void DownloadManager::cancelAll() {
  queue_.clear();
  cancelActive();
  emit changed();
}

void DownloadManager::pause() {
  if (paused_) return;
  // The running job continues; the flag only keeps pump from starting the next one.
  paused_ = true;
  emit changed();
}

void DownloadManager::resume() {
  if (!paused_) return;
  paused_ = false;
  emit changed();
  pump();
}

void DownloadManager::pump() {
  if (paused_ || active_ || queue_.isEmpty()) return;
  // Set before the signal, so a slot that enqueues re-enters pump and returns there instead of
  // starting a second job.
  active_ = queue_.takeFirst();
  emit changed();
  runJob(*active_);  // detached: the coroutine ends the job itself
}

QCoro::Task<void> DownloadManager::runJob(DownloadJob job) {
  try {
    co_await job.token->run(job.run);
  } catch (...) {
    // the action reports its own failures; the queue goes on
  }
  // The coroutine owns its copy of the job, so this reset does not destroy the callable it ran. It
  // must precede pump, which returns while active_ is set.
  active_.reset();
  emit changed();
  pump();
}
