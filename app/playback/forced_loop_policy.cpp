/*
 * Works out how long a looping or endless track plays, which duration is shown for it and how it
 * is cut. The settings snapshot and the transport's loop mode meet in mode(), on which the
 * displayed durations and the track end build. An empty optional stands for an unknown length.
 */
#include "playback/forced_loop_policy.h"

#include <algorithm>
#include <cmath>

#include "persistence/user_settings.h"

ForcedLoopMode forcedLoopModeFromText(const QString& text) {
  if (text == QLatin1String("on")) return ForcedLoopMode::On;
  if (text == QLatin1String("infinite")) return ForcedLoopMode::Infinite;
  return ForcedLoopMode::Off;
}

ForcedLoopSettings ForcedLoopSettings::read(const UserSettings* s) {
  ForcedLoopSettings out;
  if (!s) return out;
  out.mode = forcedLoopModeFromText(s->forceLoopMode());
  out.loopCount = int(s->loopCount());
  out.fadeOut = s->forceFadeoutEnabled();
  out.fadeSecs = s->fadeoutSeconds();
  const double length = s->defaultTrackLengthSeconds();
  // A stored length that is NaN, infinite, zero or negative falls back to 150 seconds.
  out.defaultTrackLength = std::isfinite(length) && length > 0 ? length : 150.0;
  return out;
}

ForcedLoopMode ForcedLoopPolicy::mode() const {
  switch (loopMode_) {
    case LoopMode::Track:
      return ForcedLoopMode::Infinite;
    case LoopMode::Queue:
      return ForcedLoopMode::Off;
    case LoopMode::Off:
      break;
  }
  return settings_.mode;
}

double ForcedLoopPolicy::nominalLength(std::optional<double> durationS) const {
  return durationS.value_or(0.0) > 0 ? *durationS : settings_.defaultTrackLength;
}

std::optional<double> ForcedLoopPolicy::displayedDuration(double s, bool nativeLoop) const {
  // Written as a negation so that NaN counts as unknown too.
  if (!(s > 0)) return std::nullopt;
  // loopCount counts the repeats after the first pass: 60 s with a count of 2 shows 180 s.
  if (active(nativeLoop) && mode() == ForcedLoopMode::On) return s * (settings_.loopCount + 1);
  return s;
}

std::optional<double> ForcedLoopPolicy::displayedAtLoad(bool nativeLoop, double given,
                                                        std::optional<double> known) const {
  const bool on = mode() == ForcedLoopMode::On;
  // With a native loop only the caller's length can give a duration, and only in mode On; `known`
  // is not used.
  if (nativeLoop)
    return on && given > 0 ? std::optional<double>(given * (settings_.loopCount + 1))
                           : std::nullopt;
  if (active(nativeLoop) && on)
    return known ? std::optional<double>(*known * (settings_.loopCount + 1)) : std::nullopt;
  return known;
}

double ForcedLoopPolicy::trackEndSeconds(std::optional<double> displayed) const {
  if (mode() == ForcedLoopMode::Infinite) return 0.0;
  return displayed.value_or(0.0);
}

LoopCutAction ForcedLoopPolicy::cutAction(std::optional<double> known, qint64 listenedMs) const {
  if (!(known.value_or(0.0) > 0)) return LoopCutAction::None;
  // For a known length of 150 s, 90 s listened plays on to the end, while 200 s goes to the fade
  // or the stop.
  if (listenedMs / 1000.0 < *known) return LoopCutAction::PlayToNominalEnd;
  if (fadesOut()) return LoopCutAction::FadeOut;
  return LoopCutAction::StopNow;
}
