/*
 * Lets the user pick a 24-bit colour, and paints colours as small swatches. A tile reads its
 * colour from the settings in refresh(), opens the dialog on a click or key, and writes the answer
 * back through its row spec, so the tile changes only at its next refresh. Inside the dialog,
 * presets and sliders both change one array of three channels and then call sync(), which brings
 * sliders, numbers and preview in line with it. The answer travels back as a future, fulfilled
 * when the dialog finishes. The palette swatch is outside this path and only paints.
 */
#include "settings/color_picker.h"

#include <QCoro/QCoroSignal>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPromise>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>
#include <cmath>

#include "l10n/app_localizations.h"
#include "persistence/user_settings.h"
#include "ui/tab_bar_style.h"
#include "ui/theme.h"
#include "ui/accessible_roles.h"

namespace {

// The top byte is masked off and replaced by full alpha, so 0x6BC7FF becomes 0xFF6BC7FF whatever
// the caller left in bits 24 to 31.
QColor opaque(quint32 rgb) { return QColor::fromRgb(0xFF000000u | (rgb & 0xFFFFFF)); }

// A filled circle outlined in the theme's outline colour; clicks run onClick.
class Dot : public QWidget {
public:
  Dot(int size, QWidget* parent, std::function<void()> onClick = {})
      : QWidget(parent), onClick_(std::move(onClick)) {
    setFixedSize(size, size);
    // Only a dot with an action becomes a button with a hand cursor and a Tab stop; without one it
    // stays a plain picture.
    if (onClick_) {
      setCursor(Qt::PointingHandCursor);
      setFocusPolicy(Qt::TabFocus);
      a11y::setRole(this, QAccessible::Button);
    }
  }
  void setColor(quint32 rgb) {
    color_ = rgb;
    // The colour value is the button's spoken name, for example "#00FF44" for 0x00FF44.
    if (onClick_) setAccessibleName(opaque(rgb).name(QColor::HexRgb).toUpper());
    update();
  }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Theme::current().outline, 1));
    p.setBrush(opaque(color_));
    // A pen one pixel wide is centred on its path. The half-pixel inset puts the path of a
    // 26-pixel dot between 0.5 and 25.5, so the outline fills 0 to 26 and is not cut off at the
    // edges.
    p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    // Without an action of its own the click belongs to the row around it.
    if (!onClick_) return QWidget::mouseReleaseEvent(e);
    // A press that is dragged off the dot before release does nothing.
    if (rect().contains(e->position().toPoint())) onClick_();
  }
  void keyPressEvent(QKeyEvent* e) override {
    // Taken here, Return picks the colour instead of closing the dialog with the old one.
    const bool press = e->key() == Qt::Key_Space || e->key() == Qt::Key_Return ||
                       e->key() == Qt::Key_Enter;
    // Keypad Enter carries KeypadModifier, so that one is masked out; with Ctrl, Alt or Shift held
    // the key goes on to the base class.
    if (!onClick_ || !press || (e->modifiers() & ~Qt::KeypadModifier))
      return QWidget::keyPressEvent(e);
    // A held key picks once, but its repeats are still accepted; otherwise they would travel up to
    // the dialog.
    if (!e->isAutoRepeat()) onClick_();
    e->accept();
  }

private:
  quint32 color_ = 0;
  std::function<void()> onClick_;
};

class Preview : public QWidget {
public:
  using QWidget::QWidget;
  // Plain data without a setter: whoever changes it must also call update(), as sync() does.
  quint32 color = 0;

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(opaque(color));
    p.drawRoundedRect(rect(), 8, 8);
  }
};

}  // namespace

