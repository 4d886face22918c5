#pragma once
// DownloadBanner: the one-line strip of the download that runs now: a progress ring (a
// spinning arc while the size is unknown), "Downloading — label (n %)", a bar when the
// fraction is known, and a cancel button; or, after a failure, "Download failed — label"
// on the error colour, hidden by a click or, once Tab reaches it, by Return, Space or
// Escape. No state of its own: it redraws from the shared
// download status. GUI thread.

#include <QWidget>

class DownloadManager;
class DownloadStatus;
class QLabel;
class QProgressBar;
class QToolButton;

class DownloadBanner : public QWidget {
  Q_OBJECT
public:
  explicit DownloadBanner(QWidget* parent = nullptr);
  // For tests: other instances than the process's.
  DownloadBanner(DownloadStatus* status, DownloadManager* manager, QWidget* parent = nullptr);

  QString text() const;
  bool failureShown() const { return failure_; }
  bool barShown() const;
  QToolButton* cancelButton() const { return cancel_; }
  QSize sizeHint() const override;

signals:
  void shownChanged();

protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

private:
  void refresh();
  void cancel();
  void dismissFailure();

  DownloadStatus* status_;
  DownloadManager* manager_;
  QWidget* ring_;
  QLabel* label_;
  QProgressBar* bar_;
  QToolButton* cancel_;
  QLabel* failIcon_;
  QLabel* closeIcon_;
  bool failure_ = false;
};

// A progress ring of the given fraction (an endless arc for none), for the banner and the
// queue's running row.
class ProgressRing : public QWidget {
  Q_OBJECT
public:
  explicit ProgressRing(int diameter, double stroke, QWidget* parent = nullptr);
  void setFraction(std::optional<double> f);
  QSize sizeHint() const override { return {diameter_, diameter_}; }

protected:
  void paintEvent(QPaintEvent*) override;
  void showEvent(QShowEvent*) override;
  void hideEvent(QHideEvent*) override;

private:
  int diameter_;
  double stroke_;
  std::optional<double> fraction_;
  class QTimer* spin_;
};
