#pragma once
// In-process method channels between the host executable and the application
// library. A channel is a name with two ends (host and app); each end may set
// one handler, and a call made on one end reaches the handler of the other end.
// Calls are delivered on a later turn of the event loop, like messages between
// two runtimes, and answer asynchronously with success, error or "not
// implemented" (no handler on the other end).
//
// Threading: the registry and every channel live on the GUI thread; handlers
// run there and replies must be given there.
// Ownership: a MethodChannel owns its handler registration and removes it when
// destroyed; the registry outlives every channel (process-wide instance, or a
// local one in tests).

#include <QFuture>
#include <QHash>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class MethodCallResult {
public:
  enum class Kind { Success, Error, NotImplemented };

  MethodCallResult() = default;  // not implemented
  static MethodCallResult success(QVariant value = {});
  static MethodCallResult error(QString code, QString message = {}, QVariant details = {});
  static MethodCallResult notImplemented();

  Kind kind() const { return kind_; }
  bool isSuccess() const { return kind_ == Kind::Success; }
  bool isError() const { return kind_ == Kind::Error; }
  bool isNotImplemented() const { return kind_ == Kind::NotImplemented; }

  // The answer of a successful call; invalid for "none".
  const QVariant& value() const { return value_; }
  const QString& errorCode() const { return code_; }
  const QString& errorMessage() const { return message_; }
  const QVariant& errorDetails() const { return value_; }

private:
  Kind kind_ = Kind::NotImplemented;
  QVariant value_;
  QString code_;
  QString message_;
};

// Given to a handler; answers the call once. A handler may keep it and answer
// later. If every copy is dropped unanswered the caller gets an error
// ("no_reply") instead of waiting forever; a second answer is ignored.
class MethodResult {
public:
  void success(QVariant value = {}) const { reply(MethodCallResult::success(std::move(value))); }
  void error(QString code, QString message = {}, QVariant details = {}) const {
    reply(MethodCallResult::error(std::move(code), std::move(message), std::move(details)));
  }
  void notImplemented() const { reply(MethodCallResult::notImplemented()); }
  void reply(const MethodCallResult& result) const;
  bool answered() const;

private:
  friend class MethodChannelRegistry;
  struct State;
  explicit MethodResult(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

using MethodCallHandler = std::function<void(const QString& method, const QVariant& arguments,
                                             const MethodResult& result)>;
using MethodResultCallback = std::function<void(const MethodCallResult&)>;

enum class ChannelEnd { Host, App };

class MethodChannelRegistry : public QObject {
  Q_OBJECT
public:
  explicit MethodChannelRegistry(QObject* parent = nullptr);
  ~MethodChannelRegistry() override;

  static MethodChannelRegistry& instance();

  bool hasHandler(const QString& channel, ChannelEnd end) const;

private:
  friend class MethodChannel;
  struct Slot {
    quint64 token = 0;
    MethodCallHandler handler;
  };
  quint64 setHandler(const QString& channel, ChannelEnd end, MethodCallHandler handler);
  void clearHandler(const QString& channel, ChannelEnd end, quint64 token);
  void deliver(const QString& channel, ChannelEnd to, const QString& method,
               const QVariant& arguments, MethodResultCallback callback);

  QHash<QString, Slot> handlers_[2];
  quint64 nextToken_ = 1;
};

class MethodChannel {
public:
  MethodChannel(QString name, ChannelEnd end,
                MethodChannelRegistry* registry = &MethodChannelRegistry::instance());
  ~MethodChannel();
  MethodChannel(const MethodChannel&) = delete;
  MethodChannel& operator=(const MethodChannel&) = delete;

  const QString& name() const { return name_; }
  ChannelEnd end() const { return end_; }

  // Calls from the other end reach this handler; the latest one set on this
  // end wins. An empty handler removes it.
  void setMethodCallHandler(MethodCallHandler handler);

  // Calls the other end's handler. The callback, when given, runs once with
  // the answer on a later turn of the event loop.
  void invokeMethod(const QString& method, const QVariant& arguments = {},
                    MethodResultCallback callback = {});
  QFuture<MethodCallResult> invoke(const QString& method, const QVariant& arguments = {});

private:
  QString name_;
  ChannelEnd end_;
  MethodChannelRegistry* registry_;
  quint64 token_ = 0;
};

// The arguments as a map with text keys, or none when they are anything else.
std::optional<QVariantMap> channelArgumentMap(const QVariant& arguments);
// A value of exactly the given kind, or none (a number is not a Bool).
std::optional<bool> channelBool(const QVariantMap& map, const QString& key);
std::optional<QString> channelString(const QVariantMap& map, const QString& key);
