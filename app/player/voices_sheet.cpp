/*
 * Draws the voices as pills grouped by chip and passes clicks, long presses and switches to the
 * mixer. Pills and switches hold no state worth updating: after a gesture the mixer changes the
 * mask and rebuild() makes the whole list again from its answers. Gestures that start inside the
 * list put the rebuild off to the next turn of the event loop, because it discards the very widget
 * that is sending the signal. A timer also rebuilds the list when the engine reports different
 * names.
 */
#include "player/voices_sheet.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

#include "l10n/app_localizations.h"
#include "player/player_icons.h"
#include "player/player_sheet_style.h"
#include "player/player_tint.h"
#include "ui/fit_scroll.h"
#include "ui/flow_layout.h"
#include "ui/toggle_switch.h"
#include "ui/accessible_roles.h"

namespace {

constexpr uint kSoundOff = 0xE6C5;
constexpr uint kSoundOn = 0xE6C4;
constexpr uint kChipIcon = 0xE3DB;
constexpr uint kSoloIcon = 0xE2FF;

struct PillColors {
  QColor fill, text;
};

// The solo colours need the voice to be audible too; a soloed pill that is muted gets the faded
// look. The player's tint wins over the scheme where there is one, except in the solo colours,
// which come from the scheme alone.
PillColors pillColors(bool on, bool solo) {
  const ColorScheme s = playersheet::scheme();
  if (on && solo) return {s.tertiaryContainer, s.onTertiaryContainer};
  if (on)
    return {PlayerTint::container().value_or(s.primaryContainer),
            PlayerTint::onContainer().value_or(s.onPrimaryContainer)};
  QColor fill = PlayerTint::container().value_or(s.surfaceContainerHighest);
  fill.setAlpha(60);
  QColor text = PlayerTint::onContainer().value_or(s.onSurfaceVariant);
  text.setAlpha(140);
  return {fill, text};
}

QFont pillFont(const QFont& base) { return playersheet::scaled(base, 0.88, QFont::DemiBold); }

// The text button's ink holds 4.5:1 on the sheet.
QColor sheetColour() { return PlayerTint::sheet().value_or(Theme::current().surfaceContainerLow); }
QColor buttonInk(const QColor& primary) { return readableOn(primary, sheetColour()); }

}  // namespace

// The on and solo states are fixed at construction; the sheet shows a change by making a new pill.
VoicePill::VoicePill(const QString& label, bool on, bool solo, QWidget* parent)
    : QAbstractButton(parent), on_(on), solo_(solo) {
  setText(label);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  a11y::setRole(this, QAccessible::Button);
  setAccessibleName(label);
  longPress_.setSingleShot(true);
  longPress_.setInterval(kLongPressMs);
  connect(&longPress_, &QTimer::timeout, this, [this] {
    // Set before the signal, while the button is still held, so that the release can tell this
    // press from a click.
    longPressFired_ = true;
    emit soloRequested();
  });
}

QSize VoicePill::sizeHint() const {
  const QFontMetrics fm(pillFont(font()));
  // The solo mark takes 13 px and a gap of 4, the same figures paintEvent uses. A 40 px label
  // gives a width of 60, or 77 with the mark; changing one place alone would clip the text.
  const int icon = solo_ ? 13 + 4 : 0;
  return {10 + icon + fm.horizontalAdvance(text()) + 10, 6 + fm.height() + 6};
}

