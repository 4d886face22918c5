/*
 * Builds the rows of a settings page from their descriptions and keeps them in step with the
 * settings. The functions in rows fill a RowSpec, and rowwidgets::make() turns it into a widget.
 * From then on data goes two ways: refresh() reads the stored value through the spec's binding and
 * shows it, and a user's action writes through the same binding to UserSettings::instance().
 * Showing a value must not count as an action, so the controls are guarded or have their signals
 * blocked while refresh() sets them. A ResetDot beside a control clears that row's key.
 */
#include "settings/setting_rows.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QStandardItemModel>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "l10n/app_localizations.h"
#include "persistence/user_settings.h"
#include "platform/app_log.h"
#include "settings/color_picker.h"
#include "settings/row_keys.h"
#include "settings/segmented_control.h"
#include "settings/settings_icons.h"
#include "ui/accessible_roles.h"
#include "ui/focus_order.h"
#include "ui/row_walk.h"
#include "ui/theme.h"
#include "ui/toggle_switch.h"

// The language is asked on each call, so one spec gives the text of whichever language is current
// then. A key outranks a fixed text, and a label with neither is an empty string.
QString RowText::text() const {
  if (key) return (l10n().*key)();
  return fixed ? QString::fromUtf8(fixed) : QString();
}

namespace rows {

// The spec keeps the pointer and not a copy, so the name must live until make() has read it; a
// string literal does.
RowSpec sectionReset(const char* section) {
  RowSpec r;
  r.kind = RowKind::SectionReset;
  r.section = section;
  return r;
}
RowSpec subHeader(RowText text) {
  RowSpec r;
  r.kind = RowKind::SubHeader;
  r.label = text;
  return r;
}
RowSpec help(RowText text) {
  RowSpec r;
  r.kind = RowKind::Help;
  r.label = text;
  return r;
}
RowSpec divider() {
  RowSpec r;
  r.kind = RowKind::Divider;
  return r;
}
RowSpec gap(int px) {
  RowSpec r;
  r.kind = RowKind::Gap;
  r.gap = px;
  return r;
}
RowSpec toggle(const char* rowId, RowText title, RowText subtitle, BoolBinding b) {
  RowSpec r;
  r.kind = RowKind::Switch;
  r.rowId = rowId;
  r.label = title;
  r.subtitle = subtitle;
  r.boolean = b;
  return r;
}
// min, max and divisions describe the slider's track and do not limit the stored value. A range of
// 0 to 10 with 20 divisions moves in steps of 0.5.
RowSpec slider(const char* rowId, RowText label, NumberBinding b, double min, double max,
               int divisions, NumberFormat format) {
  RowSpec r;
  r.kind = RowKind::Slider;
  r.rowId = rowId;
  r.label = label;
  r.num = b;
  r.min = min;
  r.max = max;
  r.divisions = divisions;
  r.format = format;
  return r;
}
// The same spec with one flag set: the flag changes the layout in SliderRow's constructor, and
// reading and writing stay the same.
RowSpec sliderTile(const char* rowId, RowText label, NumberBinding b, double min, double max,
                   int divisions, NumberFormat format) {
  RowSpec r = slider(rowId, label, b, min, max, divisions, format);
  r.valueAsSubtitle = true;
  return r;
}
RowSpec choice(const char* rowId, RowText label, ChoiceBinding b, std::vector<ChoiceOption> options,
               ChoiceStyle style) {
  RowSpec r;
  r.kind = RowKind::Choice;
  r.rowId = rowId;
  r.label = label;
  r.choiceValue = b;
  r.options = std::move(options);
  r.choiceStyle = style;
  return r;
}
RowSpec labelledSwitch(const char* rowId, RowText label, BoolBinding b) {
  RowSpec r = toggle(rowId, label, {}, b);
  // The kind must change, or make() would build a SwitchTile from this spec and never call the
  // maker below.
  r.kind = RowKind::Custom;
  // The lambda takes its copy of the spec before make is assigned, so the copy holds the label,
  // row id and binding but an empty make.
  r.make = [r](QWidget* parent) -> QWidget* { return new LabelledSwitchRow(r, parent); };
  return r;
}
RowSpec color(const char* rowId, RowText label, NumberBinding b) {
  RowSpec r;
  r.kind = RowKind::Color;
  r.rowId = rowId;
  r.label = label;
  r.num = b;
  return r;
}
RowSpec tile(uint icon, RowText title, RowText subtitle, std::function<void(QWidget*)> action,
             bool chevron) {
  RowSpec r;
  r.kind = RowKind::Tile;
  r.icon = icon;
  r.label = title;
  r.subtitle = subtitle;
  r.action = std::move(action);
  r.chevron = chevron;
  return r;
}
RowSpec custom(std::function<QWidget*(QWidget* parent)> make) {
  RowSpec r;
  r.kind = RowKind::Custom;
  r.make = std::move(make);
  return r;
}

}  // namespace rows

// ---------------------------------------------------------------- plain rows

