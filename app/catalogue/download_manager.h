#pragma once
// DownloadManager: runs long user-requested downloads (albums, preset packs) one job at a
// time, each under its own cancel token. Knows nothing of what a job fetches. One
// instance for the run, UI thread; observable through changed().

#include "catalogue/download_status.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

struct DownloadJob {
  int id = 0;
  QString title;
  std::optional<QString> artworkUrl;
  QString key;  // de-duplication key chosen by the caller
  std::function<QCoro::Task<void>()> run;
  DownloadCancelToken::Ptr token;
};

class DownloadManager : public QObject {
  Q_OBJECT
public:
  static DownloadManager& instance();
  DownloadManager() = default;  // tests make their own

  // A job whose run calls into `owner` goes with it: when the owner is destroyed (the quit
  // takes it down) its job is dropped while it waits, and cancelled while it runs.
  void enqueue(const QString& title, std::function<QCoro::Task<void>()> run, const QString& key,
               std::optional<QString> artworkUrl = std::nullopt, QObject* owner = nullptr);
  QList<DownloadJob> pending() const { return queue_; }
  const std::optional<DownloadJob>& active() const { return active_; }
  bool paused() const { return paused_; }
  // What the download badges count: the queued jobs, the running one, and a download running
  // outside the queue (a status without an error while no job runs).
  int activityCount(const DownloadStatus& status) const;
  void reorderAdjusted(int oldIndex, int newIndex);
  void remove(int id);
  void cancelActive();
  void cancelAll();
  void pause();
  void resume();

signals:
  void changed();

private:
  void pump();
  QCoro::Task<void> runJob(DownloadJob job);

  QList<DownloadJob> queue_;
  std::optional<DownloadJob> active_;
  bool paused_ = false;
  int nextId_ = 1;
};