void VoicePill::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const PillColors c = pillColors(on_, solo_);
  // Inset by half the 1.5 px solo outline, which is drawn centred on the path and would otherwise
  // be cut off at the widget's edge.
  const QRectF r = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
  p.setPen(solo_ ? QPen(playersheet::scheme().tertiary, 1.5) : Qt::NoPen);
  p.setBrush(c.fill);
  p.drawRoundedRect(r, 16, 16);
  if (hasFocus()) {
    p.setPen(QPen(playersheet::scheme().primary, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(r.adjusted(1, 1, -1, -1), 15, 15);
  }
  QFont f = pillFont(font());
  f.setStrikeOut(!on_);
  p.setFont(f);
  const QFontMetrics fm(f);
  qreal x = 10;
  if (solo_) {
    PlayerIcons::paint(p, QRectF(x, (height() - 13) / 2.0, 13, 13), kSoloIcon,
                       playersheet::scheme().onTertiaryContainer);
    x += 13 + 4;
  }
  p.setPen(c.text);
  p.drawText(QRectF(x, 0, width() - x - 10, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

void VoicePill::mousePressEvent(QMouseEvent* e) {
  // Cleared on a new press, or an earlier long press would swallow the next click.
  longPressFired_ = false;
  // Only the left button starts the timer, so holding the right one does not ask for a solo here
  // as well as in contextMenuEvent.
  if (e->button() == Qt::LeftButton) longPress_.start();
  QAbstractButton::mousePressEvent(e);
}

void VoicePill::mouseReleaseEvent(QMouseEvent* e) {
  longPress_.stop();
  if (longPressFired_) {
    // The press became a solo: it is no click.
    setDown(false);
    e->accept();
    return;
  }
  QAbstractButton::mouseReleaseEvent(e);
}

void VoicePill::contextMenuEvent(QContextMenuEvent* e) {
  e->accept();
  emit soloRequested();
}

void VoicePill::keyPressEvent(QKeyEvent* e) {
  // Tested before the plain keys, since Shift+Enter would otherwise match the click below.
  if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space) &&
      e->modifiers().testFlag(Qt::ShiftModifier)) {
    emit soloRequested();
    return;
  }
  // Enter clicks at once. Plain Space goes on to the base class, which presses on key down and
  // clicks on release.
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
    click();
    return;
  }
  QAbstractButton::keyPressEvent(e);
}

// ---------------------------------------------------------------- sheet

VoicesSheet::VoicesSheet(QuavenAudio& audio, QWidget* parent)
    : QWidget(parent),
      mixer_(audio, l10n().voicesStereoOutput(), l10n().voicesLeft(), l10n().voicesRight()) {
  const AppLocalizations& t = l10n();
  const ColorScheme s = playersheet::scheme();
  playersheet::applyPalette(this);
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);

  auto* header = new QWidget(this);
  auto* hl = new QHBoxLayout(header);
  hl->setContentsMargins(4, 0, 0, 2);
  hl->setSpacing(10);
  hl->addWidget(playersheet::label(t.playerVoices(), header, 1.15, QFont::DemiBold));
  auto* hint =
      playersheet::label(t.voicesLongPressSolo(), header, 0.85, QFont::Normal, s.onSurfaceVariant);
  // The hint's own width is ignored, so a long translation gets only the space left over and
  // cannot widen the header.
  hint->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  hl->addWidget(hint, 1);
  allButton_ = new QToolButton(header);
  allButton_->setAutoRaise(true);
  allButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  allButton_->setIconSize(QSize(18, 18));
  allButton_->setCursor(Qt::PointingHandCursor);
  // A text button. Hover, press and focus veil the sheet away from the ink (the style's own
  // raised panel is nearly white), so the ink keeps its contrast.
  allInk_ = buttonInk(s.primary);
  // Ink lighter than the sheet gets a black veil and darker ink a white one, so hovering widens
  // the contrast instead of narrowing it.
  const QColor veil = toneOf(allInk_) > toneOf(sheetColour()) ? Qt::black : Qt::white;
  allButton_->setStyleSheet(
      QStringLiteral("QToolButton { color: %1; background: transparent; border: none;"
                     " border-radius: 16px; padding: 4px 8px; }"
                     "QToolButton:hover, QToolButton:focus { background: %2; }"
                     "QToolButton:pressed { background: %3; }")
          .arg(cssColor(allInk_), cssColor(withOpacity(veil, 0.10)),
               cssColor(withOpacity(veil, 0.16))));
  // Rebuilding right inside the signal works here because the button sits in the header, which
  // rebuild() only relabels.
  connect(allButton_, &QToolButton::clicked, this, [this] {
    mixer_.toggleAll();
    rebuild();
  });
  hl->addWidget(allButton_);
  col->addWidget(header);
  col->addWidget(playersheet::divider(this));

  list_ = new QWidget;
  listLayout_ = new QVBoxLayout(list_);
  listLayout_->setContentsMargins(0, 0, 0, 12);
  listLayout_->setSpacing(0);
  auto* scroll = sheetScroll(list_, this);
  scroll_ = scroll;
  col->addWidget(scroll, 1);

  rebuild();
  // The fallback's names never change, so it needs no timer.
  if (!mixer_.stereoFallback()) {
    refresh_.setInterval(kRefreshMs);
    connect(&refresh_, &QTimer::timeout, this, [this] {
      // A tick without a changed name leaves the widgets alone, so a press or the focus is not
      // disturbed every 700 ms.
      if (mixer_.refreshNames()) rebuild();
    });
    refresh_.start();
  }
}

void VoicesSheet::show(QWidget* context, QuavenAudio& audio) {
  ModalSheet::open(context, new VoicesSheet(audio), playersheet::size(0.7));
}

