/*
 * Finds a window for a message, lays a bar over it and takes the bar down again. The show calls
 * end in showIn, which removes the old bar, creates a TopSnack and starts its timer; the timeout,
 * a click or the action leads to dismiss, which starts the hide, and finish then deletes the bar.
 * Both classes work through process-wide slots for the root window, the current bar and its timer.
 * The slots are QPointers, so one whose object is destroyed along with its window reads as null.
 */
#include "ui/app_snack.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QToolButton>
#include <QVariantAnimation>
#include <algorithm>

#include "ui/shared_widgets.h"
#include "ui/app_icons.h"
#include "ui/easing.h"
#include "ui/theme.h"

namespace {
constexpr int kBarHeight = 34;
constexpr int kSnackMaxWidth = 560;
constexpr int kSnackInset = 8;
constexpr int kSlide = 24;
constexpr int kShowMs = 220;
constexpr int kHideMs = 180;

QPointer<QWidget>& rootSlot() {
  static QPointer<QWidget> w;
  return w;
}
QPointer<TopSnack>& currentSlot() {
  static QPointer<TopSnack> s;
  return s;
}
// The timer is a child of the bar, so this pointer clears itself when the bar is deleted.
QPointer<QTimer>& timerSlot() {
  static QPointer<QTimer> t;
  return t;
}
}  // namespace

// The bar's one line: when it does not fit it sweeps to its end and back, resting 700 ms at
// each end, at about 71 pixels per second (1.6 to 9 s a sweep).
class SnackMarquee : public SweepText {
public:
  SnackMarquee(const QString& text, QWidget* parent) : SweepText(parent) {
    setText(text);
    // Deferred to the event loop: inside the constructor the label has no laid-out width yet, so
    // the extent would be measured too early. With this as the context, the call is dropped if the
    // label goes first.
    QTimer::singleShot(0, this, [this] { loop(); });
  }
  // 14 ms a pixel within the limits: an extent of 50 gives 700 and is raised to 1600, 300 gives
  // 4200, 1000 gives 14000 and is cut to 9000.
  static int sweepMs(double extent) { return int(std::clamp(extent * 14.0, 1600.0, 9000.0)); }

private:
  // One round rests, sweeps to the end, rests, sweeps back and then starts the next. A text that
  // fits ends the cycle here. The duration is fixed at the start of the round, but the extent is
  // read again after the rest, so a resize in between moves the target and not the duration.
  void loop() {
    const double m = maxExtent();
    if (m <= 0) return;
    const int t = sweepMs(m);
    QTimer::singleShot(700, this, [this, t] {
      animateTo(maxExtent(), t, QEasingCurve::Linear, [this, t] {
        QTimer::singleShot(
            700, this, [this, t] { animateTo(0, t, QEasingCurve::Linear, [this] { loop(); }); });
      });
    });
  }
};