namespace rowwidgets {

// A palette role, not a fixed colour, so the text follows when the theme changes the palette.
void setTextRole(QWidget* w, QPalette::ColorRole role) { w->setForegroundRole(role); }

QLabel* titleLabel(const QString& text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setTextFormat(Qt::PlainText);
  QFont f = l->font();
  // Scales the inherited size, so 10 pt becomes 12.5 pt. This needs a font set in points:
  // pointSizeF() is -1 for one set in pixels.
  f.setPointSizeF(f.pointSizeF() * 1.25);
  l->setFont(f);
  return l;
}

// Plain text format keeps a "<" in a text from being read as markup. The wrap flag is off for the
// slider tile's value line, which stays on one line.
QLabel* mutedLabel(const QString& text, QWidget* parent, bool wrap) {
  auto* l = new QLabel(text, parent);
  l->setTextFormat(Qt::PlainText);
  l->setWordWrap(wrap);
  QFont f = l->font();
  f.setPointSizeF(f.pointSizeF() * 0.9);
  l->setFont(f);
  setTextRole(l, QPalette::PlaceholderText);
  return l;
}

QWidget* subHeader(const QString& text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setTextFormat(Qt::PlainText);
  QFont f = l->font();
  f.setPointSizeF(f.pointSizeF() * 0.9);
  f.setWeight(QFont::Bold);
  f.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
  l->setFont(f);
  l->setContentsMargins(16, 12, 16, 4);
  setTextRole(l, QPalette::Link);
  return l;
}

QWidget* helpText(const QString& text, QWidget* parent) {
  QLabel* l = mutedLabel(text, parent);
  l->setContentsMargins(16, 2, 16, 6);
  return l;
}

// The holder gives the row its height and the line is centred in it: at the 24 px that make()
// passes, a 1 px line has the rest as space above and below.
QWidget* divider(QWidget* parent, int height, int indent) {
  auto* holder = new QWidget(parent);
  holder->setFixedHeight(height);
  auto* lay = new QHBoxLayout(holder);
  lay->setContentsMargins(indent, 0, indent, 0);
  auto* line = new QWidget(holder);
  line->setFixedHeight(1);
  line->setAutoFillBackground(true);
  line->setBackgroundRole(QPalette::Mid);  // the theme's outline variant
  lay->addWidget(line, 0, Qt::AlignVCenter);
  return holder;
}

QWidget* sectionReset(const QString& section, QWidget* parent) {
  auto* holder = new QWidget(parent);
  auto* lay = new QHBoxLayout(holder);
  lay->setContentsMargins(0, 0, 8, 0);
  lay->addStretch();
  auto* b = new IconButton(SettingsIcon::Restore, QPalette::Link, 16, holder);
  b->setObjectName(QStringLiteral("section-reset"));
  b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  b->setAutoRaise(true);
  b->setCursor(Qt::PointingHandCursor);
  b->setText(l10n().settingsResetSection());
  // The section name is captured by value, since this function's argument is gone by the time of a
  // click. The settings are looked up at the click, and without an instance nothing happens.
  QObject::connect(b, &QToolButton::clicked, holder, [section] {
    if (UserSettings* s = UserSettings::instance()) s->resetSectionSettings(section);
  });
  lay->addWidget(b);
  return holder;
}

// Label texts are read here, once, so a change of language needs the widgets built anew. The
// result belongs to the given parent. It is null for a Custom row without a maker, so the caller
// has to check it.
QWidget* make(const RowSpec& spec, QWidget* parent) {
  switch (spec.kind) {
    case RowKind::SectionReset:
      return sectionReset(QString::fromLatin1(spec.section), parent);
    case RowKind::SubHeader:
      return subHeader(spec.label.text(), parent);
    case RowKind::Help:
      return helpText(spec.label.text(), parent);
    case RowKind::Divider:
      return divider(parent, 24, 16);
    case RowKind::Gap: {
      auto* w = new QWidget(parent);
      w->setFixedHeight(spec.gap);
      return w;
    }
    case RowKind::Switch:
      return new SwitchTile(spec, parent);
    case RowKind::Slider:
      return new SliderRow(spec, parent);
    case RowKind::Choice:
      return new SettingChoiceRow(spec, parent);
    case RowKind::Color:
      return new ColorTile(spec, parent);
    case RowKind::Tile:
      return new SettingsTile(spec, parent);
    case RowKind::Custom:
      return spec.make ? spec.make(parent) : nullptr;
  }
  // Every kind returns above; this covers a value outside the enum. With no default label in the
  // switch, a compiler can warn about a kind added later.
  return nullptr;
}

}  // namespace rowwidgets

// ---------------------------------------------------------------- ResetDot

