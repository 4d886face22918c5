/*
 * Turns a seed colour into a full colour scheme and installs that scheme on the application. The
 * seed is converted from sRGB through linear RGB and XYZ to lightness, chroma and hue; palettes
 * then keep hue and chroma while each role picks a tone, which is converted back to sRGB. Applying
 * a scheme stores it in one process-wide slot, then derives the palette and the style sheet from
 * it. The desktop's darkness has to be sampled before that first palette change. Separate helpers
 * measure and adjust contrast, and hand palettes down widget trees.
 */
#include "ui/theme.h"

#include <QWidget>

#include <QApplication>
#include <QPalette>
#include <QStyleHints>
#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;
// D65 white point.
constexpr double kXn = 0.95047, kYn = 1.0, kZn = 1.08883;

double linearToGamma(double c) {
  return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
}
double gammaToLinear(double c) {
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
// The cube root is replaced by a straight line near black, where its slope would grow without
// bound. Both branches give 6/29 at t = (6/29)^3, so the curve has no jump; labFInv switches at
// that same 6/29.
double labF(double t) {
  constexpr double d = 6.0 / 29.0;
  return t > d * d * d ? std::cbrt(t) : t / (3 * d * d) + 4.0 / 29.0;
}
double labFInv(double t) {
  constexpr double d = 6.0 / 29.0;
  return t > d ? t * t * t : 3 * d * d * (t - 4.0 / 29.0);
}

struct Rgb {
  double r, g, b;
  // The tolerance absorbs rounding in the matrix arithmetic, so colours lying exactly on the
  // gamut's edge still count as inside.
  bool inGamut() const {
    constexpr double e = 1e-9;
    return r >= -e && r <= 1 + e && g >= -e && g <= 1 + e && b >= -e && b <= 1 + e;
  }
};

// The result is not clamped: a component below 0 or above 1 is how the caller learns that sRGB
// lacks this colour. For l = 50, fy is 66/116, about 0.569, and y about 0.184.
Rgb lchToLinearRgb(double l, double c, double hDeg) {
  const double h = hDeg * kPi / 180.0;
  const double a = c * std::cos(h), bb = c * std::sin(h);
  const double fy = (l + 16.0) / 116.0;
  const double x = kXn * labFInv(fy + a / 500.0);
  const double y = kYn * labFInv(fy);
  const double z = kZn * labFInv(fy - bb / 200.0);
  return {3.2404542 * x - 1.5371385 * y - 0.4985314 * z,
          -0.9692660 * x + 1.8760108 * y + 0.0415560 * z,
          0.0556434 * x - 0.2040259 * y + 1.0572252 * z};
}

// The hue comes out in degrees from 0 up to 360. For greys a and b are nearly zero, so the hue is
// then little more than rounding noise and the chroma is what matters.
void colorToLch(const QColor& col, double& l, double& c, double& h) {
  const double r = gammaToLinear(col.redF()), g = gammaToLinear(col.greenF()),
               b = gammaToLinear(col.blueF());
  const double x = 0.4124564 * r + 0.3575761 * g + 0.1804375 * b;
  const double y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b;
  const double z = 0.0193339 * r + 0.1191920 * g + 0.9503041 * b;
  const double fx = labF(x / kXn), fy = labF(y / kYn), fz = labF(z / kZn);
  l = 116.0 * fy - 16.0;
  const double a = 500.0 * (fx - fy), bb = 200.0 * (fy - fz);
  c = std::hypot(a, bb);
  h = std::atan2(bb, a) * 180.0 / kPi;
  if (h < 0) h += 360.0;
}

// Clamping hides out-of-range components by shifting the colour, so tone() brings the chroma into
// gamut before calling this.
QColor fromLinear(const Rgb& rgb) {
  auto ch = [](double v) {
    return std::clamp(int(std::lround(linearToGamma(std::clamp(v, 0.0, 1.0)) * 255.0)), 0, 255);
  };
  return QColor(ch(rgb.r), ch(rgb.g), ch(rgb.b));
}

double relativeLuminance(const QColor& c) {
  return 0.2126 * gammaToLinear(c.redF()) + 0.7152 * gammaToLinear(c.greenF()) +
         0.0722 * gammaToLinear(c.blueF());
}

// The desktop's own palette, read before ours replaces it, tells whether the desktop is dark.
bool& systemDarkSlot() {
  // Evaluated once, on the first call, and kept for the life of the process. A first call after
  // Theme::apply has set its palette would measure our own window colour instead of the desktop's.
  static bool dark = QGuiApplication::palette().color(QPalette::Window).lightnessF() < 0.5;
  return dark;
}
bool systemIsDark() { return systemDarkSlot(); }

}  // namespace

