#pragma once
// DownloadProgressDialog: the modal progress the download road shows while a catalogue
// song is fetched: a busy indicator, the text, and a cancel button that cancels the
// downloads. It follows a DownloadProgress model (widget-free, owned by the player core):
// shown while the model has a progress open, closed when the last one closes.
//
// It is modal to the tab it opens on, not to the window: it covers that tab's pages (or the
// full player when that is open) with a barrier that a click does not dismiss, while the
// rail, the phone bar and the other tabs stay usable, so the download queue can be opened
// during the download. Without a running shell it covers the window given. GUI thread.

#include <QPointer>
#include <QWidget>

class DownloadProgress;
class QLabel;
class QPushButton;

class DownloadProgressDialog : public QWidget {
  Q_OBJECT
public:
  DownloadProgressDialog(DownloadProgress* model, QWidget* window);

  // The widget it covers while shown (null while hidden).
  QWidget* host() const { return isHidden() ? nullptr : parentWidget(); }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

private:
  void sync();
  void attachTo(QWidget* host);

  QPointer<DownloadProgress> model_;
  QPointer<QWidget> window_;
  QPointer<QWidget> returnTo_;  // what had the keyboard when it opened
  QWidget* card_;
  QLabel* text_;
  QPushButton* cancel_;
};
