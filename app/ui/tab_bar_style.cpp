/*
 * Builds style sheets for tab bars and sliders from the current colour scheme. The colours are
 * written into the sheet as text when a function runs, so a widget styled before a scheme change
 * needs styling again to follow it.
 */
#include "ui/tab_bar_style.h"

#include <QSlider>
#include <QTabBar>

#include "ui/theme.h"

void styleUnderlineTabs(QTabBar* tabs) {
  const ColorScheme& s = Theme::current();
  tabs->setDrawBase(false);
  // Unselected tabs carry a transparent border of the same 3px, so selecting one does not shift
  // its text.
  tabs->setStyleSheet(
      QStringLiteral("QTabBar { outline: none; }"
                     "QTabBar::tab { background: transparent; border: none; color: %1;"
                     " padding: 12px 14px 10px 14px; border-bottom: 3px solid transparent; }"
                     "QTabBar::tab:selected { color: %2; border-bottom: 3px solid %2; }"
                     "QTabBar::tab:hover:!selected { color: %3; }")
          .arg(cssColor(s.onSurfaceVariant), cssColor(s.primary), cssColor(s.onSurface)));
}

void styleSlider(QSlider* slider) { styleSlider(slider, Theme::current().primary); }

void styleSlider(QSlider* slider, const QColor& accent) {
  const ColorScheme& s = Theme::current();
  slider->setMinimumHeight(28);
  // The negative margins let the handle overhang the groove: 4 + 7 + 7 gives its 18px height.
  slider->setStyleSheet(
      QStringLiteral(
          "QSlider::groove:horizontal { height: 4px; background: %1; border-radius: 2px; }"
          "QSlider::sub-page:horizontal { background: %2; border-radius: 2px; }"
          "QSlider::handle:horizontal { background: %2; width: 18px; height: 18px;"
          " margin: -7px 0; border-radius: 9px; }")
          .arg(cssColor(s.surfaceContainerHighest), cssColor(accent)));
}
