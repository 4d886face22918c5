#pragma once
// DownloadQueueScreen: the download queue: the running job with its progress, a download
// running outside the queue, and the queued jobs in order: removable (their button or the
// Delete key) and reorderable (drag a row by its handle with the mouse, or Alt+Up/Down).
// Pause/resume and "Remove all" in the bar. No state of its own: it redraws from the
// download manager and the shared download status. GUI thread.

#include <QAbstractListModel>
#include <QWidget>

class DownloadManager;
class DownloadStatus;
class ArtworkListImages;
class PageBar;
class ProgressRing;
class QLabel;
class QListView;
class QStackedWidget;
class QToolButton;

// The queued jobs of a manager, one row each (read through the manager).
class DownloadQueueModel : public QAbstractListModel {
  Q_OBJECT
public:
  explicit DownloadQueueModel(DownloadManager* manager, QObject* parent = nullptr);
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  // A drop of row `from` before row `to` of the list as it is (to in 0..count).
  void moveRow(int from, int to);

private:
  void reload();
  DownloadManager* manager_;
  QList<int> ids_;
  QStringList titles_;
  QStringList artwork_;
};

class DownloadQueueScreen : public QWidget {
  Q_OBJECT
public:
  explicit DownloadQueueScreen(QWidget* parent = nullptr);
  DownloadQueueScreen(DownloadStatus* status, DownloadManager* manager, QWidget* parent = nullptr);

  QListView* queueView() const { return view_; }
  DownloadQueueModel* queueModel() const { return model_; }
  QToolButton* pauseButton() const { return pause_; }
  QToolButton* clearButton() const { return clear_; }
  bool emptyShown() const;
  bool pausedStripShown() const;
  QToolButton* activeCancelButton() const { return activeCancel_; }
  QString activeTitle() const;

protected:
  bool eventFilter(QObject* o, QEvent* e) override;

private:
  void refresh();
  int handleRowAt(const QPoint& viewportPos) const;
  void keepCurrentJob();

  DownloadStatus* status_;
  DownloadManager* manager_;
  DownloadQueueModel* model_;
  QStackedWidget* body_;
  QLabel* pausedStrip_;
  QWidget* activeRow_;
  ProgressRing* activeRing_;
  QLabel* activeArt_;
  QLabel* activeTitle_;
  QLabel* activePct_;
  QToolButton* activeCancel_;
  QWidget* divider_;
  QListView* view_;
  QToolButton* pause_;
  QToolButton* clear_;
  int dragRow_ = -1;
  int dropRow_ = -1;
  // The keys' row across the list's reload: the job, else the place it left.
  int keptJob_ = -1;
  int keptRow_ = -1;
};
