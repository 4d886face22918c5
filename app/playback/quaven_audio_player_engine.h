#pragma once
// QuavenAudioPlayerEngine: PlayerEngine over the application's engine binding. Holds a
// reference to the binding (owned by the binding's thread slot); UI thread only.

#include <functional>
#include <utility>

#include "playback/player_engine.h"

class QuavenAudio;

class QuavenAudioPlayerEngine : public PlayerEngine {
public:
  explicit QuavenAudioPlayerEngine(QuavenAudio& audio) : a_(audio) {}

  // The engine may still be starting while the player is built: the first call to it runs
  // `finishStart` once (which waits for the start to end) before it goes through.
  void setStartGate(std::function<void()> finishStart) { gate_ = std::move(finishStart); }

  bool loadFile(const QString& enginePath) override;
  void play() override;
  void pause() override;
  void stop() override;
  bool isPlaying() override;
  void seek(double seconds) override;
  bool isSeeking() override;
  double seekProgressSeconds() override;
  double positionSeconds() override;
  double durationSeconds() override;
  double silentSeconds() override;
  void resetSilence() override;
  void setVolume(double volume) override;
  void setTrackEndSeconds(double seconds) override;
  void setForcedLoop(ForcedLoopMode mode, int loopCount, bool fadeOut, double fadeoutSecs,
                     double trackLengthSecs) override;
  bool hasNativeLoopSupport() override;
  bool nextFileAvailable() override;
  void setNextFile(const QString& enginePath, ForcedLoopMode mode, int loopCount, bool fadeOut,
                   double fadeoutSecs, double trackLengthSecs) override;
  void clearNextFile() override;
  qint64 handoffSerial() override;
  QString backendName() override;
  QString tagTitle() override;
  QString tagArtist() override;
  QString tagAlbum() override;
  std::optional<QByteArray> trackArtwork() override;
  QString trackArtworkMime() override;
  int probeSubsongCount(const QString& path) override;
  // Through the pool thread's own binding.
  QFuture<int> probeSubsongCountOffThread(const QString& path) override;
  QFuture<void> openAheadOffThread(const QString& path) override;
  QList<SubsongInfo> probeSubsongs(const QString& path) override;
  QFuture<QList<SubsongInfo>> probeSubsongsOffThread(const QString& path) override;
  QString sidMd5(const QString& path) override;
  void setCrossfadeSeconds(double seconds) override;
  void vizSetMaxFps(int fps) override;
  void setPreferredPlugin(const QString& ext, const std::optional<QString>& plugin) override;
  void setEngineParam(const QString& plugin, const QString& key, double value) override;

private:
  QuavenAudio& audio() {
    if (gate_) std::exchange(gate_, nullptr)();
    return a_;
  }

  QuavenAudio& a_;
  std::function<void()> gate_;
};
