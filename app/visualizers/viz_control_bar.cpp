/*
 * Builds the row of small buttons that belongs to one visualizer effect. Clicks write to
 * UserSettings or open a menu that does, and UserSettings::changed leads to a rebuild of the whole
 * row from the stored values. Because rebuild() replaces the widgets, it also carries over the
 * keyboard focus, the place in the Tab order and the fitted width.
 */
#include "visualizers/viz_control_bar.h"

#include "l10n/app_localizations.h"
#include "persistence/user_settings.h"
#include "ui/app_menu.h"
#include "ui/focus_order.h"
#include "visualizers/pattern_palette.h"
#include "visualizers/viz_icons.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QTimer>

namespace {
constexpr QRgb kOnColour = 0xFF5AD1FF;
UserSettings& vizSettings() { return *UserSettings::instance(); }
}  // namespace

VizBarButton::VizBarButton(uint icon, QString letter, QString label, bool on, QWidget* parent)
    : QAbstractButton(parent), icon_(icon), letter_(std::move(letter)), on_(on) {
  setToolTip(label);
  // rebuild() finds the focused button again by this name, so labels within one row should differ.
  setAccessibleName(label);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
  setFixedSize(34, 34);
}

void VizBarButton::setScale(double scale) {
  scale_ = scale;
  // The side is 34 at scale 1, and 0.4, the least that fitWidth() asks for, gives 14.
  const int side = std::max(12, int(std::lround(34 * scale)));
  setFixedSize(side, side);
  update();
}

void VizBarButton::enterEvent(QEnterEvent*) {
  hover_ = true;
  update();
}
void VizBarButton::leaveEvent(QEvent*) {
  hover_ = false;
  update();
}

void VizBarButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (hover_ || isDown() || hasFocus()) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, isDown() ? 60 : 30));
    p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
  }
  const QColor colour = on_ ? QColor::fromRgba(kOnColour) : QColor(255, 255, 255, 217);
  // From here on the drawing uses a 34 by 34 grid, so the box, letter and icon shrink with the
  // button. The highlight above is drawn before this because it uses the widget's real pixels.
  p.scale(width() / 34.0, height() / 34.0);
  const QRectF box(7, 7, 20, 20);
  // A letter takes precedence over the icon; the lettered buttons pass 0 as their icon.
  if (!letter_.isEmpty()) {
    QFont f = font();
    f.setPixelSize(15);
    f.setWeight(QFont::Bold);
    p.setFont(f);
    p.setPen(colour);
    p.drawText(box, Qt::AlignCenter, letter_);
  } else {
    paintVizIcon(p, box, icon_, colour);
  }
}

VizControlBar::VizControlBar(VizEffect effect, QWidget* parent)
    : QWidget(parent), effect_(effect), row_(new QHBoxLayout(this)) {
  row_->setContentsMargins(4, 2, 4, 2);
  row_->setSpacing(0);
  rebuild();
  // The rebuild waits for the event loop, and the bar as the timer's context drops it if the bar
  // is destroyed first.
  connect(UserSettings::instance(), &UserSettings::changed, this, [this] {
    // A button's own click is still running: rebuild after it returns.
    QTimer::singleShot(0, this, [this] { rebuild(); });
  });
}

const QList<double>& VizControlBar::sizeFactors() {
  static const QList<double> f = {0.15, 0.25, 0.5, 0.75, 1.0, 1.25, 1.5, 2.0};
  return f;
}

QString VizControlBar::sizeLabel(double factor) {
  return QStringLiteral("×") + QString::number(factor);  // 1.0 prints as "1"
}

QList<VizBarButton*> VizControlBar::buttons() const {
  // The row's own: buttons of an earlier build may still wait for their deletion.
  QList<VizBarButton*> out;
  for (int i = 0; i < row_->count(); ++i)
    if (auto* b = qobject_cast<VizBarButton*>(row_->itemAt(i)->widget())) out << b;
  return out;
}

bool VizControlBar::isEmptyBar() const { return buttons().isEmpty(); }

