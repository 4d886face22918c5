#pragma once
// NotifyChannelHost: the player core's host as the running app has it: the track
// notification goes to the host over "quaven/notify" ("track" with title, artist and
// artwork), with the media session's artwork. UI thread.

#include "platform/method_channel.h"
#include "playback/player_services.h"

class NotifyChannelHost final : public PlayerHost {
public:
  explicit NotifyChannelHost(MethodChannelRegistry* registry = &MethodChannelRegistry::instance());

  void notifyTrack(QVariantMap args) override;
  QCoro::Task<QString> notificationArt() override;

private:
  MethodChannel channel_;
};
