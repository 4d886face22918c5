#include "playback/player_core.h"

#include <QCoreApplication>
#include <cstdio>

#include "persistence/local_db.h"
#include "persistence/user_settings.h"
#include "platform/method_channel.h"
#include "playback/engine_params.h"
#include "playback/media_session.h"
#include "playback/player_controller.h"
#include "playback/player_library.h"
#include "playback/player_settings.h"
#include "playback/quaven_audio_player_engine.h"
#include "playback/queue_controller.h"
#include "playback/queue_persistence.h"

PlayerCore::PlayerCore(QuavenAudio& audio, QueuePersistence* persistence, PlayerServices services,
                       QObject* parent)
    : QObject(parent),
      engine_(std::make_unique<QuavenAudioPlayerEngine>(audio)),
      settings_(std::make_unique<UserSettingsSource>()),
      notifyChannel_(
          std::make_unique<MethodChannel>(QStringLiteral("quaven/notify"), ChannelEnd::App)),
      persistence_(persistence) {
  if (!services.invokeHost) {
    MethodChannel* channel = notifyChannel_.get();
    services.invokeHost = [channel](QString name, QString method, QVariantMap args) {
      if (name == channel->name()) channel->invokeMethod(method, args);
    };
  }
  if (!services.notificationArt) {
    services.notificationArt = []() -> QCoro::Task<QString> {
      MediaSession* s = MediaSession::current();
      co_return s ? s->notificationArt() : QString();
    };
  }
  LocalDb* db = LocalDb::instance();
  bindLibraryServices(services, db);
  controller_ =
      std::make_unique<PlayerController>(engine_.get(), settings_.get(), std::move(services));
  followLibraryChanges(controller_.get(), db);
  controller_->setQueuePersistence(persistence_);
  queue_ = std::make_unique<QueueController>(controller_.get(), engine_.get(), settings_.get(),
                                             persistence_);
  connect(queue_.get(), &QueueController::message, this, &PlayerCore::message);
  tick_.setInterval(PlayerController::kTickMs);
  connect(&tick_, &QTimer::timeout, controller_.get(), &PlayerController::tick);
  if (auto* app = QCoreApplication::instance())
    connect(app, &QCoreApplication::aboutToQuit, this, &PlayerCore::shutdown);
}

PlayerCore::~PlayerCore() { shutdown(); }

void PlayerCore::start() {
  applyPlaybackLibraryPrefs(*engine_, *settings_);
  if (auto* us = UserSettings::instance())
    settingsConn_ = connect(us, &UserSettings::changed, this, &PlayerCore::onSettingsChanged);
  tick_.start();
  MediaSession::init(controller_.get());
  controller_->loadHistory();
  queue_->restoreQueueAtLaunch();
}

void PlayerCore::onSettingsChanged() {
  applyPlaybackLibraryPrefs(*engine_, *settings_);
  controller_->onSettingsChanged();
}

void PlayerCore::shutdown() {
  tick_.stop();
  disconnect(settingsConn_);
  if (persistence_) persistence_->flush();
}
