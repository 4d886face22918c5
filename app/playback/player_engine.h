#pragma once
// PlayerEngine: the narrow slice of the audio engine that the player controller, the queue
// orchestration and the parameter push use. QuavenAudioPlayerEngine adapts the real binding;
// tests script a fake. Not owned by its users; called on the UI thread only.

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QString>
#include <optional>

#include "engine/engine_types.h"

class PlayerEngine {
public:
  virtual ~PlayerEngine() = default;

  // transport
  virtual bool loadFile(const QString& enginePath) = 0;  // true on success
  virtual void play() = 0;
  virtual void pause() = 0;
  virtual void stop() = 0;
  virtual bool isPlaying() = 0;
  virtual void seek(double seconds) = 0;
  virtual bool isSeeking() = 0;
  virtual double seekProgressSeconds() = 0;
  virtual double positionSeconds() = 0;
  virtual double durationSeconds() = 0;
  virtual double silentSeconds() = 0;
  virtual void resetSilence() = 0;
  virtual void setVolume(double volume) = 0;

  // forced loop and gapless hand-off
  virtual void setTrackEndSeconds(double seconds) = 0;
  virtual void setForcedLoop(ForcedLoopMode mode, int loopCount, bool fadeOut, double fadeoutSecs,
                             double trackLengthSecs) = 0;
  virtual bool hasNativeLoopSupport() = 0;
  virtual bool nextFileAvailable() = 0;
  virtual void setNextFile(const QString& enginePath, ForcedLoopMode mode, int loopCount,
                           bool fadeOut, double fadeoutSecs, double trackLengthSecs) = 0;
  virtual void clearNextFile() = 0;
  virtual qint64 handoffSerial() = 0;

  // what the engine knows of the loaded file
  virtual QString backendName() = 0;
  virtual QString tagTitle() = 0;
  virtual QString tagArtist() = 0;
  virtual QString tagAlbum() = 0;
  // The picture in the loaded file's tags and its MIME type (none, "": no picture).
  virtual std::optional<QByteArray> trackArtwork() = 0;
  virtual QString trackArtworkMime() = 0;
  virtual int probeSubsongCount(const QString& path) = 0;
  // The same, asked on a pool thread by the engine itself, so that a file the player loads is
  // not probed on the UI thread a second time, whatever it holds. Here: answered at once.
  virtual QFuture<int> probeSubsongCountOffThread(const QString& path) {
    return QtFuture::makeReadyFuture(probeSubsongCount(path));
  }
  // Opens the file ahead on a pool thread (libraries loaded, file read and parsed) and keeps
  // its decoder for the load that follows on this thread. Here: nothing to do.
  virtual QFuture<void> openAheadOffThread(const QString& path) {
    Q_UNUSED(path);
    return QtFuture::makeReadyFuture();
  }
  // The engine's subsongs of a file (its numbers, titles and lengths); empty when none.
  virtual QList<SubsongInfo> probeSubsongs(const QString& path) {
    Q_UNUSED(path);
    return {};
  }
  virtual QFuture<QList<SubsongInfo>> probeSubsongsOffThread(const QString& path) {
    return QtFuture::makeReadyFuture(probeSubsongs(path));
  }
  // A SID tune's MD5 as the catalogue knows it; empty when it cannot be computed.
  virtual QString sidMd5(const QString& path) {
    Q_UNUSED(path);
    return {};
  }

  // settings push
  virtual void setCrossfadeSeconds(double seconds) = 0;
  virtual void vizSetMaxFps(int fps) = 0;
  // An absent plugin clears the preference so that the engine chooses.
  virtual void setPreferredPlugin(const QString& ext, const std::optional<QString>& plugin) = 0;
  virtual void setEngineParam(const QString& plugin, const QString& key, double value) = 0;
};

// Engine path of one subsong: subsong 0 is the bare path.
inline QString enginePathFor(const QString& path, int subsongIdx) {
  return subsongIdx > 0 ? path + QStringLiteral("?subsong=") + QString::number(subsongIdx) : path;
}
