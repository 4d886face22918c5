#pragma once
// Theme: the colour scheme of the whole application, computed from one seed colour, and its
// application to the widgets (QPalette plus a style sheet for the roles a palette lacks).
//
// Tonal palettes are built in CIE LCh: a palette keeps the hue and chroma of its role and
// varies the tone (L*, 0 = black, 100 = white), so that two colours whose tones differ by
// 50 or more always contrast well, whatever the seed. Plain values; the applied scheme is
// process-wide and lives on the GUI thread.

#include <QColor>
#include <QPalette>
#include <QString>
#include <optional>

class QApplication;
class QPalette;

enum class Brightness { Light, Dark };

// One hue and chroma; colour(tone) gives the colour at that tone, chroma reduced into sRGB.
class TonalPalette {
public:
  TonalPalette() = default;
  TonalPalette(double hue, double chroma) : hue_(hue), chroma_(chroma) {}
  static TonalPalette fromColor(const QColor& c);

  QColor tone(double t) const;
  double hue() const { return hue_; }
  double chroma() const { return chroma_; }

private:
  double hue_ = 0.0;
  double chroma_ = 0.0;
};

struct ColorScheme {
  Brightness brightness = Brightness::Light;
  QColor primary, onPrimary, primaryContainer, onPrimaryContainer;
  QColor secondary, onSecondary, secondaryContainer, onSecondaryContainer;
  QColor tertiary, onTertiary, tertiaryContainer, onTertiaryContainer;
  QColor error, onError, errorContainer, onErrorContainer;
  QColor surface, onSurface, onSurfaceVariant;
  QColor surfaceContainerLow, surfaceContainer, surfaceContainerHigh, surfaceContainerHighest;
  QColor outline, outlineVariant;
  QColor inverseSurface, onInverseSurface, inversePrimary;
  QColor shadow, scrim;

  static ColorScheme fromSeed(const QColor& seed, Brightness brightness);
};

// WCAG contrast ratio of two opaque colours (1 to 21).
double contrastRatio(const QColor& a, const QColor& b);
// fg, moved toward white or black (whichever contrasts more with bg) just far enough to reach
// minRatio against bg; fg itself when it already does.
QColor readableOn(const QColor& fg, const QColor& bg, double minRatio = 4.5);
// CIE L* of a colour (0..100).
double toneOf(const QColor& c);

// The colour with the given alpha (0..1), as the screens write "colour at opacity x".
QColor withOpacity(QColor c, double opacity);
// The colour as style sheets and rich text write it.
QString cssColor(const QColor& c);

class QWidget;
// Under the application's style sheet a widget takes the application's palette, not its
// parent's: a surface in colours of its own hands them down itself. spreadPalette gives
// `palette` to root and to every widget below it that keeps no palette of its own (or that
// got its palette from an earlier spread); none hands the application's palette back.
// spreadPaletteTo does the same for one widget (one made below the surface later).
void spreadPalette(QWidget* root, const std::optional<QPalette>& palette);
void spreadPaletteTo(QWidget* widget, const std::optional<QPalette>& palette);

class Theme {
public:
  // The seed of the application's schemes.
  static QColor seed() { return QColor(103, 58, 183); }
  // Accent of the navigation (selected rail items, the circular button).
  static QColor accent() { return QColor(255, 30, 140); }

  // "light", "dark"; anything else follows the system's palette.
  static Brightness brightnessForMode(const QString& mode);
  static QPalette palette(const ColorScheme& s);
  static QString styleSheet(const ColorScheme& s);

  // Makes the scheme current and applies it to the application.
  static void apply(QApplication* app, const ColorScheme& s);
  // The scheme of the seed for a theme mode ("light", "dark", "system"), applied.
  static void applyMode(QApplication* app, const QString& mode);
  static const ColorScheme& current();

private:
  static ColorScheme& slot();
};
