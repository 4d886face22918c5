/*
 * Carries calls between the two ends of a named channel. A call is queued on the registry's event
 * loop; at delivery the opposite end's handler is looked up and gets the method, the arguments and
 * a result object. Copies of that object share one state holding the caller's callback, which the
 * first answer runs, or the state's destructor if none came. A channel registers its handler under
 * a token and can remove it only while that token still holds the slot. The helpers at the end
 * read arguments by their stored type.
 */
#include "platform/method_channel.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPromise>
#include <QThread>

#include <cstdio>
#include <exception>

MethodCallResult MethodCallResult::success(QVariant value) {
  MethodCallResult r;
  r.kind_ = Kind::Success;
  r.value_ = std::move(value);
  return r;
}

MethodCallResult MethodCallResult::error(QString code, QString message, QVariant details) {
  MethodCallResult r;
  r.kind_ = Kind::Error;
  r.code_ = std::move(code);
  r.message_ = std::move(message);
  r.value_ = std::move(details);
  return r;
}

// A default-constructed result already has the kind NotImplemented.
MethodCallResult MethodCallResult::notImplemented() { return {}; }

// Shared by all copies of one MethodResult, so an answer through one copy marks them all as
// answered. The last copy to go destroys it, which is the moment an unanswered call is noticed.
struct MethodResult::State {
  QString channel;
  QString method;
  MethodResultCallback callback;
  bool done = false;

  ~State() {
    if (done || !callback) return;
    // An exception leaving a destructor would end the program, so it stops here.
    try {
      callback(
          MethodCallResult::error(QStringLiteral("no_reply"),
                                  QStringLiteral("handler dropped the call without answering")));
    } catch (...) {
      std::fprintf(stderr, "[channel] %s.%s result callback threw\n", qPrintable(channel),
                   qPrintable(method));
    }
  }
};

void MethodResult::reply(const MethodCallResult& result) const {
  if (!state_) return;
  if (state_->done) {
    std::fprintf(stderr, "[channel] %s.%s answered twice; later answer ignored\n",
                 qPrintable(state_->channel), qPrintable(state_->method));
    return;
  }
  // Set before the callback runs, so an answer given from inside it counts as a second one and is
  // ignored.
  state_->done = true;
  // Move out first: the callback may drop the last copy of this state.
  auto callback = std::move(state_->callback);
  // A moved-from std::function has an unspecified value; this makes it surely empty.
  state_->callback = nullptr;
  if (!callback) return;
  // An exception from the callback is logged and kept here; otherwise it would surface in the
  // handler that answered, and deliver would take it for the handler's own.
  try {
    callback(result);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[channel] %s.%s result callback threw: %s\n", qPrintable(state_->channel),
                 qPrintable(state_->method), e.what());
  } catch (...) {
    std::fprintf(stderr, "[channel] %s.%s result callback threw\n", qPrintable(state_->channel),
                 qPrintable(state_->method));
  }
}

// A result without state counts as answered, since reply does nothing on it.
bool MethodResult::answered() const { return !state_ || state_->done; }

MethodChannelRegistry::MethodChannelRegistry(QObject* parent) : QObject(parent) {}
MethodChannelRegistry::~MethodChannelRegistry() = default;

MethodChannelRegistry& MethodChannelRegistry::instance() {
  static MethodChannelRegistry registry;
  return registry;
}

static int endIndex(ChannelEnd end) { return end == ChannelEnd::Host ? 0 : 1; }

bool MethodChannelRegistry::hasHandler(const QString& channel, ChannelEnd end) const {
  return handlers_[endIndex(end)].contains(channel);
}

quint64 MethodChannelRegistry::setHandler(const QString& channel, ChannelEnd end,
                                          MethodCallHandler handler) {
  // Tokens start at 1, which leaves 0 to mean "nothing registered" in MethodChannel.
  const quint64 token = nextToken_++;
  // Insert replaces an earlier entry. If one channel object holds token 1 and a second registers
  // with 2, the first one's later clearHandler with 1 finds 2 and leaves the entry alone.
  handlers_[endIndex(end)].insert(channel, Slot{token, std::move(handler)});
  return token;
}

void MethodChannelRegistry::clearHandler(const QString& channel, ChannelEnd end, quint64 token) {
  auto& table = handlers_[endIndex(end)];
  auto it = table.find(channel);
  // Another channel object on the same end may have replaced ours since.
  if (it != table.end() && it->token == token) table.erase(it);
}

