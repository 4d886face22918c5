#include "shell/download_progress_dialog.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "playback/download_and_play.h"
#include "playback/player_messages.h"

DownloadProgressDialog::DownloadProgressDialog(DownloadProgress* model, QWidget* parent)
    : QDialog(parent), model_(model) {
  setObjectName(QStringLiteral("download-progress"));
  setWindowModality(Qt::WindowModal);
  setModal(true);
  auto* column = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  auto* busy = new QProgressBar(this);
  busy->setRange(0, 0);  // busy: no amount is known
  busy->setTextVisible(false);
  busy->setFixedWidth(48);
  row->addWidget(busy);
  row->addSpacing(16);
  text_ = new QLabel(this);
  text_->setTextFormat(Qt::PlainText);
  row->addWidget(text_, 1);
  column->addLayout(row);
  cancel_ = new QPushButton(this);
  cancel_->setFlat(true);
  column->addWidget(cancel_, 0, Qt::AlignRight);
  connect(cancel_, &QPushButton::clicked, this, [this] {
    if (model_) model_->cancel();
  });
  if (model_) connect(model_, &DownloadProgress::changed, this, &DownloadProgressDialog::sync);
  sync();
}

void DownloadProgressDialog::sync() {
  if (!model_ || !model_->shown()) {
    hide();
    return;
  }
  text_->setText(renderPlayerMessage(model_->labelKey(), {}));
  cancel_->setText(renderPlayerMessage(playermsg::kDownloadsCancel, {}));
  cancel_->setVisible(model_->cancelable());
  if (!isVisible()) show();
}

void DownloadProgressDialog::keyPressEvent(QKeyEvent* e) {
  // Escape would close it while the download goes on; the cancel button is the way out.
  if (e->key() == Qt::Key_Escape) {
    e->accept();
    return;
  }
  QDialog::keyPressEvent(e);
}
