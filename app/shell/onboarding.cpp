/*
 * Shows a paged introduction over the window and records for which build it was closed.
 * Onboarding::push() puts an overlay on the root window and returns a future that tells whether
 * the tour was closed through it. Inside, the page strip owns the position: drags and the Next
 * button move it, and its page signal updates the dots and the button text. maybeShow() asks for
 * the version first and skips a build already seen, while replay() shows the tour regardless.
 */
#include "shell/onboarding.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPromise>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <cmath>
#include <exception>
#include <vector>

#include <QCoro/QCoroFuture>

#include "l10n/app_localizations.h"
#include "persistence/user_settings.h"
#include "platform/app_log.h"
#include "shell/root_overlay.h"
#include "ui/app_icons.h"
#include "ui/easing.h"
#include "ui/layer_stack.h"
#include "ui/theme.h"

namespace {

constexpr int kRouteMs = 300;
// Dark enough that a light Home screen under the tour leaves no shape to read (about 1.06:1
// between its black and its white): the tour's text must not run over words it can see.
constexpr int kBarrierAlpha = 245;
constexpr int kPageMoveMs = 260;
constexpr int kDotMs = 200;

// The tour's own theme: the dark scheme of the application's seed, whatever the app's mode.
const ColorScheme& tourScheme() {
  // Built at the first use and kept for the rest of the run.
  static const ColorScheme scheme = ColorScheme::fromSeed(Theme::seed(), Brightness::Dark);
  return scheme;
}

// The texts are member functions, not strings, so they are read from the current localisation when
// a page is built.
struct Page {
  uint icon;
  QString (AppLocalizations::*title)() const;
  QString (AppLocalizations::*body)() const;
};

// In page order. An entry beyond kPages does not compile, while a missing one leaves null function
// pointers that buildPage() would call.
const Page kPageTable[Onboarding::kPages] = {
    {0xF33D, &AppLocalizations::onboardingBetaTitle, &AppLocalizations::onboardingBetaBody},
    {0xE67C, &AppLocalizations::onboardingExploreTitle, &AppLocalizations::onboardingExploreBody},
    {0xF161, &AppLocalizations::onboardingLibraryTitle, &AppLocalizations::onboardingLibraryBody},
    {0xE2E3, &AppLocalizations::onboardingPlayerTitle, &AppLocalizations::onboardingPlayerBody},
};

QLabel* textLabel(const QString& text, double pixelSize, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  // Markup characters in a text are shown as they are.
  l->setTextFormat(Qt::PlainText);
  l->setWordWrap(true);
  l->setAlignment(Qt::AlignHCenter);
  QFont f = l->font();
  f.setPixelSize(int(std::lround(pixelSize)));
  l->setFont(f);
  return l;
}

QWidget* buildPage(int index, const ClientVersion& version, QWidget* parent) {
  const Page& page = kPageTable[index];
  const AppLocalizations& texts = l10n();
  auto* w = new QWidget(parent);
  auto* lay = new QVBoxLayout(w);
  lay->setContentsMargins(32, 0, 32, 0);
  // This stretch and the equal one at the end keep the content centred vertically.
  lay->addStretch(1);
  auto* icon = new QLabel(w);
  icon->setPixmap(AppIcons::pixmap(page.icon, tourScheme().primary, 72, w->devicePixelRatioF()));
  icon->setAlignment(Qt::AlignHCenter);
  lay->addWidget(icon);
  lay->addSpacing(28);
  lay->addWidget(textLabel((texts.*page.title)(), 24, w));
  lay->addSpacing(16);
  lay->addWidget(textLabel((texts.*page.body)(), 14, w));
  // Only the first page carries the version line; an unknown version or build reads as a question
  // mark.
  if (index == 0) {
    lay->addSpacing(20);
    QLabel* line = textLabel(texts.onboardingVersion(version.version.value_or(QStringLiteral("?")),
                                                     version.build.value_or(QStringLiteral("?"))),
                             12, w);
    line->setObjectName(QStringLiteral("onboarding-version"));
    lay->addWidget(line);
  }
  lay->addStretch(1);
  return w;
}

}  // namespace

// ---------------------------------------------------------------- page strip

// The pages side by side, one filling the strip; dragged with the mouse or moved by next().
class OnboardingPageStrip : public QWidget {
  Q_OBJECT
public:
  // The position is counted in pages: 0 is the first page, and 1.5 is halfway between the second
  // and the third. Drags and the animation both change it through setOffset().
  explicit OnboardingPageStrip(QWidget* parent)
      : QWidget(parent), anim_(new QVariantAnimation(this)) {
    connect(anim_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { setOffset(v.toDouble()); });
  }