void VoicesSheet::rebuild() {
  // The list is built anew after each gesture: the key focus goes on to the same control.
  const QWidget* focused = QApplication::focusWidget();
  // Remembered by object name, because the widget itself is about to be discarded. Focus outside
  // the list, such as on the header button, is left where it is.
  const QString focusName =
      focused && list_->isAncestorOf(focused) ? focused->objectName() : QString();
  const AppLocalizations& t = l10n();
  const bool allOn = mixer_.allOn();
  allButton_->setText(allOn ? t.voicesMuteAll() : t.voicesUnmuteAll());
  allButton_->setIcon(PlayerIcons::icon(allOn ? kSoundOff : kSoundOn, allInk_, 18));

  // takeAt hands over the layout item but not its widget, so both are released separately; the
  // closing stretch is an item with no widget. deleteLater keeps the old sections alive until the
  // event loop runs again.
  while (QLayoutItem* item = listLayout_->takeAt(0)) {
    if (QWidget* w = item->widget()) w->deleteLater();
    delete item;
  }
  const QList<VoiceChip> chips = mixer_.chips();
  QWidget* refocus = nullptr;
  for (int i = 0; i < chips.size(); ++i) {
    QWidget* section = chipSection(chips[i], i, list_);
    listLayout_->addWidget(section);
    // Searched in the new section and not in list_, which still holds the old widgets under the
    // same names until their deferred deletion.
    if (!focusName.isEmpty() && !refocus) refocus = section->findChild<QWidget*>(focusName);
  }
  listLayout_->addStretch(1);
  if (refocus) refocus->setFocus(Qt::OtherFocusReason);
  // Voices without chips: the header alone.
  scroll_->setVisible(!chips.isEmpty());
  // There may be no enclosing sheet: the constructor calls this before show() has opened one.
  if (ModalSheet* sheet = ModalSheet::of(this)) sheet->fitToContent();
}

QWidget* VoicesSheet::chipSection(const VoiceChip& chip, int index, QWidget* parent) {
  const ColorScheme s = playersheet::scheme();
  auto* box = new QWidget(parent);
  auto* col = new QVBoxLayout(box);
  col->setContentsMargins(4, 8, 4, 0);
  col->setSpacing(4);

  auto* row = new QHBoxLayout;
  row->setSpacing(6);
  auto* icon = new QLabel(box);
  icon->setPixmap(PlayerIcons::icon(kChipIcon, s.primary, 16).pixmap(16, 16));
  row->addWidget(icon);
  row->addWidget(playersheet::label(chip.name.isEmpty() ? QStringLiteral("\u2014") : chip.name, box,
                                    1.0, QFont::Medium),
                 1);
  auto* toggle = new ToggleSwitch(box);
  // This name and the pills' names below must come out the same after a rebuild, as rebuild()
  // finds the control to focus by them.
  toggle->setObjectName(QStringLiteral("voices-chip-%1").arg(index));
  // Set before the signal is connected, so showing the state does not write it back to the engine.
  toggle->setChecked(mixer_.chipOn(chip));
  toggle->setAccessibleName(chip.name);
  // The chip is captured by value, since the caller's list is gone by the time the switch is used.
  connect(toggle, &ToggleSwitch::toggled, this, [this, chip](bool on) {
    mixer_.setChip(chip, on);
    QTimer::singleShot(0, this, &VoicesSheet::rebuild);  // not under the switch's own signal
  });
  row->addWidget(toggle);
  col->addLayout(row);

  auto* pills = new QWidget(box);
  auto* flow = new FlowLayout(pills, 6, 6);
  flow->setContentsMargins(0, 0, 0, 0);
  for (int v : mixer_.voicesOf(chip)) {
    // With no solo running the optional is empty and equals no voice number.
    auto* pill = new VoicePill(mixer_.label(v), mixer_.voiceOn(v), mixer_.soloVoice() == v, pills);
    pill->setObjectName(QStringLiteral("voices-pill-%1").arg(v));
    connect(pill, &VoicePill::clicked, this, [this, v] {
      mixer_.toggleVoice(v);
      QTimer::singleShot(0, this, &VoicesSheet::rebuild);
    });
    connect(pill, &VoicePill::soloRequested, this, [this, v] {
      // The mixer decides whether this starts, moves or ends the solo.
      mixer_.toggleSolo(v);
      QTimer::singleShot(0, this, &VoicesSheet::rebuild);
    });
    flow->addWidget(pill);
  }
  col->addWidget(pills);
  return box;
}
