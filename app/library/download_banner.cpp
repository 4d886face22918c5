/*
 * Shows the state of the current download as a strip: a ring, a label, a bar and a cancel button
 * while it runs, or a message to dismiss when it failed. DownloadStatus is the single source; its
 * changed signal leads to refresh, which rebuilds all that is visible from the value. User actions
 * do not alter the strip directly: dismissing clears the status, and cancelling goes to the
 * download's owner. ProgressRing draws the known fraction, or turns by timer while there is none.
 */
#include "library/download_banner.h"

#include "catalogue/download_manager.h"
#include "catalogue/quaven_db.h"
#include "l10n/app_localizations.h"
#include "ui/app_icons.h"
#include "ui/spinner.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QTimer>
#include <QToolButton>
#include <cmath>

namespace {
constexpr uint kBannerErrorIcon = 0xE238;
constexpr uint kBannerCloseIcon = 0xE168;
}  // namespace

ProgressRing::ProgressRing(int diameter, double stroke, QWidget* parent)
    : QWidget(parent), diameter_(diameter), stroke_(stroke), spin_(new QTimer(this)) {
  setFixedSize(diameter, diameter);
  // About 60 repaints a second; each timeout does no more than ask for one.
  spin_->setInterval(16);
  connect(spin_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

// The arc turns only while it can be seen and the fraction is unknown.
void ProgressRing::showEvent(QShowEvent*) {
  if (!fraction_) spin_->start();
}
void ProgressRing::hideEvent(QHideEvent*) { spin_->stop(); }

void ProgressRing::setFraction(std::optional<double> f) {
  fraction_ = f;
  if (f)
    spin_->stop();
  else if (isVisible() && !spin_->isActive())
    spin_->start();
  update();
}

void ProgressRing::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const ColorScheme& s = Theme::current();
  // The pen straddles its path, so the box shrinks by half the stroke on each side: 14 pixels with
  // stroke 2 leave a 12 pixel circle that is not clipped.
  const QRectF box = QRectF(rect()).adjusted(stroke_ / 2, stroke_ / 2, -stroke_ / 2, -stroke_ / 2);
  if (!fraction_) {
    paintSpinner(p, box, s.primary, stroke_);
    return;
  }
  p.setPen(QPen(withOpacity(s.primary, 0.2), stroke_));
  p.drawEllipse(box);
  p.setPen(QPen(s.primary, stroke_, Qt::SolidLine, Qt::FlatCap));
  const double f = std::clamp(*fraction_, 0.0, 1.0);
  // Qt counts sixteenths of a degree, anticlockwise from three o'clock. 90 * 16 is the top and a
  // negative span runs clockwise: 0.25 gives -1440, a quarter turn.
  p.drawArc(box, 90 * 16, -int(std::lround(f * 360 * 16)));
}

DownloadBanner::DownloadBanner(QWidget* parent)
    : DownloadBanner(&QuavenDb::downloadStatus(), &DownloadManager::instance(), parent) {}

// Neither pointer is owned, and both objects must outlive the banner. The status must not be null;
// the manager may be, as cancel checks it.
DownloadBanner::DownloadBanner(DownloadStatus* status, DownloadManager* manager, QWidget* parent)
    : QWidget(parent), status_(status), manager_(manager) {
  setObjectName(QStringLiteral("download-banner"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 5, 12, 5);
  row->setSpacing(0);
  failIcon_ = new QLabel(this);
  row->addWidget(failIcon_);
  ring_ = new ProgressRing(14, 2, this);
  row->addWidget(ring_);
  row->addSpacing(8);
  label_ = new QLabel(this);
  label_->setTextFormat(Qt::PlainText);
  label_->setMinimumWidth(40);
  // Ignoring the text's width lets a long name be cut instead of widening the window; the tooltip
  // carries the whole text.
  label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  QFont f = label_->font();
  f.setPointSizeF(f.pointSizeF() * 0.9);
  label_->setFont(f);
  row->addWidget(label_, 1);
  bar_ = new QProgressBar(this);
  bar_->setFixedSize(90, 3);
  bar_->setTextVisible(false);
  // A thousand steps, finer than the bar's 90 pixels.
  bar_->setRange(0, 1000);
  row->addWidget(bar_);
  row->addSpacing(4);
  cancel_ = new QToolButton(this);
  cancel_->setAutoRaise(true);
  cancel_->setFixedSize(32, 32);
  cancel_->setIconSize(QSize(14, 14));
  cancel_->setToolTip(l10n().downloadsCancel());
  connect(cancel_, &QToolButton::clicked, this, &DownloadBanner::cancel);
  row->addWidget(cancel_);
  closeIcon_ = new QLabel(this);
  row->addWidget(closeIcon_);
  connect(status_, &DownloadStatus::changed, this, &DownloadBanner::refresh);
  // The first call puts the strip in step with a download that may already be running.
  refresh();
}

// Zero without a status, so a layout keeps no room for the strip. Otherwise at least 32, the
// cancel button's height.
QSize DownloadBanner::sizeHint() const {
  if (!status_->value()) return {0, 0};
  return {QWidget::sizeHint().width(), std::max(32, QWidget::sizeHint().height())};
}

// The label keeps its last text after the status is cleared, so the status is asked first.
QString DownloadBanner::text() const { return status_->value() ? label_->text() : QString(); }

// isHidden rather than isVisible, so the answer holds even while the window itself is not on
// screen.
bool DownloadBanner::barShown() const { return !bar_->isHidden(); }

void DownloadBanner::refresh() {
  const std::optional<DownloadInfo>& v = status_->value();
  // Taken before setVisible so that shownChanged goes out only when the strip appears or
  // disappears, not at each step of progress.
  const bool wasShown = !isHidden();
  setVisible(v.has_value());
  if (!v) {
    if (wasShown) emit shownChanged();
    updateGeometry();
    return;
  }
  const ColorScheme& s = Theme::current();
  const AppLocalizations& t = l10n();
  // An error takes precedence: a fraction that comes with it is not shown.
  failure_ = v->error.has_value();
  QPalette pal = label_->palette();
  if (failure_) {
    // The cast is unchecked and relies on the constructor having made this layout a QHBoxLayout.
    auto* row = static_cast<QHBoxLayout*>(layout());
    row->setContentsMargins(12, 6, 12, 6);
    failIcon_->setPixmap(AppIcons::pixmap(kBannerErrorIcon, s.onErrorContainer, 16, devicePixelRatioF()));
    closeIcon_->setPixmap(
        AppIcons::pixmap(kBannerCloseIcon, s.onErrorContainer, 14, devicePixelRatioF()));
    label_->setText(t.downloadFailed(v->label));
    pal.setColor(QPalette::WindowText, s.onErrorContainer);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(label_->text());
  } else {
    auto* row = static_cast<QHBoxLayout*>(layout());
    row->setContentsMargins(12, 5, 12, 5);
    static_cast<ProgressRing*>(ring_)->setFraction(v->fraction);
    if (v->fraction) {
      // The label shows whole percents and the bar thousandths: 0.426 reads 43 and sets the bar to
      // 426.
      const int pct = int(std::lround(*v->fraction * 100));
      label_->setText(t.downloadInProgressPct(v->label, pct));
      bar_->setValue(int(std::lround(std::clamp(*v->fraction, 0.0, 1.0) * 1000)));
    } else {
      label_->setText(t.downloadInProgress(v->label));
    }
    cancel_->setIcon(AppIcons::icon(kBannerCloseIcon, s.onSurfaceVariant, 14));
    pal.setColor(QPalette::WindowText, s.onSurfaceVariant);
    unsetCursor();
    // Clears the failure text, which would otherwise still be read out for the next download.
    setAccessibleName(QString());
  }
  // Only the failure strip is a control of its own; while a file downloads the keys go to
  // its cancel button.
  setFocusPolicy(failure_ ? Qt::StrongFocus : Qt::NoFocus);
  label_->setPalette(pal);
  failIcon_->setVisible(failure_);
  closeIcon_->setVisible(failure_);
  ring_->setVisible(!failure_);
  bar_->setVisible(!failure_ && v->fraction.has_value());
  cancel_->setVisible(!failure_);
  label_->setToolTip(label_->text());
  update();
  updateGeometry();
  if (!wasShown) emit shownChanged();
}

void DownloadBanner::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const ColorScheme& s = Theme::current();
  p.fillRect(rect(), failure_ ? s.errorContainer : s.surfaceContainerHigh);
}

// The strip is not hidden here; that is left to refresh when the status signals its change.
void DownloadBanner::dismissFailure() { status_->set(std::nullopt); }

void DownloadBanner::mousePressEvent(QMouseEvent* e) {
  // Any mouse button dismisses a failure. During a download the press goes to the base class.
  if (failure_) {
    dismissFailure();
    e->accept();
    return;
  }
  QWidget::mousePressEvent(e);
}

void DownloadBanner::keyPressEvent(QKeyEvent* e) {
  const bool dismissKey = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter ||
                          e->key() == Qt::Key_Space || e->key() == Qt::Key_Escape;
  // Enter on the number pad carries KeypadModifier, so that one is allowed; combinations with
  // Ctrl, Shift or Alt are passed on.
  if (failure_ && dismissKey && !(e->modifiers() & ~Qt::KeypadModifier)) {
    dismissFailure();
    e->accept();
    return;
  }
  QWidget::keyPressEvent(e);
}

// An active download of the manager is cancelled first. With no manager, or nothing active in it,
// the request goes to QuavenDb instead.
void DownloadBanner::cancel() {
  if (manager_ && manager_->active())
    manager_->cancelActive();
  else
    QuavenDb::cancelAmbientDownloads();
}