// Counts a button as 34 whatever its present size, so repeated fitting starts from the full width
// and does not shrink a row further each time.
int VizControlBar::naturalWidth() const {
  int w = row_->contentsMargins().left() + row_->contentsMargins().right();
  for (int i = 0; i < row_->count(); ++i) {
    QLayoutItem* item = row_->itemAt(i);
    w += item->widget() ? 34 : item->sizeHint().width();
  }
  return w;
}

void VizControlBar::fitWidth(int width) {
  // Kept so that rebuild() can fit the new buttons, which start at full size.
  fitWidth_ = width;
  const int natural = naturalWidth();
  // Buttons only ever shrink: a natural width of 280 in 140 gives 0.5 and sides of 17, while 400
  // gives 1. Below 0.4 the scale stops falling. Margins and gaps keep their size.
  const double scale =
      natural > width && natural > 0 ? std::max(0.4, double(width) / natural) : 1.0;
  for (auto* b : buttons()) b->setScale(scale);
  adjustSize();
}

void VizControlBar::paintEvent(QPaintEvent*) {
  // An effect without buttons shows no backdrop.
  if (isEmptyBar()) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 0, 107));
  p.drawRoundedRect(QRectF(rect()), 12, 12);
}

VizBarButton* VizControlBar::add(uint icon, const QString& letter, const QString& label, bool on,
                                 std::function<void()> onTap) {
  auto* b = new VizBarButton(icon, letter, label, on, this);
  // The menu buttons pass no onTap and connect their own handler, because it needs the button to
  // place the menu.
  if (onTap) connect(b, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] { onTap(); });
  row_->addWidget(b, 0, Qt::AlignVCenter);
  // A rebuild runs while the bar shows: a new child must be shown itself, or the bar shrinks
  // round nothing.
  b->show();
  return b;
}

// The gap is a layout item without a widget, so buttons() skips it and naturalWidth() takes its
// size hint.
void VizControlBar::gap() { row_->addSpacing(4); }

// Replaces the row in a fixed order: empty the layout while noting focus and Tab position, build
// the new buttons, fit them, move the focus, then hide and delete the old ones.
void VizControlBar::rebuild() {
  QString focusedLabel;
  int focusedAt = -1;
  QList<QWidget*> old;
  // New buttons join the window's Tab order at its end: they take the old ones' place.
  QWidget* tabBefore = nullptr;
  while (QLayoutItem* item = row_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      if (w->hasFocus()) {
        focusedLabel = w->accessibleName();
        // An index among widgets alone, without the gaps, so it can be compared with positions in
        // buttons().
        focusedAt = int(old.size());
      }
      if (old.isEmpty()) tabBefore = w->previousInFocusChain();
      old << w;
    }
    // takeAt() hands over the layout item but not the widget, which stays a child of the bar until
    // it is deleted below.
    delete item;
  }
  switch (effect_) {
    case VizEffect::spectrum:
      buildSpectrum();
      break;
    // With the voice names off there is nothing to choose, and the bar stays empty.
    case VizEffect::voices:
      if (vizSettings().vizVoiceNames())
        buildLetters(QStringLiteral("viz.voice_name_source"), vizSettings().vizVoiceNameSource());
      break;
    case VizEffect::notes:
      buildLetters(QStringLiteral("viz.note_color_mode"), vizSettings().noteColorMode());
      break;
    case VizEffect::piano:
      buildPiano();
      break;
    case VizEffect::patterns:
      buildPattern();
      break;
    default:
      break;
  }
  if (fitWidth_ > 0)
    fitWidth(fitWidth_);
  else
    adjustSize();
  update();
  // The keys stay on the button they pressed, or the one now in its place; they move before
  // the old one hides, which would hand them down the chain and out of the bar.
  const QList<VizBarButton*> now = buttons();
  if (tabBefore) focusorder::placeAfter(tabBefore, {now.cbegin(), now.cend()});
  if (focusedAt >= 0 && !now.isEmpty()) {
    // The old position, cut to the new row, is the fallback: position 7 in a row of 5 becomes 4. A
    // button with the same name wins, which matters when the row changes length, as when the
    // pinned-row button goes and those after it move up by one.
    VizBarButton* target = now[std::min<qsizetype>(focusedAt, now.size() - 1)];
    for (VizBarButton* b : now)
      if (b->accessibleName() == focusedLabel) target = b;
    target->setFocus(Qt::OtherFocusReason);
  }
  // A button's own click (or its menu) may still be running: it goes later, out of sight.
  for (QWidget* w : old) {
    w->hide();
    w->deleteLater();
  }
}

