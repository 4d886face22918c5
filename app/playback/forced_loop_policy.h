#pragma once
// The forced loop: how long a track that never ends by itself plays, shown and cut. The
// policy answers from a snapshot of the settings (taken again on every settings change)
// and the transport's loop mode, which overrides the settings: looping the queue turns the
// forced loop off, looping the track makes it infinite. Plain values; any thread.

#include <QString>
#include <QtGlobal>
#include <optional>

#include "engine/engine_types.h"

class UserSettings;

// The transport's loop button ("playback.transport_loop_mode").
enum class LoopMode { Off = 0, Queue = 1, Track = 2 };

// The forced-loop settings as one snapshot; the defaults when there are no settings.
struct ForcedLoopSettings {
  ForcedLoopMode mode = ForcedLoopMode::Off;  // "playback.force_loop_mode"
  int loopCount = 2;
  bool fadeOut = false;
  double fadeSecs = 3.0;
  double defaultTrackLength = 150.0;  // a track of unknown length plays this long

  static ForcedLoopSettings read(const UserSettings* settings);
  bool operator==(const ForcedLoopSettings&) const = default;
};

// The stored text of a forced-loop mode ("off", "on", "infinite"); anything else is off.
ForcedLoopMode forcedLoopModeFromText(const QString& text);

enum class LoopCutAction { None, PlayToNominalEnd, FadeOut, StopNow };

class ForcedLoopPolicy {
public:
  void setSettings(const ForcedLoopSettings& settings) { settings_ = settings; }
  const ForcedLoopSettings& settings() const { return settings_; }
  void setLoopMode(LoopMode mode) { loopMode_ = mode; }
  LoopMode loopMode() const { return loopMode_; }

  // The mode in force: the loop button's, else the settings'.
  ForcedLoopMode mode() const;
  bool wanted() const { return mode() != ForcedLoopMode::Off; }
  // The player loops the track itself (a decoder that loops natively does it alone).
  bool active(bool nativeLoop) const { return wanted() && !nativeLoop; }
  bool fadesOut() const { return settings_.fadeOut && settings_.fadeSecs > 0; }

  // The length the engine plays a track for, given its known length.
  double nominalLength(std::optional<double> durationS) const;
  // The duration shown for a track of s seconds (none when unknown).
  std::optional<double> displayedDuration(double s, bool nativeLoop) const;
  // The duration shown right after a load: given (the caller's length), known (given or
  // the engine's).
  std::optional<double> displayedAtLoad(bool nativeLoop, double given,
                                        std::optional<double> known) const;
  // Where the producer ends the track (0: never).
  double trackEndSeconds(std::optional<double> displayed) const;
  // What happens to a looping track when the forced loop is turned off.
  LoopCutAction cutAction(std::optional<double> knownDuration, qint64 listenedMs) const;

private:
  ForcedLoopSettings settings_;
  LoopMode loopMode_ = LoopMode::Off;
};
