#pragma once
// PmSlowWatch: the guard against projectM presets too heavy for the machine. While projectM
// shows it asks the engine every 250 ms whether it found the preset on screen too slow; a
// preset found slow is set aside (PresetManager::blockSlowPreset) and skipped. Three strikes
// less than 8 s apart mean the machine can't keep up: the watch says so (struckOut) and the
// area turns projectM off. Verdicts while the application is in the background, in the 3 s
// after it returns or after a skip, or about a preset already handled, are ignored.
// The clock is injectable for tests. GUI thread.

#include <QCoro/QCoroTask>
#include <QObject>
#include <QTimer>

#include <functional>

class QuavenAudio;

class PmSlowWatch : public QObject {
  Q_OBJECT
public:
  using Clock = std::function<qint64()>;  // milliseconds
  static constexpr int kStrikeLimit = 3;
  static constexpr int kPollMs = 250;
  static constexpr int kGraceMs = 3000;
  static constexpr int kStrikeResetMs = 8000;

  PmSlowWatch(QuavenAudio& audio, QObject* parent = nullptr, Clock clock = {});

  // Runs while projectM shows.
  void setWanted(bool wanted);
  bool running() const { return poll_.isActive(); }
  // The application came to or left the foreground.
  void setForeground(bool foreground);
  // One look at the engine's verdict (the poll's slot).
  void check();
  int strikes() const { return strikes_; }
  // The strike reset's slot, for tests.
  void resetStrikes() { strikes_ = 0; }

signals:
  // A preset was set aside and skipped; name "?" when the engine gave none.
  void presetDropped(const QString& name);
  // The third strike: projectM must stop.
  void struckOut();

private:
  QCoro::Task<void> judge(QString path, QString name);

  QuavenAudio& audio_;
  Clock clock_;
  QTimer poll_;
  QTimer strikeReset_;
  int strikes_ = 0;
  bool busy_ = false;
  bool foreground_ = true;
  QString lastSlowPath_;
  qint64 graceUntil_ = 0;
};