// The message bar; a child of the window, kept on top and across its width.
class TopSnack : public QWidget {
public:
  TopSnack(QWidget* overlay, const QString& message, bool isError,
           std::optional<AppSnack::Action> action)
      : QWidget(overlay), isError_(isError), anim_(new QVariantAnimation(this)) {
    setAttribute(Qt::WA_TranslucentBackground);
    const ColorScheme& s = Theme::current();
    bg_ = isError ? s.errorContainer : s.inverseSurface;
    const QColor fg = isError ? s.onErrorContainer : s.onInverseSurface;
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(0);
    if (isError) {
      auto* icon = new QLabel(this);
      icon->setObjectName(QStringLiteral("snackErrorIcon"));
      icon->setPixmap(AppIcons::pixmap(0xE238, fg, 15, devicePixelRatioF()));
      row->addWidget(icon);
      row->addSpacing(8);
    }
    text_ = new SnackMarquee(message, this);
    QFont f = text_->font();
    f.setPointSizeF(f.pointSizeF() * 0.92);
    text_->setFont(f);
    text_->setColor(fg);
    row->addWidget(text_, 1);
    if (action) {
      auto* button = new QToolButton(this);
      button->setObjectName(QStringLiteral("snackAction"));
      button->setText(action->label);
      button->setAccessibleName(action->label);
      button->setCursor(Qt::PointingHandCursor);
      button->setFont(f);
      // The inverse primary is the accent that reads on the inverse surface.
      const QColor ink = isError ? s.onErrorContainer : s.inversePrimary;
      button->setStyleSheet(
          QStringLiteral("QToolButton { color: %1; background: transparent; border: none;"
                         " padding: 0 6px; font-weight: 600; }"
                         "QToolButton:hover, QToolButton:focus { background: %2;"
                         " border-radius: 6px; }")
              .arg(cssColor(ink), cssColor(withOpacity(ink, 0.12))));
      // Dismiss comes first because run may show a message of its own, which dismiss would hide in
      // the other order. The bar outlives the call to run, as both ways of removing it use
      // deleteLater.
      connect(button, &QToolButton::clicked, this, [run = std::move(action->run)] {
        AppSnack::dismiss();
        if (run) run();
      });
      row->addSpacing(8);
      row->addWidget(button);
    }
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(12);
    shadow->setOffset(0, 3);
    shadow->setColor(QColor(0, 0, 0, 90));
    setGraphicsEffect(shadow);
    overlay->installEventFilter(this);

    anim_->setStartValue(0.0);
    anim_->setEndValue(1.0);
    anim_->setDuration(kShowMs);
    anim_->setEasingCurve(easeOutCubic());
    connect(anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
      value_ = std::clamp(v.toDouble(), 0.0, 1.0);
      place();
    });
    // Stopping an animation early does not emit finished, so this marks a run that reached its
    // end. hiding_ tells the end of the hide from the end of the slide-in, after which the bar
    // stays.
    connect(anim_, &QVariantAnimation::finished, this, [this] {
      if (hiding_) AppSnack::finish(this);
    });
    // Placed before it is shown, so that it first appears at the start of the slide and not at a
    // default position.
    place();
    show();
    raise();
    anim_->start();
  }

  // Hides once: later calls return at the guard, so a second click does not restart the animation.
  // The finished handler reads hiding_, so it has to be set before the animation starts.
  void startHide() {
    if (hiding_) return;
    hiding_ = true;
    anim_->stop();
    // The curved value runs back from where it is along the ease-in curve.
    anim_->setStartValue(value_);
    anim_->setEndValue(0.0);
    anim_->setDuration(int(kHideMs * value_ + 0.5));
    anim_->setEasingCurve(easeInCurve());
    if (anim_->duration() <= 0) {
      AppSnack::finish(this);
      return;
    }
    anim_->start();
  }
  bool hiding() const { return hiding_; }
  double value() const { return value_; }
  bool isError() const { return isError_; }

protected:
  // A resize of the window needs a new width and centre, and a child added later would be stacked
  // above the bar without raise. The event still goes on to the window.
  bool eventFilter(QObject* o, QEvent* e) override {
    if (o == parentWidget() && (e->type() == QEvent::Resize || e->type() == QEvent::ChildAdded)) {
      place();
      raise();
    }
    return QWidget::eventFilter(o, e);
  }
  void mousePressEvent(QMouseEvent* e) override {
    e->accept();
    AppSnack::dismiss();
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A widget holds one graphics effect, here the shadow, so the fade is painted for the
    // background and set on the text in place.
    p.setOpacity(value_);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 8, 8);
    p.fillPath(path, bg_);
  }

