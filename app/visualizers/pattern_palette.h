#pragma once
// PatternPalette: the seven colour schemes of the tracker pattern view, each imitating the
// look of a tracker, selected by "vis.pattern_palette" (clamped to 0..6). The engine's
// renderer gets only the index; the fallback painters draw with the values. Any thread.

#include <QList>
#include <QRgb>
#include <QString>

#include <optional>

enum class PatternVolStyle { solid = 0, gradient, segmented };
enum class PatternHeaderStyle { strip = 0, corner };

struct PatternPalette {
  QString name;
  QRgb background;
  QRgb headerBackground;
  QRgb headerText;
  QRgb rowNumber;
  QRgb rowNumberBeat;
  QRgb note;
  QRgb empty;
  QRgb instrument;
  QRgb volume;
  QRgb effect;
  std::optional<QRgb> effectValue;
  QRgb cursorBar;
  std::optional<QRgb> cursorText;
  QRgb beatTint;
  QRgb separator;
  double separatorWidth;
  QRgb volumeBar;
  PatternVolStyle volumeStyle;
  std::optional<QList<QRgb>> volumeGradient;
  std::optional<QRgb> volumeLow;
  std::optional<QRgb> volumeHigh;
  double volumeBarWidth;
  PatternHeaderStyle headerStyle;
  bool pinsBar;         // the engine is held to scroll mode 0
  bool forcesNoSmooth;  // smooth scrolling and the pinned row go to the engine as off

  static constexpr int kCount = 7;
  static const QList<PatternPalette>& all();
  static int clampIndex(qint64 index);
  static const PatternPalette& at(qint64 index);  // clamped
  static bool selectedPinsBar(qint64 index);
  static bool selectedForcesNoSmooth(qint64 index);
};
