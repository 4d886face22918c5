/*
 * Builds the small widgets, fonts and texts that the catalogue pages have in common. Widgets made
 * with a parent belong to it through Qt's ownership; colours come from the caller or from the
 * theme as it stands at the call.
 */
#include "screens/page_parts.h"

#include <QLabel>
#include <QScrollArea>

#include "l10n/app_localizations.h"
#include "ui/app_icons.h"
#include "ui/fit_scroll.h"
#include "ui/theme.h"

QLabel* pageLabel(const QString& text, QWidget* parent, bool wrap) {
  auto* l = new QLabel(text, parent);
  l->setTextFormat(Qt::PlainText);
  l->setWordWrap(wrap);
  return l;
}

// Text sits under different palette roles in different widgets, so both are set; the other roles
// keep their colours.
void setTextColour(QWidget* w, const QColor& c) {
  QPalette pal = w->palette();
  pal.setColor(QPalette::WindowText, c);
  pal.setColor(QPalette::Text, c);
  w->setPalette(pal);
}

QFont scaledFont(QFont f, double factor, QFont::Weight weight, bool italic) {
  f.setPointSizeF(f.pointSizeF() * factor);
  f.setWeight(weight);
  f.setItalic(italic);
  return f;
}

// Kilobytes are whole and cut off, megabytes keep one decimal: 2047 gives "1", 1048575 gives
// "1023", and 1572864 gives "1.5" in the megabyte text.
QString pageSizeText(qint64 bytes) {
  const AppLocalizations& t = l10n();
  if (bytes < 1024) return t.unitBytes(QString::number(bytes));
  if (bytes < 1048576) return t.unitKilobytes(QString::number(bytes / 1024));
  return t.settingsSizeMb(QString::number(double(bytes) / 1048576.0, 'f', 1));
}

QWidget* pageDivider(QWidget* parent) {
  auto* line = new QWidget(parent);
  line->setFixedHeight(1);
  line->setAutoFillBackground(true);
  QPalette pal = line->palette();
  pal.setColor(QPalette::Window, Theme::current().outlineVariant);
  line->setPalette(pal);
  return line;
}

QLabel* pageIcon(uint codePoint, const QColor& colour, int px, QWidget* parent) {
  auto* icon = new QLabel(parent);
  // The parent's pixel ratio keeps the icon sharp on scaled screens; without a parent 1.0 is used.
  icon->setPixmap(AppIcons::pixmap(codePoint, colour, px, parent ? parent->devicePixelRatioF() : 1.0));
  icon->setAlignment(Qt::AlignCenter);
  return icon;
}

QScrollArea* pageScrollArea(QWidget* parent) {
  auto* scroll = new QScrollArea(parent);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  return scroll;
}

QScrollArea* scrollingSheetContent(QWidget* content) { return sheetScroll(content); }