// Opaque colours become #rrggbb. Otherwise alpha is written as an integer from 0 to 255, so an
// opacity of 0.38 appears as 97.
QString cssColor(const QColor& c) {
  if (c.alpha() == 255) return c.name(QColor::HexRgb);
  return QStringLiteral("rgba(%1,%2,%3,%4)")
      .arg(c.red())
      .arg(c.green())
      .arg(c.blue())
      .arg(c.alpha());
}

// The lightness of c is dropped: colours differing only in tone yield the same palette.
TonalPalette TonalPalette::fromColor(const QColor& c) {
  double l, ch, h;
  colorToLch(c, l, ch, h);
  return {h, ch};
}

// Tones outside 0 to 100 are clamped, and the two ends return exact black and white without any
// conversion.
QColor TonalPalette::tone(double t) const {
  t = std::clamp(t, 0.0, 100.0);
  if (t <= 0.0) return QColor(0, 0, 0);
  if (t >= 100.0) return QColor(255, 255, 255);
  Rgb rgb = lchToLinearRgb(t, chroma_, hue_);
  if (rgb.inGamut()) return fromLinear(rgb);
  // Keep the tone and the hue; give up chroma until the colour exists in sRGB.
  double lo = 0.0, hi = chroma_;
  // Bisection: lo stays in gamut (zero chroma is a grey, which sRGB has) and hi stays outside.
  // After 24 halvings a starting chroma of 48 is pinned to about 0.000003, so lo is as vivid as
  // this tone allows.
  for (int i = 0; i < 24; ++i) {
    const double mid = (lo + hi) / 2;
    if (lchToLinearRgb(t, mid, hue_).inGamut())
      lo = mid;
    else
      hi = mid;
  }
  return fromLinear(lchToLinearRgb(t, lo, hue_));
}

double toneOf(const QColor& c) {
  double l, ch, h;
  colorToLch(c, l, ch, h);
  return l;
}

// The swap makes the order of the arguments irrelevant. Black against white gives 1.05 / 0.05 =
// 21, equal colours give 1. Alpha is ignored.
double contrastRatio(const QColor& a, const QColor& b) {
  double la = relativeLuminance(a), lb = relativeLuminance(b);
  if (la < lb) std::swap(la, lb);
  return (la + 0.05) / (lb + 0.05);
}

QColor readableOn(const QColor& fg, const QColor& bg, double minRatio) {
  if (contrastRatio(fg, bg) >= minRatio) return fg;
  const QColor white(255, 255, 255), black(0, 0, 0);
  // The ratios of white and black against one background multiply to 21, so the better of them is
  // at least about 4.58. The default minimum of 4.5 can therefore be met on any opaque background.
  const QColor toward = contrastRatio(white, bg) >= contrastRatio(black, bg) ? white : black;
  constexpr int kSteps = 40;
  // Mixes in steps of 1/40 and stops at the first that passes, keeping as much of fg as that step
  // size allows. Step 40 would be toward itself, returned after the loop even if a higher minRatio
  // stays out of reach.
  for (int i = 1; i < kSteps; ++i) {
    const double t = double(i) / kSteps;
    const QColor c = QColor::fromRgbF(fg.redF() + (toward.redF() - fg.redF()) * t,
                                      fg.greenF() + (toward.greenF() - fg.greenF()) * t,
                                      fg.blueF() + (toward.blueF() - fg.blueF()) * t);
    if (contrastRatio(c, bg) >= minRatio) return c;
  }
  return toward;
}

namespace {
// Dynamic property marking widgets whose palette came from a spread. setPalette sets WA_SetPalette
// in that case too, so the attribute alone cannot tell them from widgets with a palette of their
// own.
constexpr const char* kSpreadMark = "quavenSpreadPalette";
}  // namespace

void spreadPaletteTo(QWidget* w, const std::optional<QPalette>& palette) {
  // Windows and widgets that chose their own palette are left alone, both when spreading and when
  // taking a spread back.
  if (w->isWindow() ||
      (w->testAttribute(Qt::WA_SetPalette) && !w->property(kSpreadMark).toBool()))
    return;
  if (palette) {
    w->setPalette(*palette);
    w->setProperty(kSpreadMark, true);
  } else {
    w->setPalette(QPalette());
    // With the attribute cleared and the mark removed (an invalid QVariant deletes a dynamic
    // property), the widget counts as having no palette of its own, and a later spread can claim
    // it again.
    w->setAttribute(Qt::WA_SetPalette, false);
    w->setProperty(kSpreadMark, QVariant());
  }
}

