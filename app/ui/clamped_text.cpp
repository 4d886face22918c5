/*
 * Keeps the wrapped lines in lines_: new text, a resize or a font change runs relayout, which
 * stores what layoutLines returns, and paintEvent just draws the stored lines. heightForWidth runs
 * the same layoutLines for a width being tried, without touching lines_, so the height it reports
 * matches the lines drawn at that width.
 */
#include "ui/clamped_text.h"

#include <QEvent>
#include <QPainter>
#include <QTextLayout>

// A limit below 1 becomes 1: layoutLines compares out.size() + 1 with it, and 0 would never match,
// leaving the text uncut.
ClampedText::ClampedText(int maxLines, QWidget* parent)
    : QWidget(parent), maxLines_(std::max(1, maxLines)) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

void ClampedText::setText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  relayout();
}

QStringList ClampedText::layoutLines(int width) const {
  QStringList out;
  if (text_.isEmpty() || width <= 0) return out;
  // One paragraph: a collapsed note reads as a single run of text.
  QString flat = text_;
  flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
  QTextLayout layout(flat, font());
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  for (;;) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    // With a limit of 3, two lines in out make this one the last. elidedText returns the rest
    // unchanged when it fits.
    if (out.size() + 1 == maxLines_) {
      // The last line takes the rest of the text, elided.
      out << fontMetrics().elidedText(flat.mid(line.textStart()).trimmed(), Qt::ElideRight, width);
      break;
    }
    out << flat.mid(line.textStart(), line.textLength()).trimmed();
  }
  layout.endLayout();
  return out;
}

void ClampedText::relayout() {
  const QStringList lines = layoutLines(width());
  const bool taller = lines.size() != lines_.size();
  lines_ = lines;
  if (taller) updateGeometry();
  update();
}

int ClampedText::heightForWidth(int width) const {
  // Empty text still takes the height of one line.
  return int(std::max<qsizetype>(1, layoutLines(width).size())) * fontMetrics().lineSpacing();
}

QSize ClampedText::sizeHint() const {
  // A text 900 px wide asks for 480 and the height it wraps to there.
  const int w = std::min(fontMetrics().horizontalAdvance(text_), 480);
  return {w, heightForWidth(std::max(w, 1))};
}

QSize ClampedText::minimumSizeHint() const { return {0, fontMetrics().lineSpacing()}; }

void ClampedText::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setPen(palette().color(QPalette::WindowText));
  const int step = fontMetrics().lineSpacing();
  for (int i = 0; i < lines_.size(); ++i)
    p.drawText(QRect(0, i * step, width(), step), Qt::AlignLeft | Qt::AlignVCenter, lines_[i]);
}

void ClampedText::resizeEvent(QResizeEvent*) { relayout(); }

void ClampedText::changeEvent(QEvent* e) {
  if (e->type() == QEvent::FontChange) relayout();
  QWidget::changeEvent(e);
}
