/*
 * Turns the presets shown into batches of catalogue ids. noteUse() queues a path, resolvePending()
 * takes the queue one by one through resolvePackUse(), and append() puts each id found into the
 * buffer that flush() sends, on count or by timer. The coroutines hold a QPointer to the object
 * and test it after a suspension before touching members, since the object may be destroyed while
 * they wait.
 */
#include "visualizers/preset_usage.h"

#include "catalogue/quaven_db.h"
#include "persistence/local_db.h"
#include "platform/app_log.h"
#include "visualizers/preset_paths.h"

#include <QPointer>
#include <QTimer>

namespace {

class QtUsageTimer final : public UsageTimer {
public:
  QtUsageTimer() {
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      // The callback is moved out before it runs: flush() calls stop(), which empties fire_ and
      // would otherwise destroy the function being executed.
      if (auto fire = std::exchange(fire_, {})) fire();
    });
  }
  void start(int ms, std::function<void()> fire) override {
    fire_ = std::move(fire);
    timer_.start(ms);
  }
  void stop() override {
    timer_.stop();
    fire_ = {};
  }
  bool pending() const override { return timer_.isActive(); }

private:
  QTimer timer_;
  std::function<void()> fire_;
};

QString withoutMilk(const QString& name) {
  return preset_paths::isMilk(name) ? name.left(name.size() - 5) : name;
}

}  // namespace

PresetUsage::PresetUsage(Database db, Sender send, std::unique_ptr<UsageTimer> timer,
                         QObject* parent)
    : QObject(parent),
      db_(std::move(db)),
      send_(send ? std::move(send) : Sender([](QStringList ids) {
        return QuavenDb::logPresetUses(std::move(ids));
      })),
      timer_(timer ? std::move(timer) : std::make_unique<QtUsageTimer>()) {}

PresetUsage::~PresetUsage() = default;

void PresetUsage::noteUse(const QString& rel) {
  if (rel.startsWith(QLatin1String("single/")) || rel.startsWith(QLatin1String("packs/"))) {
    if (preset_paths::isMilk(rel)) {
      pending_.append(rel);
      // While a look-up runs, the path only joins pending_; the running loop picks it up.
      if (!resolving_) resolvePending();
    }
  }
}

// One look-up at a time: an id already known answers at once while an earlier one still
// waits, and the uses would otherwise join the buffer out of order.
QCoro::Task<void> PresetUsage::resolvePending() {
  QPointer<PresetUsage> self(this);
  resolving_ = true;
  while (!pending_.isEmpty()) {
    auto resolving = resolvePackUse(pending_.takeFirst());
    const std::optional<QString> id = co_await std::move(resolving);
    if (!self) co_return;
    if (id) append(*id);
  }
  // resolvePackUse() turns a std::exception into null, so a failed look-up loses one use and the
  // loop still gets here. Were the flag left true, noteUse() would never start another look-up.
  resolving_ = false;
}

void PresetUsage::append(const QString& id) {
  buffer_.append(id);
  maybeFlush();
}

void PresetUsage::maybeFlush() {
  if (buffer_.size() >= kBatch) {
    flush();
  } else if (!timer_->pending()) {
    timer_->start(kFlushDelayMs, [this] { flush(); });
  }
}

// Tries the id table first, then the file name for an old single, then the catalogue for a pack
// preset. Null means the use is not counted.
QCoro::Task<std::optional<QString>> PresetUsage::resolvePackUse(QString rel) {
  QPointer<PresetUsage> self(this);
  try {
    auto looking = db_().pmPresetIdsForPaths({rel});
    const QHash<QString, QString> known = co_await std::move(looking);
    if (!self) co_return std::nullopt;
    if (const auto it = known.constFind(rel); it != known.cend()) co_return *it;
    const QStringList parts = rel.split(QLatin1Char('/'));
    if (parts.first() == QLatin1String("single")) {
      // A single downloaded before ids were recorded is named after its id, directly under
      // single/; anywhere deeper the file name is the preset's own name, not an id.
      if (parts.size() == 2) co_return withoutMilk(parts[1]);
      co_return std::nullopt;
    }
    if (parts.size() < 3) co_return std::nullopt;
    const QString slug = parts[1];
    // The parts between slug and file name: packs/foo/a/b/X.milk has five parts, so two are taken
    // and give a/b; packs/foo/X.milk has three and gives an empty folder.
    const QString folder = parts.mid(2, parts.size() - 3).join(QLatin1Char('/'));
    const QString leaf = withoutMilk(parts.last()).toLower();
    const QString key = slug + QLatin1Char('/') + folder;
    if (askedFolders_.contains(key)) co_return std::nullopt;
    // Marked before the request, so a folder whose request fails is not asked again either. Later
    // uses from it rely on the table alone.
    askedFolders_.insert(key);
    auto browsing = QuavenDb::browsePresets(folder, slug);
    const PresetBrowsePage page = co_await std::move(browsing);
    if (!self) co_return std::nullopt;
    QHash<QString, QString> ids;
    std::optional<QString> found;
    for (const PresetInfo& p : page.presets) {
      if (!p.id) continue;
      const QString name =
          withoutMilk(p.path.value_or(p.name).section(QLatin1Char('/'), -1));
      if (name.isEmpty()) continue;
      const QString path = QStringLiteral("packs/") + slug + QLatin1Char('/') +
                           (folder.isEmpty() ? QString() : folder + QLatin1Char('/')) + name +
                           QStringLiteral(".milk");
      ids.insert(path, *p.id);
      if (name.toLower() == leaf) found = *p.id;
    }
    // The whole page is stored, not just the preset in question, so its neighbours in the folder
    // are answered from the table when they come on screen.
    if (!ids.isEmpty()) {
      auto caching = db_().cachePmPresetIds(ids);
      co_await std::move(caching);
      if (!self) co_return std::nullopt;
    }
    co_return found;
  } catch (const std::exception& e) {
    logLine(logVisualizers(),
            QStringLiteral("[preset] usage id lookup failed: ") + QString::fromUtf8(e.what()));
  }
  co_return std::nullopt;
}

QCoro::Task<void> PresetUsage::flush() {
  QPointer<PresetUsage> self(this);
  timer_->stop();
  if (buffer_.isEmpty()) co_return;
  // Each flush takes its own copy: two flushes never send one id twice.
  const QStringList batch = std::exchange(buffer_, {});
  // With 1200 ids the chunks start at 0, 500 and 1000 and hold 500, 500 and 200.
  for (qsizetype at = 0; at < batch.size(); at += kMaxPerCall) {
    try {
      auto sending = send_(batch.mid(at, kMaxPerCall));
      co_await std::move(sending);
    } catch (const std::exception& e) {
      if (!self) co_return;
      // If the second of those chunks fails, the 700 ids from 500 on go back in front, and the 500
      // already sent are not repeated. No timer is started here: the kept ids wait for the next
      // append() or flush().
      buffer_ = batch.mid(at) + buffer_;
      logLine(logVisualizers(),
              QStringLiteral("[preset] usage not sent, kept: ") + QString::fromUtf8(e.what()));
      co_return;
    }
    if (!self) co_return;
  }
}