namespace {
// A marker that keeps its room while hidden: rows keep their height when it comes and goes.
void keepPlace(ResetDot* dot) {
  QSizePolicy keep = dot->sizePolicy();
  // A marker without a key is never shown, so only one with a key holds its place.
  keep.setRetainSizeWhenHidden(dot->hasKey());
  dot->setSizePolicy(keep);
}

// A row's one-line label: where the control leaves it too little room it ends in an
// ellipsis (the whole text is its tooltip) instead of being cut mid-letter.
class ElidingLabel final : public QLabel {
public:
  explicit ElidingLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setTextFormat(Qt::PlainText);
    // Ignored lets the layout make the label narrower than its text, and also gives it whatever
    // room is left over. With the zero minimum width below, a long label cannot force the page
    // wider.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  }
  QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
  // Only the drawing is shortened. text() still returns the whole label, which the tooltips and
  // the width checks in refresh() depend on.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const QRect r = contentsRect();
    style()->drawItemText(&p, r, int(alignment()), palette(), isEnabled(),
                          fontMetrics().elidedText(text(), Qt::ElideRight, r.width()),
                          foregroundRole());
  }
};
}  // namespace

ResetDot::ResetDot(const char* rowId, QWidget* parent)
    : IconButton(SettingsIcon::Restore, QPalette::Link, 16, parent) {
  // A null row id, or one outside the table, leaves the key empty, and an empty key keeps the
  // marker hidden for good.
  key_ = settingKeyForRow(rowId).value_or(QString());
  setObjectName(QStringLiteral("reset-dot"));
  setAutoRaise(true);
  setCursor(Qt::PointingHandCursor);
  setToolTip(l10n().settingsResetToDefault());
  setFixedSize(28, 28);
  // Hidden until the first refresh() has asked the settings.
  setVisible(false);
  connect(this, &QToolButton::clicked, this, [this] {
    if (UserSettings* s = UserSettings::instance(); s && !key_.isEmpty()) s->resetSetting(key_);
  });
}

// Follows whether the key is set, not what its value is. The click handler does not hide the
// marker itself; that happens at the next refresh.
void ResetDot::refresh(const UserSettings& settings) {
  setVisible(!key_.isEmpty() && settings.isSet(key_));
}

// ---------------------------------------------------------------- SettingRow

SettingRow::SettingRow(const QString& label, QWidget* control, const char* rowId, QWidget* parent)
    : SettingsRowBase(parent), control_(control) {
  auto* lay = box_ = new QBoxLayout(QBoxLayout::LeftToRight, this);
  lay->setContentsMargins(16, 6, 16, 6);
  lay->setSpacing(8);
  auto* left = new QHBoxLayout;
  left->setSpacing(2);
  label_ = new ElidingLabel(label, this);
  dot_ = new ResetDot(rowId, this);
  keepPlace(dot_);
  left->addWidget(label_, 1);
  left->addWidget(dot_);
  lay->addLayout(left, 1);
  // The control may come without a parent, as from LabelledSwitchRow, or as a child of another
  // widget, as from SettingChoiceRow. From here on this row owns it.
  control_->setParent(this);
  // The marker sits before the control, so Tab takes it first; and the control is read by the
  // row's label, not by its value (a drop-down's choice) or by nothing.
  QList<QWidget*> controls = focusorder::stops(control_);
  if (control_->focusPolicy() & Qt::TabFocus) controls.prepend(control_);
  focusorder::placeAfter(dot_, controls);
  // A drop-down is read by its choice on this platform; its label is told by the label's buddy.
  if (!controls.isEmpty()) label_->setBuddy(controls.first());
  // Gives the row's label as a name only to controls that have nothing of their own to be read by:
  // no accessible name, no tooltip and, for a button, no text.
  for (QWidget* w : controls) {
    auto* button = qobject_cast<QAbstractButton*>(w);
    if (w->accessibleName().isEmpty() && w->toolTip().isEmpty() && !(button && !button->text().isEmpty()))
      w->setAccessibleName(label);
  }
  // A control that asks to grow shares the row with the label, up to its maximum width.
  if (control_->sizePolicy().horizontalPolicy() & QSizePolicy::ExpandFlag)
    lay->addWidget(control_, 1, Qt::AlignVCenter);
  else
    lay->addWidget(control_, 0, Qt::AlignRight | Qt::AlignVCenter);
}

// The control gets at most 60 % of the row and leaves at least 96 px for the label and marker. At
// 400 px that is min(240, 304) = 240, at 200 px min(120, 104) = 104, and at 80 px the result is
// held at 0. The two limits meet at 240 px.
int SettingRow::controlMaxWidth(int w) {
  if (w >= QWIDGETSIZE_MAX) return QWIDGETSIZE_MAX;
  return std::max(0, std::min(int(0.6 * w), w - 96));
}