  void addPage(QWidget* page) {
    page->setParent(this);
    pages_.push_back(page);
    place();
  }

  void animateTo(int index, int ms) {
    anim_->stop();
    anim_->setDuration(ms);
    anim_->setEasingCurve(easeOutCubic());
    // Starting from the current offset lets a released drag or an interrupted move go on without a
    // jump.
    anim_->setStartValue(offset_);
    anim_->setEndValue(double(index));
    anim_->start();
  }

signals:
  void pageChanged(int index);

protected:
  void resizeEvent(QResizeEvent*) override { place(); }

  void mousePressEvent(QMouseEvent* e) override {
    // A move still running would otherwise keep changing the offset under the drag.
    anim_->stop();
    dragX_ = e->position().x();
    dragFrom_ = offset_;
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    // The width check also keeps the division below from dividing by zero.
    if (!(e->buttons() & Qt::LeftButton) || width() <= 0) return;
    const double last = double(pages_.size()) - 1;
    // Dragging 200 pixels to the left from page 1 in a strip 800 wide gives 1.25. The clamp stops
    // the drag at the first and last page.
    setOffset(std::clamp(dragFrom_ - (e->position().x() - dragX_) / width(), 0.0, last));
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    const double dx = e->position().x() - dragX_;
    // Beyond half a page, rounding alone picks the neighbour.
    int target = int(std::lround(offset_));
    // Rounded, because a press that stopped a running move leaves a start between two pages.
    const int from = int(std::lround(dragFrom_));
    // A short flick is enough to turn the page.
    if (target == from && std::abs(dx) > width() * 0.15) target = from + (dx < 0 ? 1 : -1);
    // A flick outwards on the first or last page is clamped and glides back to it.
    animateTo(std::clamp(target, 0, int(pages_.size()) - 1), kPageMoveMs);
  }

private:
  void setOffset(double offset) {
    offset_ = offset;
    place();
    const int page = int(std::lround(offset_));
    // The signal comes when another page becomes the nearest, in a drag as well as in an animated
    // move: going from 0 to 1, it is sent once the offset reaches 0.5.
    if (page != page_) {
      page_ = page;
      emit pageChanged(page);
    }
  }
  // At offset 1 and width 800, the first three pages lie at -800, 0 and 800. Runs on each new
  // offset, resize and added page, so the pages need no layout.
  void place() {
    for (size_t i = 0; i < pages_.size(); ++i)
      pages_[i]->setGeometry(int(std::lround((double(i) - offset_) * width())), 0, width(),
                             height());
  }

  std::vector<QWidget*> pages_;
  QVariantAnimation* anim_;
  double offset_ = 0;
  int page_ = 0;
  double dragX_ = 0;
  double dragFrom_ = 0;
};

// ---------------------------------------------------------------- dots

class OnboardingDots : public QWidget {
public:
  // An idle dot is 8 pixels wide and the current one 20. On a change, progress_ runs from 0 to 1
  // and passes the extra 12 pixels and the colour from the old dot to the new one.
  explicit OnboardingDots(QWidget* parent) : QWidget(parent), anim_(new QVariantAnimation(this)) {
    anim_->setDuration(kDotMs);
    anim_->setStartValue(0.0);
    anim_->setEndValue(1.0);
    connect(anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
      progress_ = v.toDouble();
      update();
    });
    setFixedHeight(8);
  }

  void setCurrent(int index) {
    // Without this, a repeated index would set from_ equal to to_ and replay the growth of the
    // current dot.
    if (index == to_) return;
    from_ = to_;
    to_ = index;
    progress_ = 0;
    anim_->stop();
    anim_->start();
  }

  // Each dot takes 16 pixels with its margins, plus the 12 extra that the two changing dots share.
  QSize sizeHint() const override { return QSize(Onboarding::kPages * 16 + 12, 8); }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const ColorScheme& s = tourScheme();
    const QColor idle = withOpacity(s.onSurfaceVariant, 0.4);
    const auto share = [this](int i) {
      // The test of to_ comes first because both indices start at 0: with progress_ at 1, the
      // first dot is then drawn at full size.
      if (i == to_) return progress_;
      if (i == from_) return 1 - progress_;
      return 0.0;
    };
    double total = 0;
    // The same widths as drawn below, 4 pixels of margin on either side, so the row can be
    // centred.
    for (int i = 0; i < Onboarding::kPages; ++i) total += 8 + 12 * share(i) + 8;
    double x = (width() - total) / 2;
    for (int i = 0; i < Onboarding::kPages; ++i) {
      const double k = share(i);
      const double w = 8 + 12 * k;
      x += 4;
      // Blends each channel from idle to primary, including alpha from 0.4 to 1. At k = 0.25 the
      // dot is 11 pixels wide and its alpha 0.55.
      const QColor c = QColor::fromRgbF(idle.redF() + (s.primary.redF() - idle.redF()) * k,
                                        idle.greenF() + (s.primary.greenF() - idle.greenF()) * k,
                                        idle.blueF() + (s.primary.blueF() - idle.blueF()) * k,
                                        idle.alphaF() + (1 - idle.alphaF()) * k);
      p.setBrush(c);
      p.drawRoundedRect(QRectF(x, 0, w, 8), 4, 4);
      x += w + 4;
    }
  }

