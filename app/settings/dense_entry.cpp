#include "settings/dense_entry.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QVBoxLayout>

#include "ui/clamped_text.h"
#include "ui/accessible_roles.h"
#include "ui/row_walk.h"

namespace {

// A title on one line: cut with an ellipsis where the row is narrower than it, so that a
// long name never widens the page. text() keeps the whole title.
class OneLineTitle final : public QLabel {
public:
  using QLabel::QLabel;
  QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setPen(palette().color(foregroundRole()));
    const QRect r = contentsRect();
    p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter,
               fontMetrics().elidedText(text(), Qt::ElideRight, r.width()));
  }
  void resizeEvent(QResizeEvent* e) override {
    QLabel::resizeEvent(e);
    setToolTip(fontMetrics().horizontalAdvance(text()) > contentsRect().width() ? text()
                                                                                : QString());
  }
};

}  // namespace

DenseEntry::DenseEntry(QWidget* leading, const QString& title, const QString& subtitle,
                       QWidget* trailing, std::function<void()> action, QWidget* parent,
                       int subtitleLines)
    : QWidget(parent), action_(std::move(action)) {
  setAccessibleName(title);
  if (action_) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    rowwalk::mark(this);
    a11y::setRole(this, QAccessible::Button);
  }
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(14, 8, 12, 8);
  row->setSpacing(14);
  if (leading) row->addWidget(leading, 0, Qt::AlignVCenter);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(1);
  auto* t = new OneLineTitle(title, this);
  t->setTextFormat(Qt::PlainText);
  t->setObjectName(QStringLiteral("entry-title"));
  texts->addWidget(t);
  if (!subtitle.isEmpty()) {
    // Wrapped to at most its lines, the last one ending in an ellipsis when the text goes on.
    auto* s = new ClampedText(subtitleLines, this);
    s->setObjectName(QStringLiteral("entry-subtitle"));
    QPalette muted = s->palette();
    muted.setColor(QPalette::WindowText, muted.color(QPalette::PlaceholderText));
    s->setPalette(muted);
    QFont f = s->font();
    f.setPointSizeF(f.pointSizeF() * 0.9);
    s->setFont(f);
    s->setText(subtitle);
    texts->addWidget(s);
  }
  row->addLayout(texts, 1);
  if (trailing) row->addWidget(trailing, 0, Qt::AlignVCenter);
}

void DenseEntry::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && action_)
    action_();
}

void DenseEntry::keyPressEvent(QKeyEvent* e) {
  if (action_ &&
      (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space))
    action_();
  else
    QWidget::keyPressEvent(e);
}

void takeEntriesLater(QVBoxLayout* column) {
  while (QLayoutItem* item = column->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      w->setParent(nullptr);
      w->deleteLater();
    }
    delete item;
  }
}