private:
  // Derives the geometry from the window's width and value_: a window 400 wide gives a bar of 384
  // at x 8, one 1000 wide gives 560 at x 220. The slide takes y from -16 at value 0 through -4 at
  // 0.5 to 8 at 1. A window narrower than both insets would give a negative width, which is raised
  // to 0.
  void place() {
    QWidget* o = parentWidget();
    if (!o) return;
    const int w = std::min(kSnackMaxWidth, o->width() - 2 * kSnackInset);
    const int y = kSnackInset + int(std::lround((1.0 - value_) * -kSlide));
    setGeometry((o->width() - w) / 2, y, std::max(0, w), kBarHeight);
    text_->setOpacity(value_);
    update();
  }

  bool isError_;
  bool hiding_ = false;
  double value_ = 0.0;
  QColor bg_;
  SnackMarquee* text_;
  QVariantAnimation* anim_;
};

void AppSnack::setRootWindow(QWidget* window) { rootSlot() = window; }
// Null until a window is registered, and again once that window has been destroyed.
QWidget* AppSnack::rootWindow() { return rootSlot(); }

void AppSnack::show(QWidget* context, const QString& message, std::optional<int> durationMs) {
  QWidget* overlay = context ? context->window() : nullptr;
  if (!overlay) overlay = rootSlot();
  if (!overlay) return;
  showIn(overlay, message, durationMs, false);
}

void AppSnack::showOn(QWidget* messenger, const QString& message, std::optional<int> durationMs,
                      bool isError) {
  QWidget* overlay = messenger ? messenger->window() : nullptr;
  if (!overlay) overlay = rootSlot();
  if (!overlay) return;
  showIn(overlay, message, durationMs, isError);
}

void AppSnack::showWithAction(QWidget* messenger, const QString& message, const QString& label,
                              std::function<void()> action, std::optional<int> durationMs) {
  QWidget* overlay = messenger ? messenger->window() : nullptr;
  if (!overlay) overlay = rootSlot();
  if (!overlay) return;
  showIn(overlay, message, durationMs, false, Action{label, std::move(action)});
}

void AppSnack::showIn(QWidget* overlay, const QString& message, std::optional<int> durationMs,
                      bool isError, std::optional<Action> action) {
  removeNow();
  auto* bar = new TopSnack(overlay, message, isError, std::move(action));
  currentSlot() = bar;
  auto* timer = new QTimer(bar);
  timer->setSingleShot(true);
  QObject::connect(timer, &QTimer::timeout, bar, [] { AppSnack::dismiss(); });
  // The time counts from here, slide-in included, and is clamped: 500 becomes 2000 and 60000
  // becomes 30000.
  timer->start(std::clamp(durationMs.value_or(kDefaultMs), kMinMs, kMaxMs));
  timerSlot() = timer;
}

void AppSnack::removeNow() {
  // The timeout dismisses whichever bar is current, so a timer left running could hide the
  // successor while the old bar still awaits deletion.
  if (timerSlot()) timerSlot()->stop();
  timerSlot() = nullptr;
  if (TopSnack* old = currentSlot()) {
    currentSlot() = nullptr;
    // Replaced: gone at once, and its hide animation never reports back.
    old->setVisible(false);
    old->deleteLater();
  }
}

void AppSnack::dismiss() {
  if (timerSlot()) timerSlot()->stop();
  timerSlot() = nullptr;
  // The slot keeps the bar until finish, so a bar on its way out can still be found and replaced.
  if (TopSnack* bar = currentSlot()) bar->startHide();
}

void AppSnack::finish(TopSnack* bar) {
  // A bar that is no longer current must leave the slots alone, as they may already belong to its
  // successor.
  if (currentSlot() == bar) {
    if (timerSlot()) timerSlot()->stop();
    timerSlot() = nullptr;
    currentSlot() = nullptr;
  }
  bar->setVisible(false);
  // Deletion is deferred because finish can run inside a signal of the bar's own animation.
  bar->deleteLater();
}

QWidget* AppSnack::currentBar() { return currentSlot(); }

bool AppSnack::currentVisible() {
  TopSnack* bar = currentSlot();
  return bar && !bar->hiding();
}
