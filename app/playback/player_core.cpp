/*
 * Builds the playback objects in dependency order, hands the controller its services and runs the
 * start and quit sequences. The controller drives the engine, the queue controller works on both,
 * and the tick is attached last. Once the engine is up, start() has to be called to set all this
 * going. Shutdown happens on application quit and again on destruction.
 */
#include "playback/player_core.h"

#include <QCoreApplication>

#include "persistence/local_db.h"
#include "persistence/user_settings.h"
#include "platform/method_channel.h"
#include "playback/engine_params.h"
#include "playback/media_session.h"
#include "playback/notify_channel_host.h"
#include "playback/playback_tick.h"
#include "playback/player_controller.h"
#include "playback/local_db_library_store.h"
#include "playback/quaven_audio_player_engine.h"
#include "playback/quaven_db_downloads.h"
#include "playback/queue_controller.h"
#include "playback/queue_persistence.h"

PlayerCore::PlayerCore(QuavenAudio& audio, QueuePersistence* persistence, AccountOutbox* account,
                       PlayerArtwork* artwork, QObject* parent)
    : QObject(parent),
      engine_(std::make_unique<QuavenAudioPlayerEngine>(audio)),
      audioEngine_(static_cast<QuavenAudioPlayerEngine*>(engine_.get())),
      host_(std::make_unique<NotifyChannelHost>()),
      persistence_(persistence) {
  LocalDb* db = LocalDb::instance();
  PlayerServices services;
  // Without a database services.library stays unset, and followLibraryChanges below then connects
  // nothing.
  if (db) {
    library_ = std::make_unique<LocalDbLibraryStore>(db);
    services.library = library_.get();
  }
  services.host = host_.get();
  catalogue_ = std::make_unique<QuavenDbDownloads>();
  services.catalogue = catalogue_.get();
  connect(catalogue_.get(), &QuavenDbDownloads::message, this, &PlayerCore::message);
  services.account = account;
  services.artwork = artwork;
  controller_ = std::make_unique<PlayerController>(engine_.get(), services);
  followLibraryChanges(controller_.get(), db);
  controller_->setQueuePersistence(persistence_);
  queue_ = std::make_unique<QueueController>(controller_.get(), engine_.get(), persistence_);
  connect(queue_.get(), &QueueController::message, this, &PlayerCore::message);
  tick_ = std::make_unique<PlaybackTick>(controller_.get());
  if (auto* app = QCoreApplication::instance())
    connect(app, &QCoreApplication::aboutToQuit, this, &PlayerCore::shutdown);
}

// Runs before any member is destroyed, so the tick, controller and settings connection still
// exist. It may be a second run after aboutToQuit, so each step in shutdown() has to bear
// repeating.
PlayerCore::~PlayerCore() { shutdown(); }

void PlayerCore::setEngineStartGate(std::function<void()> finishStart) {
  audioEngine_->setStartGate(std::move(finishStart));
}

DownloadProgress* PlayerCore::downloadProgress() const { return catalogue_->progress(); }

void PlayerCore::start() {
  if (auto* us = UserSettings::instance()) {
    // Current values go to the engine first; the kept connection lets shutdown() end the following
    // of later changes.
    applyPlaybackLibraryPrefs(*engine_, *us);
    settingsConn_ = followEngineSettings(*engine_, *us, this);
  }
  tick_->start();
  MediaSession::init(queue_.get());
  controller_->loadHistory();
  queue_->restoreQueueAtLaunch();
}

void PlayerCore::shutdown() {
  // The tick stops first, so no further tick adds listened time after it has been recorded.
  tick_->stop();
  controller_->recordListenedTime();
  disconnect(settingsConn_);
  if (persistence_) persistence_->flush();
}
