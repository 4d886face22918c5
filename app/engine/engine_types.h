#pragma once
// Value types that cross the engine binding (QuavenAudio): output devices,
// subsong probes, loaded files, tracker pattern data, the engine path with its
// subsong suffix, and the small strong types that keep same-typed engine
// arguments (loop settings, pattern layout) from being passed in the wrong
// order. Plain immutable values; usable on any thread.

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>
#include <utility>

// One audio output device as the engine lists it.
struct AudioOutputDevice {
  int index = 0;
  QString name;
  bool isDefault = false;
  bool selected = false;

  friend bool operator==(const AudioOutputDevice&, const AudioOutputDevice&) = default;
};

// One subsong of a probed file (also built from M3U playlists).
struct SubsongInfo {
  int index = 0;  // position in the probe result
  QString path;   // the probed path, as given
  int sub = 0;    // the engine's subsong number ("?subsong=" value)
  std::optional<QString> title;
  std::optional<int> durationMs;

  QString toString() const;
  friend bool operator==(const SubsongInfo&, const SubsongInfo&) = default;
};

// A file the engine opened for the current track (main file and companions).
struct LoadedFile {
  QString name;
  qint64 size = 0;

  friend bool operator==(const LoadedFile&, const LoadedFile&) = default;
};

struct PatternFx {
  QString text;   // 1 to 4 ASCII characters
  int value = 0;  // never negative

  friend bool operator==(const PatternFx&, const PatternFx&) = default;
};

struct PatternCell {
  // -1 empty, -2 note off, -3 note cut, -4 note fade, other negatives empty;
  // 0 and above a semitone number (octave = note / 12).
  int note = -1;
  int instrument = -1;       // -1: none
  int volume = -1;           // -1: none
  QList<PatternFx> effects;  // at most 8, engine order

  friend bool operator==(const PatternCell&, const PatternCell&) = default;
};

struct PatternSong {
  int channels = 0;
  QList<int> orders;     // pattern number at each order position
  QList<int> rowCounts;  // rows of each pattern, by pattern number
  // cells of each pattern, row-major: (row, channel) at row * channels + channel
  QList<QList<PatternCell>> patterns;
};

struct PatternCursor {
  int order = 0;
  int row = 0;
  friend bool operator==(const PatternCursor&, const PatternCursor&) = default;
};

// A file-system path, optionally followed by "?subsong=" and a decimal subsong
// number. Only a trailing suffix of that exact form counts, so a file whose own
// name contains "?subsong=" is never misread.
struct EnginePath {
  QString filePath;
  std::optional<int> subsong;

  // The suffix is added only for subsongs above 0.
  static QString compose(const QString& filePath, int subsong);
  static EnginePath split(const QString& enginePath);
};

// Strong types for engine arguments that share a C type with their neighbours.
template <typename Tag, typename T>
struct StrongValue {
  constexpr explicit StrongValue(T v) : value(v) {}
  T value;
};

// 0 off, 1 on (a fixed number of loops), 2 infinite.
enum class ForcedLoopMode : std::int32_t { Off = 0, On = 1, Infinite = 2 };
using LoopCount = StrongValue<struct LoopCountTag, int>;
using FadeOut = StrongValue<struct FadeOutTag, bool>;
using FadeoutSeconds = StrongValue<struct FadeoutSecondsTag, double>;
using TrackLengthSeconds = StrongValue<struct TrackLengthSecondsTag, double>;

// Pattern view layout: size factor (0.15..2.0) and column set
// (0 full, 1 note and instrument, 2 note only).
using PatternVizSize = StrongValue<struct PatternVizSizeTag, double>;
using PatternVizColumns = StrongValue<struct PatternVizColumnsTag, int>;

// Pointer buttons for projectM; the engine receives held before clicked.
struct ProjectmMouseButtons {
  bool clicked = false;
  bool held = false;
};

// The fifteen projectM parameters, in the order the engine takes them.
struct ProjectmParams {
  bool randomOrder = true;
  bool lockPreset = false;
  bool blend = true;
  double blendSeconds = 0.0;
  double presetSeconds = 0.0;
  int quality = 0;
  int meshWidth = 0;
  int meshHeight = 0;
  double beatSensitivity = 0.0;
  bool hardCut = false;
  double hardCutMinSeconds = 0.0;
  double hardCutSensitivity = 0.0;
  bool aspectCorrection = true;
  bool permissive = true;
  int transitionStyle = -1;  // -1 lets the engine choose
};
