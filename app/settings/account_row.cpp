/*
 * Draws an account row as a button whose visible parts are child labels and a spinner. The setters
 * write straight into those children and the getters read back from them, so the texts and the
 * busy state have no second copy. Colours come from restyle(), which has to run again whenever the
 * destructive flag, the enabled state or the palette changes; hover and focus affect just the
 * background tint in paintEvent.
 */
#include "settings/account_row.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "ui/app_icons.h"
#include "ui/spinner.h"
#include "ui/theme.h"
#include "ui/accessible_roles.h"

namespace {
// Plain text shows markup in a name as typed. Mouse events pass through the label, so a press on
// the text lands on the row.
QLabel* plainLabel(QWidget* parent) {
  auto* l = new QLabel(parent);
  l->setTextFormat(Qt::PlainText);
  l->setAttribute(Qt::WA_TransparentForMouseEvents);
  return l;
}
}  // namespace

AccountRow::AccountRow(uint icon, const QString& title, QWidget* parent)
    : QAbstractButton(parent), icon_(icon) {
  // Not painted, since paintEvent fills in a tint and nothing else; the visible words are those of
  // title_.
  setText(title);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  a11y::setRole(this, QAccessible::Button);
  setAttribute(Qt::WA_Hover);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 10, 16, 10);
  row->setSpacing(16);
  iconLabel_ = plainLabel(this);
  iconLabel_->setFixedSize(24, 24);
  spinner_ = new Spinner(20, 2.5, this);
  // The same 24 by 24 as the icon, so the texts do not move when setBusy swaps the two.
  spinner_->setFixedSize(24, 24);
  spinner_->setAttribute(Qt::WA_TransparentForMouseEvents);
  spinner_->hide();
  row->addWidget(iconLabel_, 0, Qt::AlignVCenter);
  row->addWidget(spinner_, 0, Qt::AlignVCenter);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  title_ = plainLabel(this);
  title_->setText(title);
  title_->setWordWrap(true);
  // Room above the first line: the accents of capitals (Ö, Ü) rise above the font's ascent.
  title_->setContentsMargins(0, 3, 0, 0);
  subtitle_ = plainLabel(this);
  subtitle_->setWordWrap(true);
  subtitle_->hide();
  texts->addWidget(title_);
  texts->addWidget(subtitle_);
  row->addLayout(texts, 1);
  trailing_ = plainLabel(this);
  trailing_->setContentsMargins(0, 3, 0, 0);  // level with the title
  trailing_->hide();
  row->addWidget(trailing_, 0, Qt::AlignVCenter);
  // Last, because it styles the labels created above.
  restyle();
}

void AccountRow::setSubtitle(const QString& subtitle) {
  subtitle_->setText(subtitle);
  // A hidden label takes no room in the layout, so a row without a subtitle is one line high.
  subtitle_->setVisible(!subtitle.isEmpty());
}

void AccountRow::setTrailing(const QString& text) {
  trailing_->setText(text);
  trailing_->setVisible(!text.isEmpty());
}

void AccountRow::setDestructive(bool destructive) {
  destructive_ = destructive;
  restyle();
}

void AccountRow::setBusy(bool busy) {
  spinner_->setVisible(busy);
  iconLabel_->setVisible(!busy);
}

QString AccountRow::title() const { return title_->text(); }
QString AccountRow::subtitle() const { return subtitle_->text(); }
QString AccountRow::trailing() const { return trailing_->text(); }
// Asks isHidden() and not isVisible(): the latter is also false while the row's page is not on
// screen, even with the spinner switched on.
bool AccountRow::busy() const { return !spinner_->isHidden(); }

// Disabled wins over destructive: a disabled destructive row is grey at 0.38 opacity and turns to
// the error colour when enabled.
void AccountRow::restyle() {
  const ColorScheme& s = Theme::current();
  const bool on = isEnabled();
  const QColor titleColour = !on ? withOpacity(s.onSurface, 0.38) : destructive_ ? s.error : s.onSurface;
  const QColor second = on ? s.onSurfaceVariant : withOpacity(s.onSurface, 0.38);
  const QColor iconColour = !on ? withOpacity(s.onSurface, 0.38) : destructive_ ? s.error : s.onSurfaceVariant;
  title_->setStyleSheet(QStringLiteral("color:%1;").arg(cssColor(titleColour)));
  subtitle_->setStyleSheet(QStringLiteral("color:%1;").arg(cssColor(second)));
  trailing_->setStyleSheet(QStringLiteral("color:%1;").arg(cssColor(second)));
  QFont small = font();
  // Starts from the row's own font on each call, so repeated calls do not shrink the text further:
  // 10 pt gives 9 pt every time.
  small.setPointSizeF(font().pointSizeF() * 0.9);
  subtitle_->setFont(small);
  iconLabel_->setPixmap(AppIcons::pixmap(icon_, iconColour, 24, devicePixelRatioF()));
  setCursor(on ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void AccountRow::paintEvent(QPaintEvent*) {
  // A disabled row gets no tint. With both hover and focus the stronger focus tint (0.08) is used,
  // not the sum.
  if (!isEnabled() || !(hover_ || hasFocus())) return;
  QPainter p(this);
  p.fillRect(rect(), withOpacity(Theme::current().onSurface, hasFocus() ? 0.08 : 0.05));
}

void AccountRow::changeEvent(QEvent* e) {
  QAbstractButton::changeEvent(e);
  // No loop arises from this: restyle() puts its style sheets on the labels, not on the row.
  if (e->type() == QEvent::EnabledChange || e->type() == QEvent::PaletteChange) restyle();
}

void AccountRow::keyPressEvent(QKeyEvent* e) {
  // Enter is consumed on a disabled row too, so the key does not travel on to the parent.
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
    if (isEnabled()) click();
    return;
  }
  QAbstractButton::keyPressEvent(e);  // Space
}

void AccountRow::enterEvent(QEnterEvent*) {
  hover_ = true;
  update();
}

void AccountRow::leaveEvent(QEvent*) {
  hover_ = false;
  update();
}
