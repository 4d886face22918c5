#pragma once
// The look of the screens' tab bars and sliders as the theme draws them: flat tabs whose
// selected one is underlined in the primary colour, and a slider with a rounded track and a
// round handle, filled in the primary colour or in an accent of its own. GUI thread.

class QColor;
class QSlider;
class QTabBar;

void styleUnderlineTabs(QTabBar* tabs);
void styleSlider(QSlider* slider);
void styleSlider(QSlider* slider, const QColor& accent);
