/*
 * Answers requests that arrive over three method channels and keeps opened files until they are
 * fetched. Files travel in two steps: openPaths stores them and sends a bare "filesAvailable", and
 * the other end then calls "takePending" to receive the list. Each channel comes from makeChannel,
 * which routes its calls to one member handler; a method name the handler does not know is
 * answered with notImplemented.
 */
#include "app_delegate.h"

#include "platform/method_channel.h"
#include "screen_saver_inhibitor.h"
#include "track_notifier.h"

#include <QPointer>

AppDelegate::AppDelegate(MethodChannelRegistry* registry, LazyBus bus, QObject* parent)
    : QObject(parent),
      registry_(registry),
      wakelock_(new ScreenSaverInhibitor(bus, this)),
      notifier_(new TrackNotifier(bus, this)) {}

AppDelegate::~AppDelegate() = default;

void AppDelegate::openPaths(const QStringList& paths) {
  if (paths.isEmpty()) return;
  pending_.append(paths);
  // Until setupOpenFilesChannel has run there is no channel and the paths just wait; that method
  // sends the signal for them.
  if (channel_) channel_->invokeMethod(QStringLiteral("filesAvailable"));
}

std::unique_ptr<MethodChannel> AppDelegate::makeChannel(
    const QString& name,
    void (AppDelegate::*handler)(const QString&, const QVariant&, const MethodResult&)) {
  auto channel = std::make_unique<MethodChannel>(name, ChannelEnd::Host, registry_);
  // The handler holds a guarded pointer, so a call that arrives after the delegate is gone gets an
  // empty success and touches nothing.
  QPointer<AppDelegate> weak(this);
  channel->setMethodCallHandler([weak, handler](const QString& method, const QVariant& arguments,
                                                const MethodResult& result) {
    if (!weak) return result.success();
    (weak.data()->*handler)(method, arguments, result);
  });
  return channel;
}

void AppDelegate::setupOpenFilesChannel() {
  channel_ = makeChannel(QStringLiteral("quaven/open_files"), &AppDelegate::openFilesHandler);
  // Files opened before the window finished loading.
  if (!pending_.isEmpty()) channel_->invokeMethod(QStringLiteral("filesAvailable"));
}

void AppDelegate::setupNotifyChannel() {
  notifyChannel_ = makeChannel(QStringLiteral("quaven/notify"), &AppDelegate::notifyHandler);
}

void AppDelegate::setupWakelockChannel() {
  wakelockChannel_ = makeChannel(QStringLiteral("quaven/wakelock"), &AppDelegate::wakelockHandler);
}

void AppDelegate::openFilesHandler(const QString& method, const QVariant&,
                                   const MethodResult& result) {
  if (method != QLatin1String("takePending")) return result.notImplemented();
  // Reading empties the list, so paths are handed out once: after two signals, a second
  // takePending may get an empty list.
  const QStringList taken = std::exchange(pending_, {});
  result.success(taken);
}

void AppDelegate::wakelockHandler(const QString& method, const QVariant& arguments,
                                  const MethodResult& result) {
  if (method != QLatin1String("set")) return result.notImplemented();
  const auto map = channelArgumentMap(arguments);
  // Without a map, or without a usable "on", the call counts as off.
  const bool on = map ? channelBool(*map, QStringLiteral("on")).value_or(false) : false;
  wakelock_->set(on);
  result.success();
}

void AppDelegate::notifyHandler(const QString& method, const QVariant& arguments,
                                const MethodResult& result) {
  if (method != QLatin1String("track")) return result.notImplemented();
  // Missing arguments or fields become empty strings; the notification is posted all the same.
  const QVariantMap map = channelArgumentMap(arguments).value_or(QVariantMap{});
  auto text = [&map](const char* key) {
    return channelString(map, QString::fromLatin1(key)).value_or(QString());
  };
  notifier_->post(text("title"), text("artist"), text("artwork"));
  result.success();
}
