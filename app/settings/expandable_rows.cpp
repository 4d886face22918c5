/*
 * Shows a group of setting rows under a clickable header. The constructor builds the row widgets
 * once from the specs and makes the group the header's event filter, so a click or key there
 * reaches eventFilter and then setOpen, which moves body, chevron and open_ together. refresh
 * pairs widgets with specs by index and leaves open_ alone.
 */
#include "settings/expandable_rows.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "persistence/user_settings.h"
#include "settings/settings_icons.h"
#include "ui/accessible_roles.h"
#include "ui/row_walk.h"

ExpandChevron::ExpandChevron(QWidget* parent) : QWidget(parent) { setFixedSize(24, 24); }

void ExpandChevron::setOpen(bool open) {
  open_ = open;
  update();
}

void ExpandChevron::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The turn is made about the centre: with the fixed 24 by 24 size the origin moves to (12, 12),
  // turns clockwise and moves back. Turning about the corner would swing the glyph out of the
  // widget.
  p.translate(width() / 2.0, height() / 2.0);
  if (open_) p.rotate(90);
  p.translate(-width() / 2.0, -height() / 2.0);
  settingsicons::paint(p, QRectF(rect()), SettingsIcon::Chevron,
                       palette().color(QPalette::PlaceholderText));
}

ExpandableRows::ExpandableRows(const QString& title, RowList rows, QWidget* parent)
    : SettingsRowBase(parent), specs_(std::move(rows)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  header_ = new QWidget(this);
  header_->setObjectName(QStringLiteral("group-header"));
  header_->setFocusPolicy(Qt::StrongFocus);
  rowwalk::mark(header_);
  a11y::setRole(header_, QAccessible::Button);
  header_->setCursor(Qt::PointingHandCursor);
  header_->setAccessibleName(title);
  header_->installEventFilter(this);
  auto* line = new QHBoxLayout(header_);
  line->setContentsMargins(16, 12, 12, 12);
  auto* label = new QLabel(title, header_);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  QFont f = label->font();
  f.setWeight(QFont::Medium);
  label->setFont(f);
  line->addWidget(label, 1);
  chevron_ = new ExpandChevron(header_);
  line->addWidget(chevron_);
  column->addWidget(header_);

  body_ = new QWidget(this);
  auto* inner = new QVBoxLayout(body_);
  inner->setContentsMargins(8, 0, 0, 0);
  inner->setSpacing(0);
  for (const RowSpec& spec : specs_) {
    QWidget* w = rowwidgets::make(spec, body_);
    // A null widget is kept as well, so that rows_[i] and specs_[i] stay a pair; refresh skips it.
    rows_.append(w);
    if (w) inner->addWidget(w);
  }
  body_->setVisible(false);
  column->addWidget(body_);
}

RowSpec ExpandableRows::spec(RowText title, RowList rows) {
  // The factory runs after this call has returned, so it holds its own copies; the title's text is
  // asked for at each build.
  return rows::custom([title, rows](QWidget* parent) -> QWidget* {
    return new ExpandableRows(title.text(), rows, parent);
  });
}

void ExpandableRows::setOpen(bool open) {
  open_ = open;
  body_->setVisible(open);
  chevron_->setOpen(open);
}

void ExpandableRows::refresh(const UserSettings& settings) {
  for (int i = 0; i < rows_.size(); ++i) {
    QWidget* w = rows_[i];
    if (!w) continue;
    const RowSpec& spec = specs_[size_t(i)];
    // A spec without a condition counts as visible and enabled. While body_ is hidden, a row made
    // visible here still does not show, as Qt shows a child only with its parent.
    w->setVisible(!spec.visible || spec.visible(settings));
    w->setEnabled(!spec.enabled || spec.enabled(settings));
    if (auto* row = qobject_cast<SettingsRowBase*>(w)) row->refresh(settings);
  }
}

bool ExpandableRows::eventFilter(QObject* watched, QEvent* event) {
  if (watched == header_) {
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
      setOpen(!open_);
      // A handled event stops here; other buttons and keys go on to the base class.
      return true;
    }
    if (event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
        setOpen(!open_);
        return true;
      }
    }
  }
  return SettingsRowBase::eventFilter(watched, event);
}
