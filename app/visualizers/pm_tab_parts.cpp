#include "visualizers/pm_tab_parts.h"

#include "ui/theme.h"
#include "visualizers/viz_icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

QLabel* pmLabel(const QString& text, QWidget* parent, double scale) {
  auto* l = new QLabel(text, parent);
  l->setTextFormat(Qt::PlainText);
  if (scale != 1.0) {
    QFont f = l->font();
    f.setPointSizeF(f.pointSizeF() * scale);
    l->setFont(f);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, Theme::current().onSurfaceVariant);
    l->setPalette(p);
  }
  return l;
}

QPushButton* pmTextButton(const QString& text, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  b->setFlat(true);
  b->setCursor(Qt::PointingHandCursor);
  return b;
}

QWidget* pmIconRow(unsigned icon, QWidget* title, QWidget* secondLine, QWidget* trailing,
                   QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(16, 6, 12, 6);
  h->setSpacing(16);
  auto* glyph = new QLabel(row);
  glyph->setPixmap(vizIcon(icon, Theme::current().onSurfaceVariant, 24).pixmap(24, 24));
  h->addWidget(glyph);
  auto* col = new QVBoxLayout;
  col->setSpacing(2);
  col->addWidget(title);
  col->addWidget(secondLine);
  h->addLayout(col, 1);
  if (trailing) h->addWidget(trailing);
  return row;
}

void pmDropRows(QVBoxLayout* rows) {
  while (QLayoutItem* item = rows->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
}