ColorPickerDialog::ColorPickerDialog(quint32 initial, QWidget* parent) : QDialog(parent) {
  const AppLocalizations& t = l10n();
  setWindowTitle(t.settingsColor());
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(24, 20, 24, 16);
  lay->setSpacing(0);
  lay->addWidget(rowwidgets::titleLabel(t.settingsColor(), this));
  lay->addSpacing(12);
  auto* preview = new Preview(this);
  preview->setFixedHeight(40);
  preview_ = preview;
  lay->addWidget(preview);
  lay->addSpacing(12);
  auto* presetRow = new QHBoxLayout;
  presetRow->setSpacing(8);
  for (size_t i = 0; i < kPresets.size(); ++i) {
    // The index is captured by value, so each button keeps its own preset after the loop has moved
    // on.
    auto* d = new Dot(26, this, [this, i] { setRgb(kPresets[i]); });
    d->setColor(kPresets[i]);
    presets_[i] = d;
    presetRow->addWidget(d);
  }
  presetRow->addStretch();
  lay->addLayout(presetRow);
  lay->addSpacing(8);
  const char* letters[3] = {"R", "G", "B"};
  const QColor tints[3] = {QColor(0xE5, 0x39, 0x35), QColor(0x43, 0xA0, 0x47),
                           QColor(0x1E, 0x88, 0xE5)};
  for (int c = 0; c < 3; ++c) {
    auto* row = new QHBoxLayout;
    auto* letter = new QLabel(QString::fromLatin1(letters[c]), this);
    letter->setFixedWidth(16);
    row->addWidget(letter);
    auto* s = new QSlider(Qt::Horizontal, this);
    s->setRange(0, 255);
    // A sub-page rule alone is ignored under the widget style: the whole slider is drawn here.
    styleSlider(s, tints[c]);
    // Connected after setRange(), and reached by user changes only, because sync() blocks the
    // slider's signals while it sets values.
    connect(s, &QSlider::valueChanged, this, [this, c](int v) {
      rgb_[size_t(c)] = v;
      sync();
    });
    sliders_[size_t(c)] = s;
    row->addWidget(s, 1);
    auto* value = new QLabel(this);
    value->setFixedWidth(32);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    values_[size_t(c)] = value;
    row->addWidget(value);
    lay->addLayout(row);
  }
  lay->addSpacing(16);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* cancel = new QPushButton(t.playerCancel(), this);
  cancel->setFlat(true);
  cancel->setProperty("flat", true);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* ok = new QPushButton(t.commonOk(), this);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  buttons->addWidget(cancel);
  buttons->addWidget(ok);
  lay->addLayout(buttons);
  // Must come after the loop: sync() dereferences the three sliders, the three number labels and
  // the preview.
  setRgb(initial);
  // The keys start on the sliders, as before the presets took the keys: Return still
  // confirms the colour the picker opened on.
  sliders_[0]->setFocus(Qt::OtherFocusReason);
}

void ColorPickerDialog::setRgb(quint32 rgb) {
  // Splits the number into channels of 0 to 255: 0xFF6B1F gives 255, 107 and 31.
  rgb_ = {double((rgb >> 16) & 0xFF), double((rgb >> 8) & 0xFF), double(rgb & 0xFF)};
  sync();
}

quint32 ColorPickerDialog::current() const {
  const auto ch = [this](int i) { return quint32(std::lround(rgb_[size_t(i)])) & 0xFF; };
  // The reverse of setRgb(): 255, 107 and 31 are shifted back together into 0xFF6B1F.
  return (ch(0) << 16) | (ch(1) << 8) | ch(2);
}

void ColorPickerDialog::sync() {
  for (int c = 0; c < 3; ++c) {
    // Without the blocker, setValue() would emit valueChanged, whose handler writes the channel
    // and calls sync() again from inside this loop.
    QSignalBlocker block(sliders_[size_t(c)]);
    sliders_[size_t(c)]->setValue(int(std::lround(rgb_[size_t(c)])));
    values_[size_t(c)]->setText(QString::number(std::lround(rgb_[size_t(c)])));
  }
  // The cast holds because the constructor stores nothing but a Preview in preview_.
  static_cast<Preview*>(preview_)->color = current();
  preview_->update();
}