void SettingRow::resizeEvent(QResizeEvent* e) {
  // The width inside the row's padding is the row's W.
  const int inner = e->size().width() - 32;
  // A narrow row has no room for a long label beside a wide control: the control goes under
  // the label and takes the whole width, so every such control on a page is as wide.
  const bool stacked = (control_->sizePolicy().horizontalPolicy() & QSizePolicy::ExpandFlag) &&
                       inner < kStackBelow;
  // Chosen anew on every resize, so a row goes back to one line when it is widened. A control that
  // does not ask to grow, such as a switch, stays beside its label at any width.
  box_->setDirection(stacked ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
  box_->setSpacing(stacked ? 4 : 8);
  control_->setMaximumWidth(stacked ? QWIDGETSIZE_MAX : controlMaxWidth(inner));
  SettingsRowBase::resizeEvent(e);
}

// Touches the marker and the tooltip only. The value of the control is set by the row that owns
// this one, after this call.
void SettingRow::refresh(const UserSettings& settings) {
  dot_->refresh(settings);
  label_->setToolTip(label_->fontMetrics().horizontalAdvance(label_->text()) > label_->width()
                         ? label_->text()
                         : QString());
}

// ---------------------------------------------------------------- SliderRow

int SliderRow::positionFor(double value, double min, double max, int steps) {
  if (max <= min || steps <= 0) return 0;
  const double t = std::clamp((value - min) / (max - min), 0.0, 1.0);
  return int(std::lround(t * steps));
}

// The way back from positionFor(): position 5 of 20 between 0 and 10 is 2.5. Only values on the
// grid come back unchanged; 2.6 goes to position 5 and returns as 2.5.
double SliderRow::valueAt(int position, double min, double max, int steps) {
  if (steps <= 0) return min;
  return min + (max - min) * double(std::clamp(position, 0, steps)) / steps;
}

namespace {

// A page is scrolled with the wheel over its rows: a slider or drop-down under the pointer
// would otherwise take the turn and quietly change its setting. The wheel goes to the
// page's scroll bar instead; the mouse and the keys still move the control.
class WheelScrollsSettingsPage final : public QObject {
public:
  using QObject::QObject;

protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() != QEvent::Wheel) return false;
    // The search starts at the parent and stops at the nearest scroll area, so in nested ones the
    // inner area gets the turn.
    for (QWidget* p = static_cast<QWidget*>(watched)->parentWidget(); p; p = p->parentWidget())
      if (auto* area = qobject_cast<QAbstractScrollArea*>(p)) {
        QCoreApplication::sendEvent(area->verticalScrollBar(), e);
        break;
      }
    // The event is swallowed even where no scroll area was found, so the wheel cannot change the
    // control in any case.
    return true;
  }
};

void wheelScrollsPage(QWidget* control) {
  // The filter is a child of the control it watches, so it goes away with it.
  control->installEventFilter(new WheelScrollsSettingsPage(control));
}

}  // namespace

SliderRow::SliderRow(const RowSpec& spec, QWidget* parent)
    : SettingsRowBase(parent), spec_(spec), steps_(spec.divisions > 0 ? spec.divisions
                                                                       : kContinuousSteps) {
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(16, 2, 16, 2);
  col->setSpacing(0);
  auto* head = new QHBoxLayout;
  head->setSpacing(2);
  // Under a list tile the title may wrap; in the plain layout it shares a single line and is
  // shortened.
  label_ = spec.valueAsSubtitle ? new QLabel(spec.label.text(), this)
                                : new ElidingLabel(spec.label.text(), this);
  label_->setTextFormat(Qt::PlainText);
  dot_ = new ResetDot(spec.rowId, this);
  keepPlace(dot_);
  value_ = new QLabel(this);
  value_->setTextFormat(Qt::PlainText);
  rowwidgets::setTextRole(value_, QPalette::Link);
  if (spec.valueAsSubtitle) {
    col->setContentsMargins(16, 6, 16, 2);
    label_->setWordWrap(true);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(label_);
    subtitle_ = rowwidgets::mutedLabel(QString(), this, false);
    texts->addWidget(subtitle_);
    head->addLayout(texts, 1);
    head->addSpacing(8);
    head->addWidget(value_);
    head->addWidget(dot_);
  } else {
    head->addWidget(label_, 1);
    head->addWidget(dot_);
    head->addSpacing(8);
    head->addWidget(value_);
  }
  col->addLayout(head);
  slider_ = new QSlider(Qt::Horizontal, this);
  // QSlider knows whole numbers only, so it runs over positions from 0 to steps_, and valueAt()
  // and positionFor() translate. A spec with 0 divisions gets kContinuousSteps positions.
  slider_->setRange(0, steps_);
  // A page step is a tenth of the track: 50 steps move by 5, and 5 steps by 1, since a step of 0
  // would do nothing.
  slider_->setPageStep(std::max(1, steps_ / 10));
  slider_->setMinimumHeight(30);
  slider_->setAccessibleName(spec.label.text());
  wheelScrollsPage(slider_);
  col->addWidget(slider_);
  // Every move writes: the engine follows the drag (only the moved option reaches it).
  connect(slider_, &QSlider::valueChanged, this, [this](int pos) {
    // valueChanged also fires when refresh() sets the position; writing_ tells that apart from the
    // user's move.
    if (!writing_) commit(pos);
  });
}