// The root is set unconditionally, even if it is a window or already has a palette, and it gets no
// mark.
void spreadPalette(QWidget* root, const std::optional<QPalette>& palette) {
  if (palette) {
    root->setPalette(*palette);
  } else {
    root->setPalette(QPalette());
    root->setAttribute(Qt::WA_SetPalette, false);
  }
  // findChildren searches recursively, so descendants of a skipped widget are still visited and
  // judged on their own.
  for (QWidget* w : root->findChildren<QWidget*>()) spreadPaletteTo(w, palette);
}

// Replaces the alpha that c had instead of multiplying it.
QColor withOpacity(QColor c, double opacity) {
  c.setAlphaF(float(std::clamp(opacity, 0.0, 1.0)));
  return c;
}

ColorScheme ColorScheme::fromSeed(const QColor& seed, Brightness brightness) {
  const TonalPalette source = TonalPalette::fromColor(seed.toRgb());
  const double hue = source.hue();
  // The floor of 48 gives a dull seed a vivid primary; the secondary and neutral palettes use
  // fixed low chroma and take just the hue from the seed.
  const TonalPalette p(hue, std::max(source.chroma(), 48.0));
  const TonalPalette s(hue, 16.0);
  // fmod wraps the rotated hue: 320 + 60 becomes 20.
  const TonalPalette t(std::fmod(hue + 60.0, 360.0), 24.0);
  const TonalPalette n(hue, 4.0);
  const TonalPalette nv(hue, 8.0);
  // Independent of the seed, so errors stay red in any scheme.
  const TonalPalette e(30.0, 84.0);

  ColorScheme cs;
  cs.brightness = brightness;
  const bool light = brightness == Brightness::Light;
  // Each colour and the one drawn on it sit at least 60 tones apart: 40/100 and 90/10 in light,
  // 80/20 and 30/90 in dark. Changing one tone means checking its partner.
  auto roles = [light](const TonalPalette& pal, QColor& main, QColor& on, QColor& cont,
                       QColor& onCont) {
    main = pal.tone(light ? 40 : 80);
    on = pal.tone(light ? 100 : 20);
    cont = pal.tone(light ? 90 : 30);
    onCont = pal.tone(light ? 10 : 90);
  };
  roles(p, cs.primary, cs.onPrimary, cs.primaryContainer, cs.onPrimaryContainer);
  roles(s, cs.secondary, cs.onSecondary, cs.secondaryContainer, cs.onSecondaryContainer);
  roles(t, cs.tertiary, cs.onTertiary, cs.tertiaryContainer, cs.onTertiaryContainer);
  roles(e, cs.error, cs.onError, cs.errorContainer, cs.onErrorContainer);
  // The container tones step away from the surface as they rise: light darkens from 98 to 90, dark
  // lightens from 6 to 22.
  cs.surface = n.tone(light ? 98 : 6);
  cs.onSurface = n.tone(light ? 10 : 90);
  cs.onSurfaceVariant = nv.tone(light ? 30 : 80);
  cs.surfaceContainerLow = n.tone(light ? 96 : 10);
  cs.surfaceContainer = n.tone(light ? 94 : 12);
  cs.surfaceContainerHigh = n.tone(light ? 92 : 17);
  cs.surfaceContainerHighest = n.tone(light ? 90 : 22);
  cs.outline = nv.tone(light ? 50 : 60);
  cs.outlineVariant = nv.tone(light ? 80 : 30);
  cs.inverseSurface = n.tone(light ? 20 : 90);
  cs.onInverseSurface = n.tone(light ? 95 : 20);
  cs.inversePrimary = p.tone(light ? 80 : 40);
  cs.shadow = QColor(0, 0, 0);
  cs.scrim = QColor(0, 0, 0);
  return cs;
}

// The match is exact and case-sensitive; an empty or unknown mode takes the system's brightness.
Brightness Theme::brightnessForMode(const QString& mode) {
  if (mode == QLatin1String("light")) return Brightness::Light;
  if (mode == QLatin1String("dark")) return Brightness::Dark;
  return systemIsDark() ? Brightness::Dark : Brightness::Light;
}

QPalette Theme::palette(const ColorScheme& s) {
  QPalette pal;
  pal.setColor(QPalette::Window, s.surface);
  pal.setColor(QPalette::WindowText, s.onSurface);
  pal.setColor(QPalette::Base, s.surfaceContainerLow);
  pal.setColor(QPalette::AlternateBase, s.surfaceContainer);
  pal.setColor(QPalette::Text, s.onSurface);
  pal.setColor(QPalette::PlaceholderText, s.onSurfaceVariant);
  pal.setColor(QPalette::Button, s.surfaceContainerHigh);
  pal.setColor(QPalette::ButtonText, s.primary);
  pal.setColor(QPalette::BrightText, s.error);
  pal.setColor(QPalette::Highlight, s.primary);
  pal.setColor(QPalette::HighlightedText, s.onPrimary);
  pal.setColor(QPalette::Link, s.primary);
  pal.setColor(QPalette::LinkVisited, s.tertiary);
  pal.setColor(QPalette::ToolTipBase, s.inverseSurface);
  pal.setColor(QPalette::ToolTipText, s.onInverseSurface);
  pal.setColor(QPalette::Light, s.surfaceContainerHighest);
  pal.setColor(QPalette::Midlight, s.surfaceContainerHigh);
  pal.setColor(QPalette::Mid, s.outlineVariant);
  pal.setColor(QPalette::Dark, s.outline);
  pal.setColor(QPalette::Shadow, s.shadow);
  const QColor disabled = withOpacity(s.onSurface, 0.38);
  // setColor without a group writes all groups, so these disabled overrides must follow the
  // general assignments above or be overwritten.
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    pal.setColor(QPalette::Disabled, role, disabled);
  return pal;
}

