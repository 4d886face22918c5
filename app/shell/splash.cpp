/*
 * Covers the shell at launch with the intro, then with the release notes if some are pending, and
 * only then lets the welcome tour start. The shell is built first and held; the end of the intro
 * leads to showNotesIfPending, which releases the hold at once or when the notes are dismissed. A
 * launch touch can swap the effect while the intro runs. Callbacks given away hold a QPointer to
 * the gate, as they may fire after it is gone.
 */
#include "shell/splash.h"

#include <QPushButton>
#include <QTimer>
#include <QWindow>
#include <cmath>

#include "platform/app_log.h"
#include "shell/launch_touch_probe.h"
#include "shell/release_notes.h"
#include "ui/layer_stack.h"

SplashGate::SplashGate(const QImage& splash, AppShell::Wiring wiring, Hooks hooks,
                       QWidget* parent)
    : QWidget(parent), image_(splash), hooks_(std::move(hooks)) {
  effect_ = hooks_.effect ? hooks_.effect : &pickRandomEffect();
  shell_ = new AppShell(std::move(wiring), this);
  // One page over the shell at a time: the welcome tour waits for the intro and the notes.
  shell_->holdWelcomeTour(true);
  if (!image_.isNull()) {
    startIntro();
    QPointer<SplashGate> self(this);
    listenLaunchTouch([self](QPointF position) {
      if (self) self->onLaunchTouch(position);
    });
  } else {
    introDone_ = true;
    // With no picture there is no intro to wait for. The check is put off to the event loop, so it
    // runs after the constructor has returned.
    QTimer::singleShot(0, this, &SplashGate::showNotesIfPending);
  }
}

SplashGate::~SplashGate() { stopLaunchTouchProbe(); }

void SplashGate::startIntro() {
  if (intro_) intro_->deleteLater();
  QPointer<SplashGate> self(this);
  intro_ = new SplashIntro(
      *effect_, image_,
      [self] {
        if (self) self->onIntroDone();
      },
      this, hooks_.intro);
  intro_->setGeometry(rect());
  intro_->show();
  intro_->raise();
}

void SplashGate::onIntroDone() {
  if (introDone_) return;
  stopLaunchTouchProbe();
  introDone_ = true;
  if (intro_) intro_->deleteLater();
  showNotesIfPending();
}

void SplashGate::onLaunchTouch(QPointF position) {
  if (introDone_) return;
  const QWindow* window = this->window()->windowHandle();
  // The size is taken in physical pixels. A 400x800 window at ratio 2 counts as 800x1600, so a
  // touch at 500,100 is logged as column 2 (500/800*3 = 1.875, floored, plus 1) and row 1.
  const QSizeF size = window ? QSizeF(window->size()) * window->devicePixelRatio()
                             : QSizeF(this->window()->size()) * devicePixelRatioF();
  const std::optional<int> index = splashEffectIndexAt(position, size);
  const auto& effects = splashEffects();
  const auto grid = [](double at, double extent, int cells) {
    return extent > 0 ? QString::number(int(std::floor(at / extent * cells)) + 1)
                      : QStringLiteral("?");
  };
  logLine(logShell(), QStringLiteral("[launch touch] @") +
                          QString::number(std::lround(position.x())) + QStringLiteral(",") +
                          QString::number(std::lround(position.y())) + QStringLiteral(" sur ") +
                          QString::number(std::lround(size.width())) + QStringLiteral("x") +
                          QString::number(std::lround(size.height())) +
                          QStringLiteral(" → colonne ") + grid(position.x(), size.width(), 3) +
                          QStringLiteral(", rangée ") + grid(position.y(), size.height(), 5) +
                          QStringLiteral(" → ") +
                          (index ? QString::fromUtf8(effects[size_t(*index)].shaderAsset)
                                 : QStringLiteral("AUCUN effet sur cette case")));
  if (!index) return;
  const SplashEffect& chosen = effects[size_t(*index)];
  // A touch that picks the effect already playing must not restart the intro.
  if (qstrcmp(chosen.shaderAsset, effect_->shaderAsset) == 0) return;
  effect_ = &chosen;
  startIntro();
}

void SplashGate::showNotesIfPending() {
  // The check is made once per gate, so the notes cannot be put up twice.
  if (notesChecked_) return;
  notesChecked_ = true;
  if (hooks_.releaseNotesPending && hooks_.releaseNotes && hooks_.releaseNotesPending()) {
    QPointer<SplashGate> self(this);
    notes_ = hooks_.releaseNotes(this, image_, [self] {
      if (!self) return;
      if (self->hooks_.markReleaseNotesShown) self->hooks_.markReleaseNotesShown();
      if (self->notes_) self->notes_->deleteLater();
      // Cleared at once, since deleteLater leaves the widget alive for a while and resizeEvent
      // would still lay it out.
      self->notes_ = nullptr;
      self->shell_->holdWelcomeTour(false);
    });
  }
  if (notes_) {
    notes_->setGeometry(rect());
    notes_->show();
    notes_->raise();
    // Over the shell, which the keyboard does not reach until they are dismissed.
    auto* splash = qobject_cast<ReleaseNotesSplash*>(notes_.data());
    QPointer<QPushButton> dismiss(splash ? splash->dismissButton() : nullptr);
    // Closing the layer clicks the dismiss button, so it takes the same path as a press. For a
    // widget that is not a ReleaseNotesSplash the pointer is null and nothing is clicked.
    layers::push(notes_, [dismiss] {
      if (dismiss) dismiss->click();
    });
    if (dismiss) dismiss->setFocus(Qt::OtherFocusReason);
  } else {
    shell_->holdWelcomeTour(false);
  }
  // Nothing draws the launch picture after the intro and the notes (which keep a small copy
  // of their own): held for the run, it cost a megabyte.
  if (introDone_) image_ = QImage();
}

void SplashGate::resizeEvent(QResizeEvent*) {
  shell_->setGeometry(rect());
  if (intro_) intro_->setGeometry(rect());
  if (notes_) notes_->setGeometry(rect());
}