private:
  QVariantAnimation* anim_;
  int from_ = 0;
  int to_ = 0;
  double progress_ = 1;
};

// ---------------------------------------------------------------- tour

OnboardingPages::OnboardingPages(const ClientVersion& version, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("onboarding"));
  const AppLocalizations& texts = l10n();
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(0);

  skip_ = new QPushButton(texts.onboardingSkip(), this);
  skip_->setFlat(true);
  // Skip and the last page's button only ask to be closed; the owner of the pages ends the tour.
  connect(skip_, &QPushButton::clicked, this, &OnboardingPages::closeRequested);
  auto* top = new QHBoxLayout;
  top->addStretch(1);
  top->addWidget(skip_);
  lay->addLayout(top);

  strip_ = new OnboardingPageStrip(this);
  for (int i = 0; i < Onboarding::kPages; ++i) strip_->addPage(buildPage(i, version, strip_));
  connect(strip_, &OnboardingPageStrip::pageChanged, this, &OnboardingPages::onPageChanged);
  // The strip takes the height that the other rows leave.
  lay->addWidget(strip_, 1);

  dots_ = new OnboardingDots(this);
  lay->addWidget(dots_, 0, Qt::AlignHCenter);

  next_ = new QPushButton(texts.onboardingNext(), this);
  connect(next_, &QPushButton::clicked, this, [this] { next(Onboarding::kPages - 1); });
  auto* bottom = new QVBoxLayout;
  bottom->setContentsMargins(32, 20, 32, 28);
  bottom->addWidget(next_);
  lay->addLayout(bottom);
}

// Driven by the strip alone, so index_, the dots and the button agree however the page was turned.
void OnboardingPages::onPageChanged(int index) {
  index_ = index;
  dots_->setCurrent(index);
  const AppLocalizations& texts = l10n();
  next_->setText(index >= Onboarding::kPages - 1 ? texts.onboardingStart()
                                                 : texts.onboardingNext());
}

void OnboardingPages::next(int last) {
  if (index_ >= last) {
    emit closeRequested();
    return;
  }
  // index_ changes only when the strip reports the new page. A second click before the halfway
  // point therefore aims at the same page and does not skip one.
  strip_->animateTo(index_ + 1, kPageMoveMs);
}

// ---------------------------------------------------------------- route

