/*
 * Builds a clickable head row above a scroll area and switches between a short plain line and the
 * full note. Clicks on the row and on the chevron both end in setExpanded, which stores the state,
 * calls refresh and emits toggled. refresh derives the icon, the text, the visibility and the
 * height limit from expanded_ and note_, so a change to either must be followed by it.
 */
#include "blocks/collapsible_note.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "blocks/note_markdown.h"
#include "blocks/note_text.h"
#include "ui/app_icons.h"
#include "ui/clamped_text.h"
#include "ui/theme.h"

namespace {
constexpr uint kExpand = 0xE5CF;
constexpr uint kCollapse = 0xE5CE;
}  // namespace

CollapsibleNote::CollapsibleNote(const QString& note, Look look, QWidget* parent)
    : QWidget(parent), look_(look) {
  const ColorScheme& s = Theme::current();
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(4);

  head_ = new QWidget(this);
  head_->setCursor(Qt::PointingHandCursor);
  head_->installEventFilter(this);
  auto* row = new QHBoxLayout(head_);
  row->setContentsMargins(0, 4, 0, 4);
  row->setSpacing(8);
  if (look_.leadingIcon) {
    auto* icon = new QLabel(head_);
    icon->setPixmap(AppIcons::pixmap(*look_.leadingIcon, s.onSurfaceVariant, 16,
                                     devicePixelRatioF()));
    row->addWidget(icon, 0, Qt::AlignTop);
  }
  line_ = new ClampedText(2, head_);
  if (look_.pointSize > 0) {
    QFont f = line_->font();
    f.setPointSizeF(look_.pointSize);
    line_->setFont(f);
  }
  QPalette pal = line_->palette();
  pal.setColor(QPalette::WindowText, s.onSurfaceVariant);
  line_->setPalette(pal);
  // Mouse events pass through the text to head_, where the event filter turns them into a toggle.
  line_->setAttribute(Qt::WA_TransparentForMouseEvents);
  row->addWidget(line_, 1);
  chevron_ = new QToolButton(head_);
  chevron_->setAutoRaise(true);
  chevron_->setIconSize(QSize(20, 20));
  // The button handles its own mouse events, so a click on it does not reach head_ and needs this
  // connection.
  connect(chevron_, &QToolButton::clicked, this, [this] { setExpanded(!expanded_); });
  row->addWidget(chevron_, 0, Qt::AlignTop | Qt::AlignRight);
  col->addWidget(head_);

  full_ = new QScrollArea(this);
  full_->setWidgetResizable(true);
  full_->setFrameShape(QFrame::NoFrame);
  full_->viewport()->setAutoFillBackground(false);
  col->addWidget(full_);
  // Comes last because setNote and refresh use line_, chevron_ and full_.
  setNote(note);
}

void CollapsibleNote::setNote(const QString& note) {
  note_ = note;
  auto* md = new NoteMarkdown(note, [this](const QString& a) { openExternalLink(this, a); });
  md->setAutoFillBackground(false);
  // takeWidget gives ownership back, so the old view is deleted here; on the first call it returns
  // null and the delete does nothing. The scroll area owns the new view from setWidget on.
  delete full_->takeWidget();
  full_->setWidget(md);
  refresh();
}

void CollapsibleNote::setExpanded(bool expanded) {
  // Setting the state it already has emits no signal.
  if (expanded == expanded_) return;
  expanded_ = expanded;
  refresh();
  emit toggled(expanded_);
}

void CollapsibleNote::refresh() {
  chevron_->setIcon(AppIcons::icon(expanded_ ? kCollapse : kExpand,
                                   Theme::current().onSurfaceVariant, 20));
  // Expanded, the row keeps a line's height so the chevron does not jump.
  line_->setText(expanded_ ? QString() : noteToPlainLine(note_));
  full_->setVisible(expanded_);
  // With the default fraction of 0.3, a window 900 high allows 270; a very low window still leaves
  // 48.
  if (QWidget* w = window())
    full_->setMaximumHeight(std::max(48, int(w->height() * look_.maxHeightFraction)));
}

bool CollapsibleNote::eventFilter(QObject* watched, QEvent* event) {
  if (watched == head_ && event->type() == QEvent::MouseButtonRelease) {
    auto* m = static_cast<QMouseEvent*>(event);
    // A press dragged off the row before the release does not toggle.
    if (m->button() == Qt::LeftButton && head_->rect().contains(m->position().toPoint())) {
      setExpanded(!expanded_);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// The constructor may run before the note sits in its final window, so the height limit is worked
// out again on showing.
void CollapsibleNote::showEvent(QShowEvent*) { refresh(); }
