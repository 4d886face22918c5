#pragma once
// SoundfontManager: the sound fonts kept in "soundfonts" of the engine data folder (a font
// is "<id>.sf2", an imported one also has "<id>.name"), the chosen one (the setting
// "playback.midi_soundfont") and its hand-over to the engine. One instance, set up at
// start-up with the data folder; UI thread (the engine binding is the UI thread's).

#include <QCoro/QCoroTask>
#include <QString>

class QuavenAudio;

class SoundfontManager {
public:
  static SoundfontManager& instance();
  // Records "<dataFolder>/soundfonts" and the engine (may be null: engine calls are skipped).
  void init(const QString& dataFolder, QuavenAudio* engine);
  QString folder() const { return folder_; }
  QString pathFor(const QString& id) const;
  bool isInstalled(const QString& id) const;
  // Deletes every sound font, imported ones and their names included; the choice is
  // forgotten and the engine goes back to its default font. False when something stayed.
  QCoro::Task<bool> clearAll();

private:
  void forgetChoice();

  QString folder_;
  QuavenAudio* engine_ = nullptr;
};
