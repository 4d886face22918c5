#pragma once
// PresetUsage: counts how often catalogue presets are shown, for the catalogue's ranking. The
// preset manager hands it the relative path of each preset the engine switches to; a preset
// that came from the catalogue (a single download or a pack preset) is noted by its catalogue
// id, found in the preset-id table or, for a pack preset not known yet, by asking the
// catalogue once per folder. Shipped and imported presets are not counted.
//
// Ids are buffered and sent in batches: at once from 20, otherwise 90 s after the first
// unsent one, and whenever flush() is called (the application goes to the background). A
// batch goes out in chunks of at most 500 ids (the service counts no more per call); a chunk
// that fails is put back, with every chunk after it, ahead of the ids noted meanwhile. The
// buffer lives in memory: what is unsent at exit is lost. UI thread.

#include <QCoro/QCoroTask>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class LocalDb;

// The one pending flush: a one-shot timer the tests replace with a clock of their own.
class UsageTimer {
public:
  virtual ~UsageTimer() = default;
  virtual void start(int ms, std::function<void()> fire) = 0;
  virtual void stop() = 0;
  virtual bool pending() const = 0;
};

class PresetUsage : public QObject {
  Q_OBJECT
public:
  static constexpr int kBatch = 20;
  static constexpr int kFlushDelayMs = 90'000;
  static constexpr int kMaxPerCall = 500;

  using Sender = std::function<QCoro::Task<qint64>(QStringList ids)>;
  using Database = std::function<LocalDb&()>;

  // Without a sender, QuavenDb::logPresetUses; without a timer, a QTimer.
  PresetUsage(Database db, Sender send = {}, std::unique_ptr<UsageTimer> timer = {},
              QObject* parent = nullptr);
  ~PresetUsage() override;

  // A preset, relative to the library root, came on screen.
  void noteUse(const QString& rel);
  // Sends the buffer now.
  QCoro::Task<void> flush();

  const QStringList& buffer() const { return buffer_; }
  bool flushPending() const { return timer_->pending(); }

private:
  QCoro::Task<void> resolvePending();
  QCoro::Task<std::optional<QString>> resolvePackUse(QString rel);
  void append(const QString& id);
  void maybeFlush();

  Database db_;
  Sender send_;
  std::unique_ptr<UsageTimer> timer_;
  QStringList buffer_;
  QStringList pending_;  // uses whose id is still being looked up, oldest first
  bool resolving_ = false;
  QSet<QString> askedFolders_;  // <slug>/<folder>, each asked once per run
};
