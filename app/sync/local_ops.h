#pragma once
// LocalOps: the one record of the long local operations that run (imports, deletions) and
// of how far the most recent one has got, behind the operations banner. A stack: begin
// pushes, end pops, phase and progress change the top entry whoever calls them.
// Listeners are told at once of begin, phase and end, and of progress at most once per
// 100 ms; readers always read current(), so a held-back change shows with the next one.
// UI thread; workers report through post(), which hands the call to the UI thread.

#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

enum class LocalOpKind { import, delete_ };
enum class LocalOpPhase { copying, extracting, registering, deleting };

struct LocalOpState {
  LocalOpKind kind = LocalOpKind::import;
  std::optional<QString> label;
  LocalOpPhase phase = LocalOpPhase::copying;
  int done = 0;
  std::optional<int> total;

  LocalOpState copyWith(int newDone, std::optional<int> newTotal,
                        std::optional<LocalOpPhase> newPhase = std::nullopt,
                        bool dropTotal = false) const;
  bool operator==(const LocalOpState&) const = default;
};

// The banner's line: title, phase and count (texts of the current language).
QString localOpStatusText(const LocalOpState& s);

class LocalOps : public QObject {
  Q_OBJECT
public:
  static constexpr qint64 kProgressIntervalMs = 100;
  using Clock = std::function<qint64()>;  // milliseconds

  static LocalOps* instance();
  explicit LocalOps(Clock clock = {}, QObject* parent = nullptr);

  std::optional<LocalOpState> current() const;
  void begin(LocalOpKind kind, std::optional<QString> label);
  void phase(LocalOpPhase phase, std::optional<int> total = std::nullopt);
  void progress(int done);
  void end();

  // Runs f(instance) on the UI thread (at once when already there). Any thread.
  static void post(std::function<void(LocalOps&)> f);

signals:
  void changed();

private:
  void notify(bool forced);

  Clock clock_;
  std::vector<LocalOpState> stack_;
  qint64 lastNotifyMs_ = 0;  // the epoch: the first notification is never held back
};

// Begins an operation and ends it however the scope is left.
class LocalOpScope {
public:
  LocalOpScope(LocalOpKind kind, std::optional<QString> label) {
    LocalOps::post([=](LocalOps& ops) { ops.begin(kind, label); });
  }
  ~LocalOpScope() {
    LocalOps::post([](LocalOps& ops) { ops.end(); });
  }
  LocalOpScope(const LocalOpScope&) = delete;
  LocalOpScope& operator=(const LocalOpScope&) = delete;
};