void VizControlBar::buildSpectrum() {
  const auto& t = l10n();
  const struct {
    int value;
    uint icon;
    QString label;
  } modes[] = {{0, 0xE236, t.settingsSpectrumModeStandard()},
               {1, 0xE2E0, t.settingsSpectrumModeColored()},
               {2, 0xE0EB, t.settingsSpectrumModeBeam()},
               {3, 0xE59F, t.settingsSpectrumModeLine()},
               {4, 0xE0EA, t.settingsSpectrumModeRing()}};
  const qint64 current = vizSettings().spectrumPalette();
  // The handler copies the value, because the table is gone by the time of a click.
  for (const auto& m : modes)
    add(m.icon, {}, m.label, current == m.value,
        [v = m.value] { vizSettings().setSpectrumPalette(v); });
}

// Serves both the voice and the note effect, which is why the setting is passed by its key. Value
// 0 lights V and 1 lights I; another value lights neither.
void VizControlBar::buildLetters(const QString& key, qint64 value) {
  const auto& t = l10n();
  for (int v : {0, 1})
    add(0, v == 0 ? QStringLiteral("V") : QStringLiteral("I"),
        v == 0 ? t.settingsPianoColorVoice() : t.settingsPianoColorInstrument(), value == v,
        [key, v] { vizSettings().setValue(key, qint64(v)); });
}

void VizControlBar::buildPiano() {
  const auto& t = l10n();
  auto& s = vizSettings();
  add(0xF48F, {}, t.settingsPianoModeRoll(), s.pianoMode() == 0,
      [] { vizSettings().setPianoMode(0); });
  add(0xE5D5, {}, t.settingsPianoModeFalling(), s.pianoMode() == 1,
      [] { vizSettings().setPianoMode(1); });
  gap();
  add(0, QStringLiteral("V"), t.settingsPianoColorVoice(), s.pianoColorMode() == 0,
      [] { vizSettings().setPianoColorMode(0); });
  add(0, QStringLiteral("I"), t.settingsPianoColorInstrument(), s.pianoColorMode() == 1,
      [] { vizSettings().setPianoColorMode(1); });
  gap();
  // This toggle and the two after it read the setting again when clicked, so they flip the value
  // of that moment and not the one the button was built with.
  add(0xE290, {}, t.settingsPianoGlow(), s.pianoGlow(),
      [] { vizSettings().setPianoGlow(!vizSettings().pianoGlow()); });
  add(0xF162, {}, t.settingsPianoLighting(), s.pianoLighting(),
      [] { vizSettings().setPianoLighting(!vizSettings().pianoLighting()); });
  add(0xE364, {}, t.settingsPianoVoiceNames(), s.pianoVoiceNames(),
      [] { vizSettings().setPianoVoiceNames(!vizSettings().pianoVoiceNames()); });
}

