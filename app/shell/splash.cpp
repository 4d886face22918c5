#include "shell/splash.h"

#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPropertyAnimation>
#include <QTimer>

class StaticSplash : public QWidget {
public:
  StaticSplash(const QImage& image, QWidget* parent) : QWidget(parent), image_(image) {
    setObjectName(QStringLiteral("splash"));
  }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), SplashGate::background());
    if (image_.isNull()) return;
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSizeF fit = QSizeF(image_.size()).scaled(QSizeF(size()) * 0.5, Qt::KeepAspectRatio);
    QRectF r(QPointF(0, 0), fit);
    r.moveCenter(QRectF(rect()).center());
    p.drawImage(r, image_);
  }

private:
  QImage image_;
};

SplashGate::SplashGate(const QImage& splash, AppShell::Services services, Hooks hooks,
                       QWidget* parent)
    : QWidget(parent), image_(splash), hooks_(std::move(hooks)) {
  shell_ = new AppShell(std::move(services), this);
  if (!image_.isNull()) {
    auto* s = new StaticSplash(image_, this);
    splash_ = s;
    s->raise();
    QPointer<SplashGate> self(this);
    QTimer::singleShot(kStaticSplashMs, this, [this] {
      auto* fx = new QGraphicsOpacityEffect(splash_);
      splash_->setGraphicsEffect(fx);
      auto* a = new QPropertyAnimation(fx, "opacity", splash_);
      a->setDuration(250);
      a->setStartValue(1.0);
      a->setEndValue(0.0);
      connect(a, &QPropertyAnimation::finished, this, &SplashGate::onIntroDone);
      a->start(QAbstractAnimation::DeleteWhenStopped);
    });
  } else {
    introDone_ = true;
    QTimer::singleShot(0, this, &SplashGate::showNotesIfPending);
  }
}

void SplashGate::onIntroDone() {
  if (introDone_) return;
  introDone_ = true;
  if (splash_) splash_->deleteLater();
  showNotesIfPending();
}

void SplashGate::showNotesIfPending() {
  if (notesChecked_) return;
  notesChecked_ = true;
  if (!hooks_.releaseNotesPending || !hooks_.releaseNotes || !hooks_.releaseNotesPending()) return;
  QPointer<SplashGate> self(this);
  notes_ = hooks_.releaseNotes(this, image_, [self] {
    if (!self) return;
    if (self->hooks_.markReleaseNotesShown) self->hooks_.markReleaseNotesShown();
    if (self->notes_) self->notes_->deleteLater();
    self->notes_ = nullptr;
  });
  if (notes_) {
    notes_->setGeometry(rect());
    notes_->show();
    notes_->raise();
  }
}

void SplashGate::resizeEvent(QResizeEvent*) {
  shell_->setGeometry(rect());
  if (splash_) splash_->setGeometry(rect());
  if (notes_) notes_->setGeometry(rect());
}
