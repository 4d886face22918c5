#include "shell/download_progress_dialog.h"

#include <QApplication>

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "playback/download_and_play.h"
#include "playback/player_messages.h"
#include "shell/app_shell.h"
#include "ui/navigator.h"
#include "ui/theme.h"

namespace {

// The card's width: a dialog's, never wider than the tab it stands in.
constexpr int kCardWidth = 360;

}  // namespace

DownloadProgressDialog::DownloadProgressDialog(DownloadProgress* model, QWidget* window)
    : QWidget(window), model_(model), window_(window) {
  setObjectName(QStringLiteral("download-progress"));
  setAttribute(Qt::WA_NoMousePropagation);
  hide();
  card_ = new QWidget(this);
  card_->setObjectName(QStringLiteral("download-progress-card"));
  card_->setAttribute(Qt::WA_StyledBackground);
  card_->setStyleSheet(QStringLiteral("#download-progress-card { background: %1; border-radius: 16px; }")
                           .arg(cssColor(Theme::current().surfaceContainerHigh)));
  auto* column = new QVBoxLayout(card_);
  column->setContentsMargins(24, 20, 16, 12);
  auto* row = new QHBoxLayout;
  auto* busy = new QProgressBar(card_);
  busy->setRange(0, 0);  // busy: no amount is known
  busy->setTextVisible(false);
  busy->setFixedWidth(48);
  row->addWidget(busy);
  row->addSpacing(16);
  text_ = new QLabel(card_);
  text_->setTextFormat(Qt::PlainText);
  text_->setWordWrap(true);
  row->addWidget(text_, 1);
  column->addLayout(row);
  cancel_ = new QPushButton(card_);
  cancel_->setObjectName(QStringLiteral("download-progress-cancel"));
  cancel_->setFlat(true);
  column->addWidget(cancel_, 0, Qt::AlignRight);
  connect(cancel_, &QPushButton::clicked, this, [this] {
    if (model_) model_->cancel();
  });
  if (model_) connect(model_, &DownloadProgress::changed, this, &DownloadProgressDialog::sync);
  sync();
}

void DownloadProgressDialog::attachTo(QWidget* host) {
  if (!host) return;
  if (parentWidget() != host) {
    if (parentWidget()) parentWidget()->removeEventFilter(this);
    setParent(host);
    host->installEventFilter(this);
  }
  setGeometry(host->rect());
  const int w = std::min(kCardWidth, std::max(200, width() - 48));
  card_->setFixedWidth(w);
  card_->adjustSize();
  card_->move((width() - w) / 2, (height() - card_->height()) / 2);
  raise();
}

void DownloadProgressDialog::sync() {
  if (!model_ || !model_->shown()) {
    const bool hadFocus = isAncestorOf(QApplication::focusWidget());
    hide();
    // The keyboard goes back where it was, not to whatever follows the card.
    if (hadFocus && returnTo_ && returnTo_->isVisible()) returnTo_->setFocus(Qt::OtherFocusReason);
    return;
  }
  text_->setText(renderPlayerMessage(model_->labelKey(), {}));
  cancel_->setText(renderPlayerMessage(playermsg::kDownloadsCancel, {}));
  cancel_->setVisible(model_->cancelable());
  if (!isHidden()) {  // open already (perhaps on a tab not shown now)
    attachTo(parentWidget());
    return;
  }
  // Opened on the tab the user is on (or over the full player when it is open); it stays
  // with that tab when the user goes to another.
  QWidget* host = window_;
  if (AppShell* shell = AppShell::current())
    host = shell->playerMounted() ? static_cast<QWidget*>(shell)
                                  : static_cast<QWidget*>(shell->navigator(shell->tabIndex()));
  attachTo(host);
  if (QWidget* f = QApplication::focusWidget(); f && !isAncestorOf(f)) returnTo_ = f;
  show();
  if (cancel_->isVisible()) cancel_->setFocus(Qt::OtherFocusReason);
}

bool DownloadProgressDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize && !isHidden())
    attachTo(parentWidget());
  return QWidget::eventFilter(watched, event);
}

void DownloadProgressDialog::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor(0, 0, 0, 138));
}

void DownloadProgressDialog::mousePressEvent(QMouseEvent* e) {
  // A click beside the card does not close it: the cancel button is the way out.
  e->accept();
}

void DownloadProgressDialog::keyPressEvent(QKeyEvent* e) {
  // Nothing reaches the pages under it; Escape would close it while the download goes on.
  if (e->key() == Qt::Key_Escape) {
    e->accept();
    return;
  }
  QWidget::keyPressEvent(e);
}