QString SliderRow::valueText() const { return value_->text(); }
QString SliderRow::subtitle() const { return subtitle_ ? subtitle_->text() : QString(); }

// Takes the value itself, not a position, so that refresh() can show a stored value that lies
// between two steps. Without a formatter the text is empty.
void SliderRow::showValue(double v) {
  value_->setText(spec_.format ? spec_.format(v) : QString());
  if (subtitle_) subtitle_->setText(value_->text());
}

void SliderRow::commit(int position) {
  UserSettings* s = UserSettings::instance();
  if (!s || !spec_.num.write) return;
  const double v = valueAt(position, spec_.min, spec_.max, steps_);
  // The text is set here because refresh() returns early during a drag and would leave the old one
  // standing.
  showValue(v);
  spec_.num.write(*s, v);
}

void SliderRow::refresh(const UserSettings& settings) {
  // Comes before the early return below, so the marker can appear while the slider is still held.
  dot_->refresh(settings);
  if (!subtitle_)
    label_->setToolTip(label_->fontMetrics().horizontalAdvance(label_->text()) > label_->width()
                           ? label_->text()
                           : QString());
  if (slider_->isSliderDown()) return;  // the user's drag wins until released
  const double v = spec_.num.read ? spec_.num.read(settings) : spec_.min;
  // Without this flag, opening a page could change settings: a stored 2.6 on a track with steps of
  // 0.5 would be moved to the nearest position and written back as 2.5.
  writing_ = true;
  slider_->setValue(positionFor(v, spec_.min, spec_.max, steps_));
  writing_ = false;
  showValue(v);  // the stored value, even outside the slider's range
}

// ---------------------------------------------------------------- SwitchTile

SwitchTile::SwitchTile(const RowSpec& spec, QWidget* parent) : SettingsRowBase(parent), spec_(spec) {
  setCursor(Qt::PointingHandCursor);
  auto* lay = new QHBoxLayout(this);
  lay->setContentsMargins(16, 6, 16, 6);
  lay->setSpacing(12);
  dot_ = new ResetDot(spec.rowId, this);
  keepPlace(dot_);  // and the titles stay aligned
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  if (spec.markerAfterTitle) {
    // One line as long as the row allows, the marker right after it; cut short, not wrapped,
    // where the row is narrower.
    title_ = new ElidingLabel(spec.label.text(), this);
    // Undoes the label's Ignored policy: the title now asks for its own width, so the marker can
    // stand right behind it and the stretch takes the rest. It can still shrink, as its minimum
    // width stays 0.
    title_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    auto* head = new QHBoxLayout;
    head->setSpacing(2);
    head->addWidget(title_);
    head->addWidget(dot_, 0, Qt::AlignVCenter);
    head->addStretch(1);
    texts->addLayout(head);
  } else {
    title_ = new QLabel(spec.label.text(), this);
    title_->setTextFormat(Qt::PlainText);
    title_->setWordWrap(true);
    lay->addWidget(dot_);
    texts->addWidget(title_);
  }
  if (!spec.subtitle.empty()) {
    subtitle_ = rowwidgets::mutedLabel(spec.subtitle.text(), this);
    texts->addWidget(subtitle_);
  }
  lay->addLayout(texts, 1);
  switch_ = new ToggleSwitch(this);
  switch_->setAccessibleName(spec.label.text());
  lay->addWidget(switch_, 0, Qt::AlignVCenter);
  // The one path from the switch to the settings; a click elsewhere on the tile also goes through
  // the switch.
  connect(switch_, &ToggleSwitch::clicked, this, [this](bool on) { write(on); });
  setMinimumHeight(subtitle_ ? 64 : 52);
}

void SwitchTile::write(bool on) {
  if (UserSettings* s = UserSettings::instance(); s && spec_.boolean.write) spec_.boolean.write(*s, on);
}

void SwitchTile::refresh(const UserSettings& settings) {
  dot_->refresh(settings);
  if (spec_.markerAfterTitle)  // a cut title is told whole by its tooltip
    title_->setToolTip(title_->fontMetrics().horizontalAdvance(title_->text()) > title_->width()
                           ? title_->text()
                           : QString());
  // Blocks the switch's signals until the end of this function, so that showing the stored state
  // cannot end in write(). A spec without a reader shows as off.
  QSignalBlocker block(switch_);
  switch_->setChecked(spec_.boolean.read && spec_.boolean.read(settings));
}

// The release has to fall inside the tile, so dragging off it before letting go cancels the click.
void SwitchTile::mouseReleaseEvent(QMouseEvent* e) {
  // A click anywhere on the tile toggles, as on the switch itself.
  if (e->button() == Qt::LeftButton && isEnabled() && rect().contains(e->position().toPoint()))
    switch_->click();
}

// ---------------------------------------------------------------- SettingChoiceRow

