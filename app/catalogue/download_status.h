#pragma once
// The shared state of downloads: the one observable download status that the banner
// shows, and the cancellation token that a download honours. UI thread only.
//
// A token is "current" while DownloadCancelToken::run() starts its body, up to the body's
// first suspension (coroutines here start eagerly). Work that awaits before it starts a
// transfer takes current() first and hands it on; the fetch operations do this themselves.

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct DownloadInfo {
  QString label;
  std::optional<double> fraction;  // received / announced length; not clamped
  std::optional<QString> error;    // set: a failure display
  quint64 serial = 0;              // identity of one publication, set by DownloadStatus

  bool sameContent(const DownloadInfo& o) const {
    return label == o.label && fraction == o.fraction && error == o.error;
  }
};

class DownloadStatus : public QObject {
  Q_OBJECT
public:
  static DownloadStatus& instance();
  const std::optional<DownloadInfo>& value() const { return value_; }
  // Replaces the value; returns the stored record (with its serial) for identity checks.
  std::optional<DownloadInfo> set(std::optional<DownloadInfo> info);
  bool holds(quint64 serial) const { return value_ && value_->serial == serial; }

signals:
  void changed();

private:
  std::optional<DownloadInfo> value_;
  quint64 nextSerial_ = 1;
};

class DownloadCancelToken : public std::enable_shared_from_this<DownloadCancelToken> {
public:
  using Ptr = std::shared_ptr<DownloadCancelToken>;
  static Ptr create() { return Ptr(new DownloadCancelToken); }

  bool isCancelled() const { return cancelled_; }
  void cancel();
  // Returns an id for unregister(); on a cancelled token runs the callback at once.
  quint64 registerListener(std::function<void()> callback);
  void unregisterListener(quint64 id);
  void throwIfCancelled(const QString& label) const;
  std::size_t listenerCount() const { return listeners_.size(); }

  // Starts body with this token current; nested runs shadow the outer token.
  template <typename Body>
  auto run(Body&& body) {
    Scope scope(shared_from_this());
    return body();
  }
  static Ptr current();

  class Scope {
  public:
    explicit Scope(Ptr token);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

  private:
    Ptr previous_;
  };

private:
  DownloadCancelToken() = default;
  bool cancelled_ = false;
  quint64 nextId_ = 1;
  std::vector<std::pair<quint64, std::function<void()>>> listeners_;
};