void MethodChannelRegistry::deliver(const QString& channel, ChannelEnd to, const QString& method,
                                    const QVariant& arguments, MethodResultCallback callback) {
  Q_ASSERT(QThread::currentThread() == thread());
  // Queued so that a handler never runs inside the caller's stack, as
  // between two runtimes; the handler is looked up at delivery time.
  QMetaObject::invokeMethod(
      this,
      [this, channel, to, method, arguments, callback = std::move(callback)]() mutable {
        auto state = std::make_shared<MethodResult::State>();
        state->channel = channel;
        state->method = method;
        state->callback = std::move(callback);
        MethodResult result(state);
        const auto& table = handlers_[endIndex(to)];
        auto it = table.constFind(channel);
        if (it == table.cend() || !it->handler) {
          // A missing handler is answered at once, so the caller is not left waiting.
          result.notImplemented();
          return;
        }
        // Copy: the handler may replace or remove itself.
        MethodCallHandler handler = it->handler;
        // Leaves `result` and the handler's copies as the only owners. A handler that returns
        // without answering or keeping a copy thus brings "no_reply" as soon as `result` goes out
        // of scope.
        state.reset();
        try {
          handler(method, arguments, result);
        } catch (const std::exception& e) {
          std::fprintf(stderr, "[channel] %s.%s handler threw: %s\n", qPrintable(channel),
                       qPrintable(method), e.what());
          // If the handler had answered before it threw, this second answer is only logged.
          result.error(QStringLiteral("exception"), QString::fromLocal8Bit(e.what()));
        } catch (...) {
          std::fprintf(stderr, "[channel] %s.%s handler threw\n", qPrintable(channel),
                       qPrintable(method));
          result.error(QStringLiteral("exception"));
        }
      },
      Qt::QueuedConnection);
}

MethodChannel::MethodChannel(QString name, ChannelEnd end, MethodChannelRegistry* registry)
    : name_(std::move(name)), end_(end), registry_(registry) {}

MethodChannel::~MethodChannel() {
  if (token_) registry_->clearHandler(name_, end_, token_);
}

void MethodChannel::setMethodCallHandler(MethodCallHandler handler) {
  // The old registration goes first, so an empty handler ends here with token_ at 0 and nothing of
  // ours left in the registry.
  if (token_) {
    registry_->clearHandler(name_, end_, token_);
    token_ = 0;
  }
  if (handler) token_ = registry_->setHandler(name_, end_, std::move(handler));
}

void MethodChannel::invokeMethod(const QString& method, const QVariant& arguments,
                                 MethodResultCallback callback) {
  const ChannelEnd other = end_ == ChannelEnd::Host ? ChannelEnd::App : ChannelEnd::Host;
  registry_->deliver(name_, other, method, arguments, std::move(callback));
}

QFuture<MethodCallResult> MethodChannel::invoke(const QString& method, const QVariant& arguments) {
  // Shared because std::function needs a copyable callable and QPromise can only be moved. An
  // error or "not implemented" also arrives as an ordinary result of the future, not as an
  // exception.
  auto promise = std::make_shared<QPromise<MethodCallResult>>();
  QFuture<MethodCallResult> future = promise->future();
  promise->start();
  invokeMethod(method, arguments, [promise](const MethodCallResult& result) {
    promise->addResult(result);
    promise->finish();
  });
  return future;
}

std::optional<QVariantMap> channelArgumentMap(const QVariant& arguments) {
  // An invalid QVariant, the default when a call has no arguments, falls to the last branch and
  // gives none, unlike an empty map.
  switch (arguments.metaType().id()) {
    case QMetaType::QVariantMap:
      return arguments.toMap();
    case QMetaType::QVariantHash: {
      QVariantMap map;
      const QVariantHash hash = arguments.toHash();
      for (auto it = hash.cbegin(); it != hash.cend(); ++it) map.insert(it.key(), it.value());
      return map;
    }
    default:
      return std::nullopt;
  }
}

std::optional<bool> channelBool(const QVariantMap& map, const QString& key) {
  auto it = map.constFind(key);
  // The stored type is compared because toBool would convert: the number 1 would pass as true,
  // while here it gives none.
  if (it == map.cend() || it->metaType().id() != QMetaType::Bool) return std::nullopt;
  return it->toBool();
}

std::optional<QString> channelString(const QVariantMap& map, const QString& key) {
  auto it = map.constFind(key);
  // A missing key and a value of another type look the same to the caller; the number 5 gives
  // none, not "5".
  if (it == map.cend() || it->metaType().id() != QMetaType::QString) return std::nullopt;
  return it->toString();
}
