#pragma once
// DownloadProgressDialog: the modal progress the download road shows while a catalogue
// song is fetched: a busy indicator, the text, and a cancel button that cancels the
// downloads. It follows a DownloadProgress model (widget-free, owned by the player core):
// shown while the model has a progress open, closed when the last one closes. A click
// outside does not close it. GUI thread; owned by its parent window.

#include <QDialog>
#include <QPointer>

class DownloadProgress;
class QLabel;
class QPushButton;

class DownloadProgressDialog : public QDialog {
  Q_OBJECT
public:
  DownloadProgressDialog(DownloadProgress* model, QWidget* parent);

protected:
  void keyPressEvent(QKeyEvent* e) override;

private:
  void sync();

  QPointer<DownloadProgress> model_;
  QLabel* text_;
  QPushButton* cancel_;
};
