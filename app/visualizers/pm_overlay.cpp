/*
 * Draws and runs the controls laid over the projectM picture. The pills write lock and order to
 * UserSettings or emit signals, and the settings' change signal rebuilds them, so a click never
 * edits a button directly. The banner polls the engine's preset serial and fades its text in and
 * out; the centre flash uses the same fade helpers. The pointer feed works apart from these, as an
 * event filter that turns mouse events on the view into engine calls. The settings object must
 * exist before these widgets are created, since it is used without a null check.
 */
#include "visualizers/pm_overlay.h"

#include "player/outlined_viz_text.h"

#include "engine/quaven_audio.h"
#include "l10n/app_localizations.h"
#include "persistence/user_settings.h"
#include "player/outlined_viz_text.h"
#include "player/player_chrome.h"
#include "visualizers/preset_manager.h"
#include "visualizers/viz_control_bar.h"
#include "visualizers/viz_icons.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

namespace {

UserSettings& settings() { return *UserSettings::instance(); }

constexpr int kPillGap = 6;

// One pill: the bar style around a row of buttons.
class Pill : public QWidget {
public:
  explicit Pill(QWidget* parent) : QWidget(parent), row_(new QHBoxLayout(this)) {
    row_->setContentsMargins(4, 2, 4, 2);
    row_->setSpacing(0);
  }
  VizBarButton* add(uint icon, const QString& tip, std::function<void()> onTap) {
    auto* b = new VizBarButton(icon, QString(), tip, false, this);
    QObject::connect(b, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] { onTap(); });
    row_->addWidget(b);
    return b;
  }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 107));
    p.drawRoundedRect(QRectF(rect()), 12, 12);
  }

private:
  QHBoxLayout* row_;
};

// The value callback is connected after the start and end values are set, so this setup does not
// call it. The animation belongs to parent, which is also the connection's context.
QVariantAnimation* makeFade(QObject* parent, std::function<void(double)> onValue) {
  auto* a = new QVariantAnimation(parent);
  a->setStartValue(0.0);
  a->setEndValue(1.0);
  QObject::connect(a, &QVariantAnimation::valueChanged, parent,
                   [onValue = std::move(onValue)](const QVariant& v) { onValue(v.toDouble()); });
  return a;
}

// Runs a fade towards `to` over ms, from wherever it stands.
void runFade(QVariantAnimation* a, double from, double to, int ms) {
  a->stop();
  a->setStartValue(from);
  a->setEndValue(to);
  a->setDuration(ms);
  a->setEasingCurve(to > from ? QEasingCurve::OutCubic : QEasingCurve::InCubic);
  a->start();
}

}  // namespace

QString withKeyHint(const QString& label, const QString& key) {
  return label + QStringLiteral("  (") + key + QLatin1Char(')');
}

double paintOutlinedLines(QPainter& p, const QRectF& box, const QString& text, double size,
                          int weight, double opacity, int maxLines) {
  return OutlinedVizText{text, size, weight, opacity, maxLines, Qt::AlignHCenter}.paint(p, box);
}

// ---------------------------------------------------------------- the pills

PmControlColumn::PmControlColumn(QWidget* parent) : QWidget(parent) {
  rebuild();
  connect(UserSettings::instance(), &UserSettings::changed, this, [this] {
    // A button's own click is still running: rebuild after it returns.
    QTimer::singleShot(0, this, [this] { rebuild(); });
  });
}

QList<VizBarButton*> PmControlColumn::buttons() const { return findChildren<VizBarButton*>(); }

