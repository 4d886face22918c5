/*
 * A "filesAvailable" call brings no paths; it only makes drain() ask for them with "takePending",
 * whose answer goes to the sink. The constructor installs the handler and sends nothing itself.
 */
#include "platform/opened_files_listener.h"

#include "platform/method_channel.h"

OpenedFilesListener::OpenedFilesListener(MethodChannelRegistry* registry, Sink sink)
    : channel_(std::make_unique<MethodChannel>(QStringLiteral("quaven/open_files"), ChannelEnd::App,
                                               registry)),
      sink_(std::make_shared<Sink>(std::move(sink))) {
  channel_->setMethodCallHandler(
      [this](const QString& method, const QVariant&, const MethodResult& result) {
        if (method != QLatin1String("filesAvailable")) return result.notImplemented();
        result.success();
        drain();
      });
}

OpenedFilesListener::~OpenedFilesListener() = default;

void OpenedFilesListener::drain() {
  // The callback captures no this: after destruction lock() yields null and the answer is dropped.
  std::weak_ptr<Sink> sink = sink_;
  channel_->invokeMethod(QStringLiteral("takePending"), {}, [sink](const MethodCallResult& answer) {
    const auto target = sink.lock();
    if (!target || !*target || !answer.isSuccess()) return;
    const QStringList paths = answer.value().toStringList();
    if (!paths.isEmpty()) (*target)(paths);
  });
}
