/*
 * Forwards the player's engine calls to the QuavenAudio binding, by two routes. Calls made on the
 * UI thread go through audio(), so whichever comes first runs the start gate before it reaches the
 * engine. The three off-thread calls run on Qt's thread pool and use QuavenAudio::instance()
 * there, leaving the gate and the held reference to the UI thread. A few methods do more than
 * forward: they wrap the loop arguments or turn a failed probe into an empty answer.
 */
#include "playback/quaven_audio_player_engine.h"

#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

#include "engine/quaven_audio.h"

bool QuavenAudioPlayerEngine::loadFile(const QString& p) { return audio().loadFile(p); }
void QuavenAudioPlayerEngine::play() { audio().play(); }
void QuavenAudioPlayerEngine::pause() { audio().pause(); }
void QuavenAudioPlayerEngine::stop() { audio().stop(); }
bool QuavenAudioPlayerEngine::isPlaying() { return audio().isPlaying(); }
void QuavenAudioPlayerEngine::seek(double s) { audio().seek(s); }
bool QuavenAudioPlayerEngine::isSeeking() { return audio().isSeeking(); }
double QuavenAudioPlayerEngine::seekProgressSeconds() { return audio().seekProgressSeconds(); }
double QuavenAudioPlayerEngine::positionSeconds() { return audio().positionSeconds(); }
double QuavenAudioPlayerEngine::durationSeconds() { return audio().durationSeconds(); }
double QuavenAudioPlayerEngine::silentSeconds() { return audio().silentSeconds(); }
void QuavenAudioPlayerEngine::resetSilence() { audio().resetSilence(); }
void QuavenAudioPlayerEngine::setVolume(double v) { audio().setVolume(v); }
void QuavenAudioPlayerEngine::setTrackEndSeconds(double s) { audio().setTrackEndSeconds(s); }

// The binding takes these numbers in wrapper types of their own, while here they are bare. Two
// neighbouring doubles swapped by a caller would still compile, so the pairing of fadeoutSecs and
// trackLengthSecs rests on the argument order.
void QuavenAudioPlayerEngine::setForcedLoop(ForcedLoopMode mode, int loopCount, bool fadeOut,
                                            double fadeoutSecs, double trackLengthSecs) {
  audio().setForcedLoop(mode, LoopCount(loopCount), FadeOut(fadeOut), FadeoutSeconds(fadeoutSecs),
                        TrackLengthSeconds(trackLengthSecs));
}

bool QuavenAudioPlayerEngine::hasNativeLoopSupport() { return audio().hasNativeLoopSupport(); }
bool QuavenAudioPlayerEngine::nextFileAvailable() { return audio().nextFileAvailable(); }

void QuavenAudioPlayerEngine::setNextFile(const QString& p, ForcedLoopMode mode, int loopCount,
                                          bool fadeOut, double fadeoutSecs,
                                          double trackLengthSecs) {
  audio().setNextFile(p, mode, LoopCount(loopCount), FadeOut(fadeOut), FadeoutSeconds(fadeoutSecs),
                      TrackLengthSeconds(trackLengthSecs));
}

void QuavenAudioPlayerEngine::clearNextFile() { audio().clearNextFile(); }
qint64 QuavenAudioPlayerEngine::handoffSerial() { return audio().handoffSerial(); }
QString QuavenAudioPlayerEngine::backendName() { return audio().backendName(); }
QString QuavenAudioPlayerEngine::tagTitle() { return audio().tagTitle(); }
QString QuavenAudioPlayerEngine::tagArtist() { return audio().tagArtist(); }
QString QuavenAudioPlayerEngine::tagAlbum() { return audio().tagAlbum(); }
std::optional<QByteArray> QuavenAudioPlayerEngine::trackArtwork() { return audio().trackArtwork(); }
QString QuavenAudioPlayerEngine::trackArtworkMime() { return audio().trackArtworkMime(); }
// An exception from the binding passes through to the caller here, while the off-thread variant
// turns it into 0.
int QuavenAudioPlayerEngine::probeSubsongCount(const QString& p) {
  return audio().probeSubsongCount(p);
}
// The lambda copies the path and does not capture this, so neither the caller's string nor this
// object has to outlive the pool task.
QFuture<void> QuavenAudioPlayerEngine::openAheadOffThread(const QString& p) {
  // The engine keeps what its play test opened for the load of the same file.
  return QtConcurrent::run([p] {
    // An escaping exception would be kept in the future and rethrown to whoever waits for it.
    try {
      // The answer is dropped: a file that cannot be played finishes this future just like one
      // that can.
      QuavenAudio::instance().canPlay(p);
    } catch (const std::exception&) {
      // the load reports what went wrong
    }
  });
}

QFuture<int> QuavenAudioPlayerEngine::probeSubsongCountOffThread(const QString& p) {
  return QtConcurrent::run([p] {
    try {
      return QuavenAudio::instance().probeSubsongCount(p);
    } catch (const std::exception&) {
      return 0;  // no information
    }
  });
}

// Blocks the calling thread until the probe is done. A thrown failure becomes an empty list, so
// the caller cannot tell it from a probe that listed no subsongs.
QList<SubsongInfo> QuavenAudioPlayerEngine::probeSubsongs(const QString& p) {
  try {
    return audio().probeSubsongs(p);
  } catch (const std::exception&) {
    return {};  // no information
  }
}
QFuture<QList<SubsongInfo>> QuavenAudioPlayerEngine::probeSubsongsOffThread(const QString& p) {
  // The return type is spelled out because the catch branch returns {}, from which a lambda cannot
  // deduce one.
  return QtConcurrent::run([p]() -> QList<SubsongInfo> {
    try {
      return QuavenAudio::instance().probeSubsongs(p);
    } catch (const std::exception&) {
      return {};  // no information
    }
  });
}

QString QuavenAudioPlayerEngine::sidMd5(const QString& p) { return audio().sidMd5(p); }
void QuavenAudioPlayerEngine::setCrossfadeSeconds(double s) { audio().setCrossfadeSeconds(s); }
void QuavenAudioPlayerEngine::vizSetMaxFps(int fps) { audio().vizSetMaxFps(fps); }

void QuavenAudioPlayerEngine::setPreferredPlugin(const QString& ext,
                                                 const std::optional<QString>& plugin) {
  audio().setPreferredPlugin(ext, plugin);
}

void QuavenAudioPlayerEngine::setEngineParam(const QString& plugin, const QString& key,
                                             double value) {
  audio().setEngineParam(plugin, key, value);
}