void PmControlColumn::rebuild() {
  // Pills are deleted later, since one of their buttons may still be on the call stack; until then
  // buttons() finds them too. The layout is also a child but not a widget, so the cast skips it.
  for (QObject* c : children())
    if (auto* w = qobject_cast<QWidget*>(c)) w->deleteLater();
  // The old layout has to go at once, because a widget that already has a layout does not accept a
  // second one.
  delete layout();
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(kPillGap);
  col->setSizeConstraint(QLayout::SetFixedSize);
  const auto& t = l10n();

  auto* source = new Pill(this);
  source->add(0xE4FC, t.pmSourceTooltip(), [this] { emit sourceClicked(); });
  source->add(0xE4D2, t.pmAddToPlaylistTooltip(), [this] { emit addToPlaylistClicked(); });
  col->addWidget(source, 0, Qt::AlignLeft);

  auto* pick = new Pill(this);
  pick->add(0xE567, withKeyHint(t.pmPickTooltip(), QStringLiteral("L")),
            [this] { emit pickClicked(); });
  col->addWidget(pick, 0, Qt::AlignLeft);

  const bool locked = settings().pmLockPreset();
  const bool random = settings().pmRandomNext();
  auto* modes = new Pill(this);
  // The icon follows the present state while the tooltip names what a click will do. The handler
  // reads the setting again at click time and writes the opposite.
  modes->add(locked ? 0xE3AE : 0xE3B0,
             withKeyHint(locked ? t.pmUnlockAction() : t.pmLockAction(), QStringLiteral("H")),
             [] { settings().setPmLockPreset(!settings().pmLockPreset()); });
  modes->add(random ? 0xE5A1 : 0xE09B,
             withKeyHint(random ? t.pmOrderSequential() : t.pmOrderRandom(), QStringLiteral("S")),
             [] { settings().setPmRandomNext(!settings().pmRandomNext()); });
  col->addWidget(modes, 0, Qt::AlignLeft);
  // Fresh buttons start unscaled, so the last requested width is applied again.
  if (fitWidth_ > 0) fitWidth(fitWidth_);
  adjustSize();
}

void PmControlColumn::fitWidth(int width) {
  fitWidth_ = width;
  // The widest pill holds two 34 px buttons in 4 px margins.
  const int natural = 2 * 34 + 8;
  // The natural width is 76: a width of 57 gives 0.75, and 20 would give 0.26 but is held at 0.4.
  // A width of zero or less counts as no limit and gives 1.0.
  const double scale = natural > width && width > 0 ? std::max(0.4, double(width) / natural) : 1.0;
  for (auto* b : buttons()) b->setScale(scale);
  adjustSize();
}

// ---------------------------------------------------------------- the arrows

PmPresetArrow::PmPresetArrow(bool next, QWidget* parent) : QAbstractButton(parent), next_(next) {
  const auto& t = l10n();
  const QString tip = next ? withKeyHint(t.vizNextPreset(), QStringLiteral("N"))
                           : withKeyHint(t.vizPrevPreset(), QStringLiteral("P"));
  setToolTip(tip);
  setAccessibleName(tip);
  setCursor(Qt::PointingHandCursor);
  setFixedSize(56, 56);
}

void PmPresetArrow::enterEvent(QEnterEvent*) {
  hover_ = true;
  update();
}
void PmPresetArrow::leaveEvent(QEvent*) {
  hover_ = false;
  update();
}

void PmPresetArrow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The 4 px margin in the 56 px button leaves room for the shadow copies, the lowest of which
  // sits 2 px below the glyph.
  const QRectF box(4, 4, 48, 48);
  const uint icon = next_ ? 0xE5CC : 0xE5CB;
  // One soft shadow, then the glyph at 65 % (brighter under the pointer).
  for (const auto& [dx, dy] : {std::pair{0.0, 1.0}, {1.0, 0.0}, {-1.0, 0.0}, {0.0, -1.0}})
    paintVizIcon(p, box.translated(dx, dy + 1), icon, QColor(0, 0, 0, 60));
  paintVizIcon(p, box, icon, QColor(255, 255, 255, hover_ || isDown() ? 235 : 166));
}

// ---------------------------------------------------------------- the banner

PmPresetBanner::PmPresetBanner(QuavenAudio& audio, QWidget* parent)
    : QWidget(parent),
      audio_(audio),
      flash_(makeFade(this, [this](double v) {
        flashValue_ = v;
        update();
      })),
      poll_(new QTimer(this)),
      hide_(new QTimer(this)),
      firstFlash_(new QTimer(this)) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  hide_->setSingleShot(true);
  connect(hide_, &QTimer::timeout, this, [this] { runFade(flash_, flashValue_, 0.0, 500); });
  // Takes in the current preset without a flash, so the first poll does not count it as a change.
  // The delayed first flash below shows it after 800 ms, while a real change in the meantime
  // flashes from the 300 ms poll.
  refresh(false);
  firstFlash_->setSingleShot(true);
  connect(firstFlash_, &QTimer::timeout, this, [this] { flash(); });
  firstFlash_->start(800);
  connect(poll_, &QTimer::timeout, this, [this] { refresh(true); });
  poll_->start(300);
}