namespace {

// The tour's route: a dark barrier over the whole window, the tour fading in above it.
class OnboardingOverlay : public QWidget {
public:
  OnboardingOverlay(QWidget* window, const ClientVersion& version)
      : QWidget(window), fade_(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("onboarding-route"));
    // The close() at the end of the fade-out also deletes the overlay.
    setAttribute(Qt::WA_DeleteOnClose);
    // Not a stop of its own: Tab goes among the tour's controls.
    setFocusPolicy(Qt::ClickFocus);
    const ColorScheme& s = tourScheme();
    setPalette(Theme::palette(s));
    setStyleSheet(Theme::styleSheet(s) +
                  QStringLiteral("QLabel { color: %1; } QLabel#onboarding-version { color: %2; }")
                      .arg(cssColor(s.onSurface), cssColor(s.onSurfaceVariant)));
    promise_.start();
    pages_ = new OnboardingPages(version, this);
    opacity_ = new QGraphicsOpacityEffect(pages_);
    pages_->setGraphicsEffect(opacity_);
    connect(pages_, &OnboardingPages::closeRequested, this, [this] { closeRoute(); });
    fade_->setDuration(kRouteMs);
    fade_->setStartValue(0.0);
    fade_->setEndValue(1.0);
    connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
      t_ = v.toDouble();
      opacity_->setOpacity(t_);
      update();
    });
    // The overlay is in no layout, so it follows the window's size through this filter.
    window->installEventFilter(this);
    setGeometry(window->rect());
    pages_->setGeometry(rect());
    // Set by hand, so that nothing flashes up before the first animation tick.
    opacity_->setOpacity(0);
  }

  ~OnboardingOverlay() override {
    // Reached unanswered when the overlay is destroyed without closeRoute(), for instance along
    // with its window. The waiting caller then gets false instead of a cancelled future.
    if (!answered_) {
      promise_.addResult(false);
      promise_.finish();
    }
  }

  QFuture<bool> result() { return promise_.future(); }

  void open() {
    show();
    raise();
    // The layer callback may be called after the overlay is gone, so it checks a guarded pointer.
    QPointer<OnboardingOverlay> self(this);
    layers::push(this, [self] {
      if (self) self->closeRoute();
    });
    fade_->start();
  }

  void closeRoute() {
    // Skip, Escape, the last page's button and the layer callback can all lead here, also during
    // the fade-out. The promise takes one answer, so later calls do nothing.
    if (answered_) return;
    answered_ = true;
    layers::leave(this);
    promise_.addResult(true);
    // Finished before the fade-out, so the caller goes on without waiting for it.
    promise_.finish();
    fade_->stop();
    // Closing during the fade-in, say at 0.4, fades back from there and does not jump to full
    // strength first.
    fade_->setStartValue(t_);
    fade_->setEndValue(0.0);
    // Connected only now, because the fade-in ends with the same signal and would close the tour.
    connect(fade_, &QVariantAnimation::finished, this, &QWidget::close);
    fade_->start();
  }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
      setGeometry(parentWidget()->rect());
      pages_->setGeometry(rect());
    }
    return QWidget::eventFilter(watched, event);
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    // The barrier fades along with the pages: at 0.5 its alpha is 123 of 255.
    p.fillRect(rect(), QColor(0, 0, 0, int(std::lround(kBarrierAlpha * t_))));
  }
  void keyPressEvent(QKeyEvent* e) override {
    if (e->key() == Qt::Key_Escape)
      closeRoute();
    else
      QWidget::keyPressEvent(e);
  }
  // The barrier takes every click that misses the tour's controls.
  void mousePressEvent(QMouseEvent*) override {}

private:
  QVariantAnimation* fade_;
  OnboardingPages* pages_;
  QGraphicsOpacityEffect* opacity_;
  QPromise<bool> promise_;
  bool answered_ = false;
  double t_ = 0;
};

}  // namespace

QFuture<bool> Onboarding::push(QWidget* context, const ClientVersion& version) {
  QWidget* window = rootOverlayHost(context);
  // With no window to cover, the caller gets a future already finished with false and can await it
  // as usual.
  if (!window) {
    QPromise<bool> none;
    none.start();
    none.addResult(false);
    none.finish();
    return none.future();
  }
  auto* route = new OnboardingOverlay(window, version);
  route->open();
  return route->result();
}

namespace {
QCoro::Task<ClientVersion> currentVersion(Onboarding::VersionSource source) {
  // Without a source the version is empty: maybeShow() then shows nothing, while replay() still
  // opens with question marks.
  if (!source) co_return ClientVersion{};
  co_return co_await source();
}
}  // namespace

QCoro::Task<void> Onboarding::maybeShow(QWidget* context, VersionSource source) {
  QPointer<QWidget> guard(context);
  try {
    const ClientVersion version = co_await currentVersion(std::move(source));
    const QString build = version.build.value_or(QString());
    // Without a build number there is nothing to show the tour once for.
    if (build.isEmpty() || !UserSettings::instance() ||
        UserSettings::instance()->onboardingSeenBuild() == build)
      co_return;
    // The context can go away while the version is being fetched.
    if (!guard) co_return;
    const bool closed = co_await push(guard, version);
    // Recorded only after a real close. A tour that found no window or was destroyed with it stays
    // unseen and can come up again. The settings are looked up again, as they may have gone during
    // the await.
    if (closed && UserSettings::instance()) UserSettings::instance()->setOnboardingSeenBuild(build);
  } catch (const std::exception& e) {
    logLine(logShell(), QStringLiteral("[Onboarding] not shown: ") + QString::fromUtf8(e.what()));
  }
}

// Neither reads nor writes the seen build, so a replay has no effect on when maybeShow() shows the
// tour.
QCoro::Task<void> Onboarding::replay(QWidget* context, VersionSource source) {
  QPointer<QWidget> guard(context);
  try {
    const ClientVersion version = co_await currentVersion(std::move(source));
    if (guard) co_await push(guard, version);
  } catch (const std::exception& e) {
    logLine(logShell(), QStringLiteral("[Onboarding] not shown: ") + QString::fromUtf8(e.what()));
  }
}

#include "onboarding.moc"