// The first arg call fills %1 to %9 in one pass; the second then takes the lowest markers left,
// %10 and %11. Keep the argument order in step with the numbers when adding a colour.
QString Theme::styleSheet(const ColorScheme& s) {
  // Only what a palette cannot say: rounded, tonal controls. The keyboard's focus is shown by
  // the application's ring alone (keyboard_access.h), never by a control's own outline.
  return QStringLiteral(
             "QPushButton { background: %1; color: %2; border: none; border-radius: 18px;"
             " padding: 8px 20px; min-height: 20px; outline: none; }"
             "QTabBar { outline: none; }"
             "QPushButton:hover { background: %3; }"
             "QPushButton:disabled { background: %4; color: %5; }"
             "QPushButton[flat=\"true\"] { background: transparent; color: %1; }"
             // After the flat rule, which would otherwise draw a disabled text button as live.
             "QPushButton[flat=\"true\"]:disabled { color: %5; }"
             "QLineEdit { background: %6; color: %7; border: 1px solid %8; border-radius: 8px;"
             " padding: 6px 10px; }"
             "QLineEdit:focus { border: 2px solid %1; }"
             "QToolTip { background: %9; color: %10; border: none; padding: 4px 8px; }"
             "QScrollBar:vertical { width: 8px; background: transparent; }"
             "QScrollBar::handle:vertical { background: %8; border-radius: 4px; min-height: 24px; }"
             "QScrollBar::add-line, QScrollBar::sub-line { height: 0; width: 0; }"
             // The style's own disc is filled with the base colour, which in the dark scheme
             // is all but the page's: a ring in the muted ink shows on either.
             "QRadioButton::indicator { width: 16px; height: 16px; border-radius: 10px;"
             " border: 2px solid %11; background: transparent; }"
             "QRadioButton::indicator:checked { border-color: %1; background: qradialgradient("
             "cx:0.5, cy:0.5, radius:0.5, fx:0.5, fy:0.5, stop:0 %1, stop:0.62 %1,"
             " stop:0.68 transparent); }"
             // A translucent ring is drawn in overlapping arcs that read as dashes: keep it opaque.
             "QRadioButton::indicator:disabled { border-color: %8; }"
             "QRadioButton::indicator:checked:disabled { background: qradialgradient("
             "cx:0.5, cy:0.5, radius:0.5, fx:0.5, fy:0.5, stop:0 %8, stop:0.62 %8,"
             " stop:0.68 transparent); }")
      .arg(cssColor(s.primary), cssColor(s.onPrimary), cssColor(s.primary.lighter(110)),
           cssColor(withOpacity(s.onSurface, 0.12)), cssColor(withOpacity(s.onSurface, 0.38)),
           cssColor(s.surfaceContainerHighest), cssColor(s.onSurface), cssColor(s.outline),
           cssColor(s.inverseSurface))
      .arg(cssColor(s.onInverseSurface), cssColor(s.onSurfaceVariant));
}

// Built on first use, so current() returns a complete light scheme even before apply has run.
ColorScheme& Theme::slot() {
  static ColorScheme scheme = ColorScheme::fromSeed(seed(), Brightness::Light);
  return scheme;
}

// The reference is to the slot itself: a caller that holds it sees the new colours after the next
// apply, while copied colours stay as they were.
const ColorScheme& Theme::current() { return slot(); }

void Theme::apply(QApplication* app, const ColorScheme& s) {
  slot() = s;
  // Without an application the scheme is still stored, so painting code can read it through
  // current().
  if (!app) return;
  (void)systemDarkSlot();
  // The darkness slot is read just before this because the modes "light" and "dark" never consult
  // it; a later switch to the system's mode would otherwise sample this palette.
  app->setPalette(palette(s));
  app->setStyleSheet(styleSheet(s));
}

void Theme::applyMode(QApplication* app, const QString& mode) {
  apply(app, ColorScheme::fromSeed(seed(), brightnessForMode(mode)));
}