namespace {

// A drop-down whose current text ends in an ellipsis when the box is narrower than it.
class ElidingComboBox final : public QComboBox {
public:
  using QComboBox::QComboBox;

protected:
  // Draws the box in two parts, frame and arrow first and then the label, because the shortened
  // text must replace the one in the style option before the label is drawn. The item itself keeps
  // its whole text.
  void paintEvent(QPaintEvent*) override {
    QStylePainter p(this);
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    // As the plain box does: with nothing chosen, the placeholder says why.
    if (currentIndex() < 0 && !placeholderText().isEmpty()) {
      opt.palette.setBrush(QPalette::ButtonText, opt.palette.placeholderText());
      opt.currentText = placeholderText();
    }
    p.drawComplexControl(QStyle::CC_ComboBox, opt);
    const QRect field =
        style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, this);
    // The icon shares the edit field with the text. In a field of 100 px, an icon 30 px wide
    // leaves 100 - 34 - 2 = 64 px for the text.
    const int iconRoom = opt.currentIcon.isNull() ? 0 : opt.iconSize.width() + 4;
    opt.currentText = fontMetrics().elidedText(opt.currentText, Qt::ElideRight,
                                               std::max(0, field.width() - iconRoom - 2));
    p.drawControl(QStyle::CE_ComboBoxLabel, opt);
  }
};

}  // namespace

