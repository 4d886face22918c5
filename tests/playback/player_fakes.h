#pragma once
// Scripted engine, in-memory settings and a hand-wound clock for the player core tests.

#include <QHash>
#include <QStringList>
#include <QVariant>
#include <optional>

#include "playback/player_engine.h"
#include "playback/player_settings.h"

#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

class MapSettings final : public PlayerSettings {
public:
  QHash<QString, QVariant> values;
  bool token = false;

  bool boolValue(const QString& k, bool def) const override {
    return values.contains(k) ? values.value(k).toBool() : def;
  }
  qint64 intValue(const QString& k, qint64 def) const override {
    return values.contains(k) ? values.value(k).toLongLong() : def;
  }
  double doubleValue(const QString& k, double def) const override {
    return values.contains(k) ? values.value(k).toDouble() : def;
  }
  QString stringValue(const QString& k, const QString& def) const override {
    return values.contains(k) ? values.value(k).toString() : def;
  }
  void setValue(const QString& k, const QVariant& v) override { values.insert(k, v); }
  bool hasAuthToken() const override { return token; }
};

// The engine as a set of values the test sets, plus a log of the calls that matter.
class FakeEngine : public PlayerEngine {
public:
  // state the test scripts
  bool loadOk = true;
  bool playing = false;
  bool startsOnPlay = true;  // play() makes isPlaying true at once
  double pos = 0.0;
  double dur = 0.0;
  double silent = 0.0;
  bool seekingNow = false;
  double seekProgress = 0.0;
  bool nextAvailable = true;
  bool nativeLoop = false;
  qint64 serial = 0;
  QString backend = QStringLiteral("openmpt");
  QString tagTitleV, tagArtistV, tagAlbumV;
  int probedSubsongs = 1;
  double volume = 1.0;
  double trackEnd = -1.0;

  // what the player did
  QStringList calls;
  QString loaded;
  std::optional<QString> nextFile;
  struct Param {
    QString plugin, key;
    double value;
  };
  QList<Param> params;
  QList<QPair<QString, std::optional<QString>>> plugins;
  double crossfade = -1;
  int maxFps = -1;

  bool loadFile(const QString& p) override {
    calls << QStringLiteral("load:") + p;
    if (loadOk) loaded = p;
    pos = 0;
    return loadOk;
  }
  void play() override {
    calls << QStringLiteral("play");
    if (startsOnPlay) playing = true;
  }
  void pause() override {
    calls << QStringLiteral("pause");
    playing = false;
  }
  void stop() override {
    calls << QStringLiteral("stop");
    playing = false;
  }
  bool isPlaying() override { return playing; }
  void seek(double s) override {
    calls << QStringLiteral("seek:") + QString::number(s);
    pos = s;
  }
  bool isSeeking() override { return seekingNow; }
  double seekProgressSeconds() override { return seekProgress; }
  double positionSeconds() override { return pos; }
  double durationSeconds() override { return dur; }
  double silentSeconds() override { return silent; }
  void resetSilence() override {
    calls << QStringLiteral("resetSilence");
    silent = 0;
  }
  void setVolume(double v) override { volume = v; }
  void setTrackEndSeconds(double s) override { trackEnd = s; }
  void setForcedLoop(int mode, int count, bool fade, double fadeSecs, double len) override {
    calls << QStringLiteral("forcedLoop:%1,%2,%3,%4,%5")
                 .arg(mode)
                 .arg(count)
                 .arg(int(fade))
                 .arg(fadeSecs)
                 .arg(len);
  }
  bool hasNativeLoopSupport() override { return nativeLoop; }
  bool nextFileAvailable() override { return nextAvailable; }
  void setNextFile(const QString& p, int, int, bool, double, double) override {
    calls << QStringLiteral("next:") + p;
    nextFile = p;
  }
  void clearNextFile() override { nextFile.reset(); }
  qint64 handoffSerial() override { return serial; }
  QString backendName() override { return backend; }
  QString tagTitle() override { return tagTitleV; }
  QString tagArtist() override { return tagArtistV; }
  QString tagAlbum() override { return tagAlbumV; }
  int probeSubsongCount(const QString&) override { return probedSubsongs; }
  void setCrossfadeSeconds(double s) override { crossfade = s; }
  void vizSetMaxFps(int fps) override { maxFps = fps; }
  void setPreferredPlugin(const QString& ext, const std::optional<QString>& plugin) override {
    plugins.append({ext, plugin});
  }
  void setEngineParam(const QString& plugin, const QString& key, double value) override {
    params.append({plugin, key, value});
  }

  // The engine switches to the armed file by itself.
  void handOff() {
    if (!nextFile) return;
    loaded = *nextFile;
    nextFile.reset();
    ++serial;
    pos = 0;
  }
};

struct FakeClock {
  qint64 ms = 100000;
  qint64 operator()() const { return ms; }
};