QFuture<std::optional<quint32>> ColorPickerDialog::ask(QWidget* parent, quint32 initial) {
  // The finished handler shares ownership of the promise, which outlives this function that way.
  // If the dialog is destroyed without finishing, the last owner goes with it and QPromise cancels
  // the future, so no waiting caller hangs.
  auto promise = std::make_shared<QPromise<std::optional<quint32>>>();
  promise->start();
  auto* dlg = new ColorPickerDialog(initial, parent);
  dlg->setAttribute(Qt::WA_DeleteOnClose);
  dlg->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
  // finished is emitted before the deferred deletion, so the handler can still read the colour
  // from the dialog.
  connect(dlg, &QDialog::finished, dlg, [promise, dlg](int result) {
    promise->addResult(result == QDialog::Accepted ? std::optional(dlg->current()) : std::nullopt);
    promise->finish();
  });
  // open() returns at once; the caller receives a future that has no result yet.
  dlg->open();
  return promise->future();
}

// ---------------------------------------------------------------- ColorTile

ColorTile::ColorTile(const RowSpec& spec, QWidget* parent) : SettingsRowBase(parent), spec_(spec) {
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
  a11y::setRole(this, QAccessible::Button);
  auto* lay = new QHBoxLayout(this);
  lay->setContentsMargins(16, 6, 24, 6);
  lay->setSpacing(12);
  dot_ = new ResetDot(spec.rowId, this);
  QSizePolicy keep = dot_->sizePolicy();
  keep.setRetainSizeWhenHidden(true);  // titles line up with the switch tiles'
  dot_->setSizePolicy(keep);
  lay->addWidget(dot_);
  auto* title = new QLabel(spec.label.text(), this);
  title->setTextFormat(Qt::PlainText);
  lay->addWidget(title, 1);
  setAccessibleName(spec.label.text());  // the tile is one control: its title names it
  auto* swatch = new Dot(28, this);
  swatch->setObjectName(QStringLiteral("color-swatch"));
  swatch_ = swatch;
  lay->addWidget(swatch);
  setMinimumHeight(52);
}

void ColorTile::refresh(const UserSettings& settings) {
  dot_->refresh(settings);
  // The setting is read as a number and cut to 24 bits, so color() stays within 0 to 0xFFFFFF.
  color_ = quint32(spec_.num.read(settings)) & 0xFFFFFF;
  static_cast<Dot*>(swatch_)->setColor(color_);
}

void ColorTile::pick() {
  QPointer<ColorTile> self(this);
  // Passing this as context runs the continuation in the tile's thread and drops it if the tile is
  // gone.
  ColorPickerDialog::ask(window(), color_).then(this, [self](std::optional<quint32> chosen) {
    UserSettings* s = UserSettings::instance();
    if (!self || !chosen || !s) return;
    // A double holds every 24-bit integer exactly, so the colour survives the conversion.
    self->spec_.num.write(*s, double(*chosen));
  });
}

void ColorTile::mouseReleaseEvent(QMouseEvent* e) {
  // Clicks on the swatch arrive here too, since a dot without an action leaves them to its parent.
  if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) pick();
}

void ColorTile::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space)
    pick();
  else
    SettingsRowBase::keyPressEvent(e);
}

// ---------------------------------------------------------------- PaletteSwatch

PaletteSwatch::PaletteSwatch(int palette, QWidget* parent)
    : QWidget(parent), palette_(std::clamp(palette, 0, 8)) {
  // The palette index was clamped to 0 to 8 above; shownColors() does not clamp, so other callers
  // pass their index through as it is.
  setFixedSize(sizeHint());
}

QList<quint32> PaletteSwatch::shownColors(int palette) {
  QList<quint32> out;
  // Indices 4 to 7 are skipped; the eight results are in painting order, first row and then
  // second.
  for (int i : {0, 1, 2, 3, 8, 9, 10, 11}) out << UserSettings::notePaletteColor(palette, i);
  return out;
}

void PaletteSwatch::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  const QList<quint32> colors = shownColors(palette_);
  for (int i = 0; i < colors.size(); ++i) {
    // Cells are 6 wide and 7.5 apart, four to a row. Index 5 is column 1, row 1, at (8.25, 8.25);
    // the last column ends at 29.25, which leaves the same 0.75 margin in the 30 by 15 widget.
    const double x = 0.75 + (i % 4) * 7.5, y = 0.75 + (i / 4) * 7.5;
    p.setBrush(opaque(colors[i]));
    p.drawRoundedRect(QRectF(x, y, 6, 6), 1.5, 1.5);
  }
}