// Builds either a segmented control or a drop-down, then hands it to a SettingRow for the label
// and marker. In both, the index of an entry is the index in spec_.options, and choose() and
// refresh() rely on that: an option must not be left out or reordered here.
SettingChoiceRow::SettingChoiceRow(const RowSpec& spec, QWidget* parent) : SettingsRowBase(parent), spec_(spec) {
  QWidget* control = nullptr;
  if (spec.choiceStyle == ChoiceStyle::Segmented ||
      spec.choiceStyle == ChoiceStyle::ScrollingSegmented) {
    QList<SegmentedControl::Segment> segs;
    for (const ChoiceOption& o : spec.options) segs.append({o.text(), o.icon});
    segments_ = new SegmentedControl(segs, true, this);
    connect(segments_, &SegmentedControl::chosen, this, &SettingChoiceRow::choose);
    control = segments_;
    if (spec.choiceStyle == ChoiceStyle::ScrollingSegmented) {
      // Never squeezed: a narrow row scrolls it sideways instead.
      segments_->setMinimumWidth(segments_->sizeHint().width());
      auto* scroll = new QScrollArea(this);
      scroll->setFrameShape(QFrame::NoFrame);
      // The area stretches the segments when there is room, while the minimum width set above
      // keeps them from shrinking when there is not.
      scroll->setWidgetResizable(true);
      scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
      scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      scroll->setWidget(segments_);
      // The extra 10 px leave space for the horizontal scroll bar under the segments.
      scroll->setMinimumHeight(segments_->sizeHint().height() + 10);
      scroll->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
      control = scroll;
    }
  } else {
    combo_ = spec.choiceStyle == ChoiceStyle::DropDownWide ? new ElidingComboBox(this)
                                                           : new QComboBox(this);
    for (const ChoiceOption& o : spec.options) {
      if (o.swatch >= 0) {
        auto* sw = new PaletteSwatch(o.swatch);
        // The swatch is a widget, so it is rendered once into an image for the item's icon. Twice
        // the pixels at a device ratio of 2 keep it sharp on dense screens: a swatch of 30 x 15
        // would take 60 x 30 pixels.
        QPixmap pm(sw->size() * 2);
        pm.setDevicePixelRatio(2);
        pm.fill(Qt::transparent);
        // DrawChildren alone leaves out the widget's background, so the transparent fill stays
        // visible around the drawing.
        sw->render(&pm, QPoint(), QRegion(), QWidget::DrawChildren);
        delete sw;
        combo_->addItem(QIcon(pm), o.text());
      } else if (o.unavailable) {
        // Added like the others, though it cannot be picked, so that the later entries keep their
        // indexes.
        combo_->addItem(o.text() + QStringLiteral(" — ") + l10n().settingsEngineUnavailable());
        if (auto* model = qobject_cast<QStandardItemModel*>(combo_->model()))
          model->item(combo_->count() - 1)->setEnabled(false);
      } else {
        combo_->addItem(o.text());
      }
    }
    // Nothing here plays what the row chooses for: it says so instead of offering a choice.
    if (std::all_of(spec.options.begin(), spec.options.end(),
                    [](const ChoiceOption& o) { return o.unavailable; })) {
      combo_->setPlaceholderText(l10n().settingsEngineUnavailable());
      // An empty option list ends up here too, since all_of() is true for no elements.
      combo_->setEnabled(false);
    }
    if (spec.options.size() && spec.options.front().swatch >= 0) combo_->setIconSize(QSize(30, 15));
    combo_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    if (spec.choiceStyle == ChoiceStyle::DropDownWide) {
      // The width hint now comes from 8 characters and not from the longest entry, so a long name
      // does not widen the page.
      combo_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
      combo_->setMinimumContentsLength(8);
      // Expanding carries the flag that SettingRow looks for when it lets a control grow or puts
      // it under the label. It has to be set before the row is made, because the row's constructor
      // reads it.
      combo_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    // activated comes from the user only, unlike currentIndexChanged, which setCurrentIndex() in
    // refresh() would fire as well. It also comes when the current entry is picked again; choose()
    // deals with that.
    connect(combo_, &QComboBox::activated, this, &SettingChoiceRow::choose);
    wheelScrollsPage(combo_);
    control = combo_;
  }
  row_ = new SettingRow(spec.label.text(), control, spec.rowId, this);
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->addWidget(row_);
}

void SettingChoiceRow::choose(int index) {
  UserSettings* s = UserSettings::instance();
  if (updating_ || !s || index < 0 || index >= int(spec_.options.size())) return;
  if (spec_.choiceValue.read && spec_.choiceValue.read(*s) == spec_.options[size_t(index)].value)
    return;  // the value already chosen: nothing is written
  spec_.choiceValue.write(*s, spec_.options[size_t(index)].value);
}

void SettingChoiceRow::refresh(const UserSettings& settings) {
  row_->refresh(settings);
  const QVariant v = spec_.choiceValue.read ? spec_.choiceValue.read(settings) : QVariant();
  // Gives the first option whose value equals the one asked for, or -1, which leaves the control
  // with nothing chosen.
  const auto indexOf = [this](const QVariant& value) {
    for (size_t i = 0; i < spec_.options.size(); ++i)
      if (spec_.options[i].value == value) return int(i);
    return -1;
  };
  int index = indexOf(v);
  // A stored decoder that this system lacks: the one that really plays is shown.
  if (index >= 0 && spec_.options[size_t(index)].unavailable)
    index = spec_.options[size_t(index)].standIn.isValid()
                ? indexOf(spec_.options[size_t(index)].standIn)
                : -1;
  // Makes choose() ignore whatever the controls report while they are being set.
  updating_ = true;
  if (segments_) segments_->setSelected(index);
  if (combo_) combo_->setCurrentIndex(index);
  updating_ = false;
}

// ---------------------------------------------------------------- LabelledSwitchRow

LabelledSwitchRow::LabelledSwitchRow(const RowSpec& spec, QWidget* parent)
    : SettingsRowBase(parent), spec_(spec) {
  // Made without a parent: SettingRow takes it over in its constructor.
  switch_ = new ToggleSwitch;
  switch_->setAccessibleName(spec.label.text());
  row_ = new SettingRow(spec.label.text(), switch_, spec.rowId, this);
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->addWidget(row_);
  connect(switch_, &ToggleSwitch::clicked, this, [this](bool on) {
    if (UserSettings* s = UserSettings::instance(); s && spec_.boolean.write)
      spec_.boolean.write(*s, on);
  });
}

// The inner row updates the marker and tooltip, and this one the switch, with its signals blocked
// so that nothing is written.
void LabelledSwitchRow::refresh(const UserSettings& settings) {
  row_->refresh(settings);
  QSignalBlocker block(switch_);
  switch_->setChecked(spec_.boolean.read && spec_.boolean.read(settings));
}

// ---------------------------------------------------------------- SettingsTile

SettingsTile::SettingsTile(const RowSpec& spec, QWidget* parent)
    : SettingsRowBase(parent), spec_(spec) {
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
  rowwalk::mark(this);
  a11y::setRole(this, QAccessible::Button);
  setAttribute(Qt::WA_Hover);
  auto* lay = new QHBoxLayout(this);
  lay->setContentsMargins(16, 8, 16, 8);
  lay->setSpacing(16);
  const QPalette::ColorRole accent = spec.destructive ? QPalette::BrightText : QPalette::Link;
  if (spec.icon) {
    icon_ = new IconView(spec.icon, accent, 24, this);
    lay->addWidget(icon_, 0, Qt::AlignVCenter);
  }
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  title_ = new QLabel(spec.label.text(), this);
  setAccessibleName(title_->text());  // the tile is one control: its title names it
  title_->setTextFormat(Qt::PlainText);
  title_->setWordWrap(true);
  if (spec.destructive) rowwidgets::setTextRole(title_, QPalette::BrightText);
  texts->addWidget(title_);
  subtitle_ = rowwidgets::mutedLabel(spec.subtitle.text(), this);
  // A subtitle computed later keeps its label visible from the start; setSubtitle() hides it again
  // if the text turns out empty.
  subtitle_->setVisible(!spec.subtitle.empty() || spec.dynamicSubtitle);
  texts->addWidget(subtitle_);
  lay->addLayout(texts, 1);
  if (spec.chevron) {
    auto* chevron = new IconView(SettingsIcon::Chevron, QPalette::PlaceholderText, 20, this);
    // Held as the trailing widget, so setTrailing() replaces the chevron instead of adding a
    // second widget at the end.
    trailing_ = chevron;
    lay->addWidget(chevron, 0, Qt::AlignVCenter);
  }
  setMinimumHeight(56);
  describe();
}

QString SettingsTile::title() const { return title_->text(); }
QString SettingsTile::subtitle() const { return subtitle_->text(); }
// The accessible name was copied from the title, so it has to be changed along with it.
void SettingsTile::setTitle(const QString& text) {
  title_->setText(text);
  setAccessibleName(text);
}
void SettingsTile::setSubtitle(const QString& text) {
  subtitle_->setText(text);
  subtitle_->setVisible(!text.isEmpty());
  describe();
}

// Joins the subtitle and the text of a trailing label, one per line, into what a screen reader
// adds to the name. Any other trailing widget, such as the chevron, adds nothing. The texts are
// copied, so this must run again after either of them changes.
void SettingsTile::describe() {
  QStringList parts;
  if (!subtitle_->text().isEmpty()) parts << subtitle_->text();
  if (auto* value = qobject_cast<QLabel*>(trailing_); value && !value->text().isEmpty())
    parts << value->text();
  setAccessibleDescription(parts.join(QLatin1Char('\n')));
}

// Takes ownership of w, which must not be null and must not be the current trailing widget, since
// that one is deleted here. The deletion waits for the event loop, so it can be asked for from a
// handler of the old widget.
void SettingsTile::setTrailing(QWidget* w) {
  auto* lay = static_cast<QHBoxLayout*>(layout());
  if (trailing_) {
    lay->removeWidget(trailing_);
    trailing_->deleteLater();
  }
  trailing_ = w;
  w->setParent(this);
  lay->addWidget(w, 0, Qt::AlignVCenter);
  describe();
}

// Runs the computed texts again on each refresh; a tile without them keeps the text it has.
void SettingsTile::refresh(const UserSettings& settings) {
  if (spec_.dynamicTitle) setTitle(spec_.dynamicTitle(settings));
  if (spec_.dynamicSubtitle) setSubtitle(spec_.dynamicSubtitle(settings));
}

// Listeners of clicked() run before the spec's action. The action gets this tile, from which it
// can find its page.
void SettingsTile::activate() {
  emit clicked();
  if (!spec_.action) return;
  // An exception must not travel through Qt's event handling, which called us. One derived from
  // std::exception is logged and the tile stays usable.
  try {
    spec_.action(this);
  } catch (const std::exception& e) {
    logLine(logSettings(), QStringLiteral("[settings] ") + QString::fromUtf8(e.what()));
  }
}

void SettingsTile::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) activate();
}

