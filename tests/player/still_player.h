/*
 * Answers a player screen's questions from four public fields that a test writes directly. play,
 * pause, stop and seek change nothing but those fields, and the remaining setters drop their
 * arguments. With nothing advancing pos, positionSeconds gives the same number until a seek or a
 * write changes it.
 */
#pragma once
// A player engine that holds one loaded track still (no sound, no clock), for screens that
// only show what the controller knows.

#include "playback/player_engine.h"

class StillEngine : public PlayerEngine {
public:
  QString backend = QStringLiteral("libopenmpt");
  double dur = 185.0;
  double pos = 42.0;
  bool playing = true;

  // Succeeds for whatever path it gets and leaves dur and pos alone, so a test that wants another
  // length sets dur itself.
  bool loadFile(const QString&) override { return true; }
  void play() override { playing = true; }
  void pause() override { playing = false; }
  // Does not rewind: pos stays where it was, as after pause().
  void stop() override { playing = false; }
  bool isPlaying() override { return playing; }
  // Takes effect at once and is not clamped to dur: seek(200) with dur at 185 reads back 200.
  void seek(double s) override { pos = s; }
  bool isSeeking() override { return false; }
  double seekProgressSeconds() override { return 0; }
  double positionSeconds() override { return pos; }
  double durationSeconds() override { return dur; }
  double silentSeconds() override { return 0; }
  void resetSilence() override {}
  void setVolume(double) override {}
  void setTrackEndSeconds(double) override {}
  void setForcedLoop(ForcedLoopMode, int, bool, double, double) override {}
  bool hasNativeLoopSupport() override { return false; }
  bool nextFileAvailable() override { return false; }
  void setNextFile(const QString&, ForcedLoopMode, int, bool, double, double) override {}
  void clearNextFile() override {}
  qint64 handoffSerial() override { return 0; }
  QString backendName() override { return backend; }
  QString tagTitle() override { return {}; }
  QString tagArtist() override { return {}; }
  QString tagAlbum() override { return {}; }
  std::optional<QByteArray> trackArtwork() override { return std::nullopt; }
  QString trackArtworkMime() override { return {}; }
  int probeSubsongCount(const QString&) override { return 1; }
  void setCrossfadeSeconds(double) override {}
  void vizSetMaxFps(int) override {}
  void setPreferredPlugin(const QString&, const std::optional<QString>&) override {}
  void setEngineParam(const QString&, const QString&, double) override {}
};