// The timers and the fade are child objects, deleted by the base class after this class's own
// members are gone. Stopping them here keeps their callbacks from touching those members.
PmPresetBanner::~PmPresetBanner() {
  poll_->stop();
  hide_->stop();
  firstFlash_->stop();
  flash_->stop();
}

void PmPresetBanner::setReveal(double reveal) {
  reveal_ = reveal;
  update();
}

// The stronger of the two wins: with the overlay at 0.3 and a flash at 1.0 the banner is fully
// shown, and when the flash ends it falls back to 0.3 rather than vanishing.
double PmPresetBanner::opacity() const { return std::max(reveal_, flashValue_); }

void PmPresetBanner::refresh(bool withFlash) {
  const int serial = audio_.projectmPresetSerial();
  // serial_ is empty before the first call, so that call goes through whatever the engine answers.
  // Later calls stop here until the serial differs, which keeps the frequent poll from looking up
  // the origin again.
  if (serial_ && *serial_ == serial) return;
  serial_ = serial;
  const QString path = audio_.projectmPresetPath();
  auto& manager = PresetManager::instance();
  manager.rememberCurrentPreset(path);
  const preset_paths::Origin origin = manager.sourceOfPath(path);
  name_ = audio_.projectmPresetName();
  usesMouse_ = audio_.projectmPresetUsesMouse();
  sourceKind_ = origin.kind;
  sourceLabel_ = origin.label;
  sourceFolder_ = origin.folder;
  updateGeometry();
  update();
  if (withFlash) flash();
}

void PmPresetBanner::flash() {
  if (name_.isEmpty()) return;
  runFade(flash_, flashValue_, 1.0, 200);
  // The 3 s count from the start of the 200 ms fade-in, so the text stands at full strength for
  // about 2.8 s and then fades for 500 ms. A further flash restarts the timer and so extends the
  // display.
  hide_->start(3000);
}

QString PmPresetBanner::sourceLine() const {
  const auto& t = l10n();
  QString line;
  if (sourceKind_ == QLatin1String("pack"))
    line = sourceLabel_.value_or(QString());
  else if (sourceKind_ == QLatin1String("bundled"))
    line = t.pmSourceBundled();
  else if (sourceKind_ == QLatin1String("user"))
    line = t.pmSourceImports();
  else if (sourceKind_ == QLatin1String("single"))
    line = sourceLabel_ ? t.pmAvailableIn(*sourceLabel_) : t.pmSingleDownloads();
  // The folder is added just when there is also a label: label "A" and folder "B" in a pack give
  // "A · B". An unknown kind leaves the line empty, and the banner then shows the name alone.
  if (!line.isEmpty() && sourceFolder_ && sourceLabel_) line += QStringLiteral(" \u00b7 ") + *sourceFolder_;
  return line;
}

// Room for two lines of each text whatever the width, so the height does not jump between presets:
// 33.75 + 27.5 = 61.25, rounded up to 62, plus 4 gives 66.
int PmPresetBanner::heightFor(int) const { return int(std::ceil(13.5 * 1.25 * 2 + 11 * 1.25 * 2)) + 4; }

void PmPresetBanner::paintEvent(QPaintEvent*) {
  const double a = opacity();
  if (a < 0.01 || name_.isEmpty()) return;
  QPainter p(this);
  p.setOpacity(a);
  QRectF box(0, 0, width(), height());
  QRectF nameBox = box;
  if (usesMouse_) {
    // The mouse mark and a 4 px gap lead the name; the two are centred together.
    QFont f = p.font();
    f.setPixelSize(14);
    f.setWeight(QFont::DemiBold);
    const double w = std::min(box.width() - 17, QFontMetricsF(f).horizontalAdvance(name_));
    // The 17 px are the 13 px mark and its gap. In a box 217 wide with a name of 100, x is 50 and
    // the mark ends at 63; the name, centred in the box narrowed by 17, begins at about 67.
    const double x = (box.width() - w - 17) / 2;
    paintVizIcon(p, QRectF(x + 0.5, 4.5, 13, 13), 0xE40B, QColor(0, 0, 0, 140));
    paintVizIcon(p, QRectF(x, 4, 13, 13), 0xE40B, Qt::white);
    nameBox.adjust(17, 0, 0, 0);
  }
  // The height used by the name places the source line, which therefore moves up when the name
  // needs one line.
  const double h = paintOutlinedLines(p, nameBox, name_, 13.5, QFont::DemiBold, 1.0, 2);
  const QString second = sourceLine();
  if (!second.isEmpty())
    paintOutlinedLines(p, box.adjusted(0, h, 0, 0), second, 11, QFont::Medium, 0.85, 2);
}

