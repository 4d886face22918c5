#include "playback/quaven_audio_player_engine.h"

#include <algorithm>

#include "engine/quaven_audio.h"

bool QuavenAudioPlayerEngine::loadFile(const QString& p) { return a_.loadFile(p); }
void QuavenAudioPlayerEngine::play() { a_.play(); }
void QuavenAudioPlayerEngine::pause() { a_.pause(); }
void QuavenAudioPlayerEngine::stop() { a_.stop(); }
bool QuavenAudioPlayerEngine::isPlaying() { return a_.isPlaying(); }
void QuavenAudioPlayerEngine::seek(double s) { a_.seek(s); }
bool QuavenAudioPlayerEngine::isSeeking() { return a_.isSeeking(); }
double QuavenAudioPlayerEngine::seekProgressSeconds() { return a_.seekProgressSeconds(); }
double QuavenAudioPlayerEngine::positionSeconds() { return a_.positionSeconds(); }
double QuavenAudioPlayerEngine::durationSeconds() { return a_.durationSeconds(); }
double QuavenAudioPlayerEngine::silentSeconds() { return a_.silentSeconds(); }
void QuavenAudioPlayerEngine::resetSilence() { a_.resetSilence(); }
void QuavenAudioPlayerEngine::setVolume(double v) { a_.setVolume(v); }
void QuavenAudioPlayerEngine::setTrackEndSeconds(double s) { a_.setTrackEndSeconds(s); }

void QuavenAudioPlayerEngine::setForcedLoop(ForcedLoopMode mode, int loopCount, bool fadeOut,
                                            double fadeoutSecs, double trackLengthSecs) {
  a_.setForcedLoop(mode, LoopCount(loopCount), FadeOut(fadeOut), FadeoutSeconds(fadeoutSecs),
                   TrackLengthSeconds(trackLengthSecs));
}

bool QuavenAudioPlayerEngine::hasNativeLoopSupport() { return a_.hasNativeLoopSupport(); }
bool QuavenAudioPlayerEngine::nextFileAvailable() { return a_.nextFileAvailable(); }

void QuavenAudioPlayerEngine::setNextFile(const QString& p, ForcedLoopMode mode, int loopCount,
                                          bool fadeOut, double fadeoutSecs,
                                          double trackLengthSecs) {
  a_.setNextFile(p, mode, LoopCount(loopCount), FadeOut(fadeOut), FadeoutSeconds(fadeoutSecs),
                 TrackLengthSeconds(trackLengthSecs));
}

void QuavenAudioPlayerEngine::clearNextFile() { a_.clearNextFile(); }
qint64 QuavenAudioPlayerEngine::handoffSerial() { return a_.handoffSerial(); }
QString QuavenAudioPlayerEngine::backendName() { return a_.backendName(); }
QString QuavenAudioPlayerEngine::tagTitle() { return a_.tagTitle(); }
QString QuavenAudioPlayerEngine::tagArtist() { return a_.tagArtist(); }
QString QuavenAudioPlayerEngine::tagAlbum() { return a_.tagAlbum(); }
std::optional<QByteArray> QuavenAudioPlayerEngine::trackArtwork() { return a_.trackArtwork(); }
QString QuavenAudioPlayerEngine::trackArtworkMime() { return a_.trackArtworkMime(); }
int QuavenAudioPlayerEngine::probeSubsongCount(const QString& p) { return a_.probeSubsongCount(p); }
QList<SubsongInfo> QuavenAudioPlayerEngine::probeSubsongs(const QString& p) {
  try {
    return a_.probeSubsongs(p);
  } catch (const std::exception&) {
    return {};  // no information
  }
}
QString QuavenAudioPlayerEngine::sidMd5(const QString& p) { return a_.sidMd5(p); }
void QuavenAudioPlayerEngine::setCrossfadeSeconds(double s) { a_.setCrossfadeSeconds(s); }
void QuavenAudioPlayerEngine::vizSetMaxFps(int fps) { a_.vizSetMaxFps(fps); }

void QuavenAudioPlayerEngine::setPreferredPlugin(const QString& ext,
                                                 const std::optional<QString>& plugin) {
  a_.setPreferredPlugin(ext, plugin);
}

void QuavenAudioPlayerEngine::setEngineParam(const QString& plugin, const QString& key,
                                             double value) {
  a_.setEngineParam(plugin, key, value);
}
