#pragma once
// What the tracker pattern view tells the engine's pattern renderer, and what its gestures
// change: the display options from the settings (held back by the palette and by a song
// without pattern data), the look-ahead for such a song, and the gesture state for pinch
// (Ctrl+wheel and +/- with mouse and keyboard), the column-set drag (Up/Down) and the
// channel scroll (drag, wheel, Left/Right). Settings are written through UserSettings,
// whose notification makes the view push the new options. UI thread.

#include <QPoint>

#include <optional>

class QuavenAudio;
class UserSettings;

struct PatternVizPush {
  int palette = 0;
  int scrollMode = 0;
  bool volumeBars = false;
  bool smooth = true;
  bool opaqueBg = false;
  bool pinnedRow = true;
  double size = 1.0;
  int columns = 0;
  friend bool operator==(const PatternVizPush&, const PatternVizPush&) = default;
};

PatternVizPush patternVizPushFor(const UserSettings& settings, bool supported);
// vizWake, then every option call in order.
void pushPatternViz(QuavenAudio& audio, const PatternVizPush& push);

// Seconds of upcoming notes for a song without pattern data: the renderer's own need plus
// 0.5 s when it states one, else from the texture height (400 px before there is one).
double patternLookahead(std::optional<double> futureSeconds, int textureHeightPx);
// Column-set steps for a vertical drag of dy logical pixels (70 px a step).
int patternColumnSteps(double dy);

class PatternGestures {
public:
  PatternGestures(QuavenAudio& audio, UserSettings& settings)
      : audio_(audio), settings_(settings) {}

  // Channel scroll in device pixels, 0..100,000; dragging right moves towards channel 1.
  void scrollBy(double dxLogical, double pixelScale);
  double xScroll() const { return xScroll_; }

  void columnsDragStart();
  void columnsDragUpdate(double dy);

  void pinchStart();
  void pinchUpdate(double scale, int pointers);

  // Mouse and keyboard forms: Ctrl+wheel zooms the text (a notch about 12 %), a plain wheel
  // scrolls the channels; keys: +/- size, Left/Right channels, Up/Down column set.
  // Answer whether the input was used.
  bool wheel(QPoint angleDelta, QPoint pixelDelta, bool ctrl, double pixelScale);
  bool key(int key, double pixelScale);

private:
  void setSize(double size);
  QuavenAudio& audio_;
  UserSettings& settings_;
  double xScroll_ = 0;
  double pinchBase_ = 1.0;
  qint64 dragBaseColumns_ = 0;
  double dragDy_ = 0;
};
