#pragma once
// HomeRefresh: tells the Home rails that load from the catalogue when to load again. A
// rail remembers the generation it saw and reloads when the generation moves. Reloads asked
// for by tab switches and returns to the foreground come at most every 10 minutes unless
// forced; while any rail's last load failed, one shared retry bumps the generation after
// 15, 30, 60, 120 s, then every 300 s, starting again at 15 s once every rail succeeded.
//
// The root makes the run's one (instance()); tests make their own with a fake clock and
// scheduler.
// GUI thread.

#include <QObject>
#include <QSet>
#include <functional>
#include <optional>

#include "platform/root_service.h"

class HomeRefresh : public QObject, public RootService<HomeRefresh> {
  Q_OBJECT
public:
  using Clock = std::function<qint64()>;  // monotonic milliseconds
  // Runs fire once after ms (the retry timer).
  using Schedule = std::function<void(int ms, std::function<void()> fire)>;

  static constexpr qint64 kThrottleMs = 10 * 60 * 1000;
  static constexpr int kRetryDelaysMs[] = {15000, 30000, 60000, 120000, 300000};

  explicit HomeRefresh(Clock clock = {}, Schedule schedule = {}, QObject* parent = nullptr);
  static HomeRefresh& instance() { return required("HomeRefresh"); }

  quint64 generation() const { return generation_; }
  // A reload signal, throttled unless forced.
  void refresh(bool force = false);
  // Every rail reports each load; failed rails keep the retry going.
  void reportResult(const void* owner, bool failed);
  // A rail going away.
  void forget(const void* owner);

  bool retryPending() const { return retryToken_.has_value(); }
  int attempts() const { return attempts_; }

signals:
  void bumped(quint64 generation);

private:
  void bump();
  void cancelRetry();

  Clock clock_;
  Schedule schedule_;
  quint64 generation_ = 0;
  std::optional<qint64> lastBump_;
  QSet<const void*> failing_;
  std::optional<quint64> retryToken_;  // the pending retry; a fire with another token is stale
  quint64 nextToken_ = 0;
  int attempts_ = 0;
};
