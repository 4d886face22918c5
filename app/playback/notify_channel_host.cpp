/*
 * Passes track notifications to a method channel and takes their artwork from the current media
 * session, answering an empty string when there is no session.
 */
#include "playback/notify_channel_host.h"

#include "playback/media_session.h"

NotifyChannelHost::NotifyChannelHost(MethodChannelRegistry* registry)
    : channel_(QStringLiteral("quaven/notify"), ChannelEnd::App, registry) {}

void NotifyChannelHost::notifyTrack(QVariantMap args) {
  channel_.invokeMethod(QStringLiteral("track"), args);
}

QCoro::Task<QString> NotifyChannelHost::notificationArt() {
  MediaSession* s = MediaSession::current();
  if (!s) co_return QString();
  auto art = s->notificationArt();
  co_return co_await std::move(art);
}