void VizControlBar::buildPattern() {
  const auto& t = l10n();
  auto& s = vizSettings();
  const auto& palette = PatternPalette::at(s.patternPalette());
  // The palette decides which buttons make sense: one that forces smoothing off loses the two
  // scroll buttons here, and one that pins the bar loses the scroll mode and the volume bars
  // further down.
  if (!palette.forcesNoSmooth) {
    add(0xE086, {}, t.patternSmoothScroll(), s.patternSmoothScroll(),
        [] { vizSettings().setPatternSmoothScroll(!vizSettings().patternSmoothScroll()); });
    // The pinned row is offered only while smooth scrolling is on.
    if (s.patternSmoothScroll())
      add(0xF2D7, {}, t.patternPinnedRow(), s.patternPinnedRow(),
          [] { vizSettings().setPatternPinnedRow(!vizSettings().patternPinnedRow()); });
  }
  // The icon changes with the state, in addition to the lit colour.
  add(s.patternOpaqueBg() ? 0xE30D : 0xF120, {}, t.patternOpaqueBg(), s.patternOpaqueBg(),
      [] { vizSettings().setPatternOpaqueBg(!vizSettings().patternOpaqueBg()); });
  if (!palette.pinsBar) {
    const bool moving = s.patternScrollMode() == 1;
    add(moving ? 0xE627 : 0xE69C, {}, t.patternScrollMode(), moving,
        [] { vizSettings().setPatternScrollMode(vizSettings().patternScrollMode() == 1 ? 0 : 1); });
    add(0xE236, {}, t.patternVolumeBars(), s.patternShowVolume(),
        [] { vizSettings().setPatternShowVolume(!vizSettings().patternShowVolume()); });
  }
  // Menus: size, columns, colour scheme.
  auto* size = add(0xE2BE, {}, t.patternSize(), s.patternSize() != 1.0, {});
  connect(size, &QAbstractButton::clicked, this, [size] {
    // The menu lives on the stack: exec() returns once it closes, and the choice is handled by
    // then.
    AppMenu menu(size);
    for (double f : sizeFactors()) {
      QAction* a = menu.addAction(sizeLabel(f));
      a->setCheckable(true);
      // Sizes are floating-point numbers, so the check mark goes by a small tolerance instead of
      // equality.
      a->setChecked(std::abs(vizSettings().patternSize() - f) < 1e-9);
      connect(a, &QAction::triggered, [f] { vizSettings().setPatternSize(f); });
    }
    menu.exec(size->mapToGlobal(QPoint(0, size->height())));
  });
  // Lit when the choice is other than the full set of columns, which is value 0.
  auto* columns = add(0xE6AF, {}, t.patternColumns(), s.patternColumns() > 0, {});
  connect(columns, &QAbstractButton::clicked, this, [columns] {
    const auto& tt = l10n();
    AppMenu menu(columns);
    // The position in this array is the value stored, so the order of the labels must not change
    // alone.
    const QString labels[] = {tt.patternColumnsAll(), tt.patternColumnsNoteInstr(),
                              tt.patternColumnsNote()};
    for (int v = 0; v < 3; ++v) {
      QAction* a = menu.addAction(labels[v]);
      a->setCheckable(true);
      a->setChecked(vizSettings().patternColumns() == v);
      connect(a, &QAction::triggered, [v] { vizSettings().setPatternColumns(v); });
    }
    menu.exec(columns->mapToGlobal(QPoint(0, columns->height())));
  });
  auto* scheme = add(0xE46B, {}, t.patternColorScheme(), false, {});
  connect(scheme, &QAbstractButton::clicked, this, [scheme] {
    AppMenu menu(scheme);
    const auto& all = PatternPalette::all();
    for (int i = 0; i < all.size(); ++i) {
      // A dot in the scheme's note colour serves as its sample. The half-pixel inset keeps the
      // one-pixel ring within the 12 by 12 picture.
      QPixmap dot(12, 12);
      dot.fill(Qt::transparent);
      QPainter p(&dot);
      p.setRenderHint(QPainter::Antialiasing);
      p.setBrush(QColor::fromRgba(all[i].note));
      p.setPen(QPen(QColor(255, 255, 255, 61), 1));
      p.drawEllipse(QRectF(0.5, 0.5, 11, 11));
      // Painting has to end before the pixmap is made into an icon.
      p.end();
      QAction* a = menu.addAction(QIcon(dot), all[i].name);
      a->setCheckable(true);
      a->setChecked(PatternPalette::clampIndex(vizSettings().patternPalette()) == i);
      // The list position is what gets stored, so reordering the palettes would change the scheme
      // that a saved setting selects.
      connect(a, &QAction::triggered, [i] { vizSettings().setPatternPalette(i); });
    }
    menu.exec(scheme->mapToGlobal(QPoint(0, scheme->height())));
  });
}
