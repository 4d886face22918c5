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
#include "ui/focus_order.h"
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

namespace {
constexpr char kEntryKey[] = "quavenEntryKey";
}

void EntryKeys::setKey(QWidget* entry, const QString& key) { entry->setProperty(kEntryKey, key); }

QList<QWidget*> EntryKeys::entries() const {
  QList<QWidget*> out;
  for (QWidget* w : list_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
    if (w->property(kEntryKey).isValid()) out << w;
  return out;
}

void EntryKeys::park() {
  QWidget* focus = list_->window()->focusWidget();
  if (!focus || !list_->isAncestorOf(focus)) return;
  const QList<QWidget*> all = entries();
  for (int i = 0; i < all.size(); ++i)
    if (all[i] == focus || all[i]->isAncestorOf(focus)) {
      key_ = all[i]->property(kEntryKey).toString();
      index_ = i;
    }
  if (!key_) key_ = QString();
  list_->setFocus(Qt::OtherFocusReason);
}

void EntryKeys::settle() {
  const QList<QWidget*> all = entries();
  QList<QWidget*> stops;
  for (QWidget* entry : all) {
    if ((entry->focusPolicy() & Qt::TabFocus) == Qt::TabFocus) stops << entry;
    stops << focusorder::stops(entry);
  }
  // After the control before the list, the scrolling page that holds it included: placed
  // after a control further up, they would come before the page's own stop.
  QWidget* window = list_->window();
  for (QWidget* w = list_->previousInFocusChain(); w && w != list_ && w != window;
       w = w->previousInFocusChain())
    if ((w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !list_->isAncestorOf(w) &&
        !stops.contains(w)) {
      focusorder::placeAfter(w, stops);
      break;
    }
  if (!key_ || list_->window()->focusWidget() != list_ || all.isEmpty()) return;
  int at = std::clamp(index_, 0, int(all.size()) - 1);
  for (int i = 0; i < all.size(); ++i)
    if (all[i]->property(kEntryKey).toString() == *key_) at = i;
  // The entry itself when it takes the keys, else its first control (a delete button), else
  // the next entry that has one. A disabled one (an import that runs) leaves them parked.
  for (int i = at; i < all.size(); ++i) {
    QWidget* entry = all[i];
    QWidget* target = entry->focusPolicy() & Qt::TabFocus ? entry : focusorder::stops(entry).value(0);
    if (!target || !target->isEnabled()) {
      if (i == at && !entry->isEnabled()) return;
      continue;
    }
    target->setFocus(Qt::OtherFocusReason);
    key_.reset();
    return;
  }
}