// ---------------------------------------------------------------- the centre flash

PmCentreFlash::PmCentreFlash(QWidget* parent)
    : QWidget(parent),
      anim_(makeFade(this, [this](double v) {
        value_ = v;
        update();
      })),
      back_(new QTimer(this)) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFixedSize(72, 72);
  back_->setSingleShot(true);
  connect(back_, &QTimer::timeout, this, [this] { runFade(anim_, value_, 0.0, 360); });
  // The icon is read from the settings while painting, so a setting changed after flash() still
  // shows its new state.
  connect(UserSettings::instance(), &UserSettings::changed, this, [this] { update(); });
}

void PmCentreFlash::flash(Kind kind) {
  // A pending fade-out from an earlier flash is cancelled first, so it cannot cut the new one
  // short. The new one rises for 110 ms, stands until 850 ms and fades for 360 ms.
  back_->stop();
  kind_ = kind;
  runFade(anim_, value_, 1.0, 110);
  back_->start(850);
}

void PmCentreFlash::paintEvent(QPaintEvent*) {
  if (value_ < 0.01) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setOpacity(value_);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 0, 140));
  p.drawRoundedRect(QRectF(rect()), 16, 16);
  uint icon;
  if (kind_ == Kind::lock)
    icon = settings().pmLockPreset() ? 0xE3AE : 0xE3B0;
  else
    icon = settings().pmRandomNext() ? 0xE5A1 : 0xE09B;
  paintVizIcon(p, QRectF(16, 16, 40, 40), icon, QColor(255, 255, 255, 230));
}

// ---------------------------------------------------------------- the pointer

PmPointerFeed::PmPointerFeed(QuavenAudio& audio, QWidget* view)
    : QObject(view), audio_(audio), view_(view) {
  view->installEventFilter(this);
  // Without tracking, Qt delivers move events just while a button is down, and the engine would
  // miss plain hovering.
  view->setMouseTracking(true);
}

void PmPointerFeed::send(QPointF pos, bool clicked, bool held) {
  // An empty view is left out because its size is the divisor below.
  if (!view_ || view_->width() <= 0 || view_->height() <= 0) return;
  // During a press the view keeps getting moves from outside its bounds; the clamp pins them to
  // the edge, so x = 250 on a view 200 wide sends 1.0.
  const double x = std::clamp(pos.x() / view_->width(), 0.0, 1.0);
  const double y = std::clamp(pos.y() / view_->height(), 0.0, 1.0);
  audio_.projectmSetMouse(x, y, {.clicked = clicked, .held = held});
}

bool PmPointerFeed::eventFilter(QObject* watched, QEvent* event) {
  if (watched != view_) return false;
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      held_ = true;
      send(static_cast<QMouseEvent*>(event)->position(), false, true);
      break;
    }
    case QEvent::MouseMove:
      send(static_cast<QMouseEvent*>(event)->position(), false, held_);
      break;
    case QEvent::MouseButtonRelease: {
      held_ = false;
      const QPointF at = static_cast<QMouseEvent*>(event)->position();
      send(at, true, false);
      // One frame later the click is over.
      QPointer<PmPointerFeed> self(this);
      // The release above reports a click, and this second call clears it at the same position.
      // Without it the engine would be left with the clicked flag from the last call.
      QTimer::singleShot(16, this, [self, at] {
        if (self) self->send(at, false, false);
      });
      break;
    }
    case QEvent::Leave:
      held_ = false;
      // This goes round send(), whose clamp would turn -1 into 0 and report the corner instead of
      // an absent pointer.
      audio_.projectmSetMouse(-1, -1);
      break;
    default:
      break;
  }
  // The filter just observes: answering false lets the view and its parents handle the same
  // events.
  return false;
}