// Return, Enter and Space press the tile like a button; other keys go on to the base class.
void SettingsTile::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space)
    activate();
  else
    SettingsRowBase::keyPressEvent(e);
}

void SettingsTile::enterEvent(QEnterEvent* e) {
  hover_ = true;
  update();
  SettingsRowBase::enterEvent(e);
}

void SettingsTile::leaveEvent(QEvent* e) {
  hover_ = false;
  update();
  SettingsRowBase::leaveEvent(e);
}

// Paints only the highlight, below the child widgets, and nothing at all when the tile is idle.
// Focus outranks hover and is a little stronger.
void SettingsTile::paintEvent(QPaintEvent*) {
  if (!hover_ && !hasFocus()) return;
  QPainter p(this);
  p.fillRect(rect(), withOpacity(Theme::current().onSurface, hasFocus() ? 0.10 : 0.06));
}

// ---------------------------------------------------------------- icons

IconView::IconView(uint codePoint, QPalette::ColorRole role, int size, QWidget* parent)
    : QWidget(parent), code_(codePoint), role_(role) {
  setFixedSize(size, size);
  // Mouse events pass through to the widget below, so a click on a tile's icon still reaches the
  // tile.
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void IconView::setCodePoint(uint codePoint) {
  code_ = codePoint;
  update();
}

void IconView::setErrorTint(bool on) {
  errorTint_ = on;
  update();
}

// The colour is looked up at every paint, so a new palette needs no further step here. The error
// tint outranks the role.
void IconView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  settingsicons::paint(p, QRectF(rect()), code_,
                       errorTint_ ? Theme::current().error : palette().color(role_));
}

IconButton::IconButton(uint codePoint, QPalette::ColorRole role, int size, QWidget* parent)
    : QToolButton(parent), code_(codePoint), role_(role), size_(size) {
  setIconSize(QSize(size, size));
  setForegroundRole(role);
  paintIcon();
}

void IconButton::setCodePoint(uint codePoint) {
  code_ = codePoint;
  paintIcon();
}

// The icon is created in a fixed colour, unlike IconView's drawing, so it has to be made again
// whenever the code point or the palette changes.
void IconButton::paintIcon() { setIcon(settingsicons::icon(code_, palette().color(role_), size_)); }

void IconButton::changeEvent(QEvent* e) {
  // Without this the button would keep the old theme's colour after a switch of theme.
  if (e->type() == QEvent::PaletteChange) paintIcon();
  QToolButton::changeEvent(e);
}
