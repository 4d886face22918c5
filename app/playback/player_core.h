#pragma once
// PlayerCore: the player core as the shell starts it: the engine adapter, the one
// PlayerController with its 250 ms tick (running only while one is due), the
// QueueController, the parameter push on every settings change, the media session, the
// "quaven/notify" channel, the library store and its change feed, and the flush of the
// saved queue at quit. Messages for the user leave it as message(); the shell shows them.
// Owned by the shell; UI thread; the engine binding and the QueuePersistence instance must
// outlive it.

#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>

#include "playback/player_services.h"

class DownloadProgress;
class PlaybackTick;
class PlayerController;
class PlayerEngine;
class QueueController;
class QueuePersistence;
class QuavenAudio;
class QuavenAudioPlayerEngine;
class QuavenDbDownloads;

class PlayerCore : public QObject {
  Q_OBJECT
public:
  // account: where plays and favourite gestures go for the account (none: nowhere);
  // artwork: the artwork store (none: tracks show only the artwork they come with). Neither
  // is owned.
  PlayerCore(QuavenAudio& audio, QueuePersistence* persistence, AccountOutbox* account = nullptr,
             PlayerArtwork* artwork = nullptr, QObject* parent = nullptr);
  ~PlayerCore() override;

  // Built while the engine may still be starting: the first engine call runs `finishStart`
  // once (it waits for the start to end). start() belongs after the engine's start.
  void setEngineStartGate(std::function<void()> finishStart);

  // Pushes the engine parameters, starts the tick and the media session, and starts the
  // restore of the saved queue (not awaited).
  void start();
  // The shell's disposal: stops the tick and writes a pending save of the queue.
  void shutdown();

  PlayerController* controller() const { return controller_.get(); }
  QueueController* queue() const { return queue_.get(); }
  PlayerEngine* engine() const { return engine_.get(); }
  // The download road's progress, for the shell's modal progress.
  DownloadProgress* downloadProgress() const;
  PlaybackTick* tick() const { return tick_.get(); }

signals:
  // A transient message by its text key (see player_messages.h) for the given seconds.
  void message(const QString& key, const QStringList& args, int seconds);

private:

  std::unique_ptr<PlayerEngine> engine_;
  QuavenAudioPlayerEngine* audioEngine_;  // engine_, as what it is
  std::unique_ptr<LibraryStore> library_;
  std::unique_ptr<PlayerHost> host_;
  std::unique_ptr<QuavenDbDownloads> catalogue_;
  std::unique_ptr<PlayerController> controller_;
  std::unique_ptr<QueueController> queue_;
  QueuePersistence* persistence_;
  std::unique_ptr<PlaybackTick> tick_;
  QMetaObject::Connection settingsConn_;
};
