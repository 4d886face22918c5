// Counting uses of catalogue presets: which presets count and under which id, the batches and
// their timer on a clock the test moves, failed sends kept first in line, and batches longer
// than one call carries.
#include "catalogue/catalogue_fixture.h"

#include "persistence/local_db.h"
#include "visualizers/preset_manager.h"
#include "visualizers/preset_usage.h"

#include <QTemporaryDir>
#include <stdexcept>

namespace {

class FakeTimer final : public UsageTimer {
public:
  void start(int ms, std::function<void()> fire) override {
    due_ = now_ + ms;
    fire_ = std::move(fire);
  }
  void stop() override {
    due_.reset();
    fire_ = {};
  }
  bool pending() const override { return due_.has_value(); }
  void advance(qint64 ms) {
    now_ += ms;
    if (due_ && *due_ <= now_) {
      due_.reset();
      std::exchange(fire_, {})();
    }
  }

private:
  qint64 now_ = 0;
  std::optional<qint64> due_;
  std::function<void()> fire_;
};

class PresetUsageTest : public CatalogueTest {
protected:
  void SetUp() override {
    CatalogueTest::SetUp();
    ASSERT_TRUE(home.isValid());
    db = std::make_unique<LocalDb>(home.path() + QStringLiteral("/quaven_local.db"));
    ASSERT_TRUE(runTask(db->initialize()));
    auto fake = std::make_unique<FakeTimer>();
    timer = fake.get();
    usage = std::make_unique<PresetUsage>(
        [this]() -> LocalDb& { return *db; },
        [this](QStringList ids) -> QCoro::Task<qint64> {
          calls.append(ids);
          if (failing || calls.size() == failOnCall) throw std::runtime_error("offline");
          co_return ids.size();
        },
        std::move(fake));
  }

  // Notes uses of singles named after their ids.
  void useAll(const QStringList& presetIds) {
    for (const QString& id : presetIds)
      usage->noteUse(QStringLiteral("single/") + id + QStringLiteral(".milk"));
  }
  // Lets the id look-ups run until the condition holds (at most 5 s).
  static void settle(const std::function<bool()>& done) {
    for (int i = 0; i < 1000 && !done(); ++i) spinFor(5);
  }
  static QStringList ids(int from, int count) {
    QStringList out;
    for (int i = from; i < from + count; ++i) out << QString::number(i);
    return out;
  }

  QTemporaryDir home;
  std::unique_ptr<LocalDb> db;
  FakeTimer* timer = nullptr;
  std::unique_ptr<PresetUsage> usage;
  QList<QStringList> calls;
  bool failing = false;
  qsizetype failOnCall = -1;
};

}  // namespace

TEST_F(PresetUsageTest, TwentyUsesGoAtOnceFewerAfterNinetySeconds) {
  useAll(ids(1, 19));
  settle([&] { return usage->buffer().size() == 19; });
  EXPECT_TRUE(calls.isEmpty());
  EXPECT_TRUE(timer->pending());
  timer->advance(PresetUsage::kFlushDelayMs - 1);
  EXPECT_TRUE(calls.isEmpty());
  timer->advance(1);
  ASSERT_EQ(calls.size(), 1);
  EXPECT_EQ(calls[0], ids(1, 19));
  EXPECT_TRUE(usage->buffer().isEmpty());

  // The twentieth use sends all twenty without waiting, and no flush stays pending.
  useAll(ids(100, 20));
  settle([&] { return calls.size() == 2; });
  ASSERT_EQ(calls.size(), 2);
  EXPECT_EQ(calls[1], ids(100, 20));
  EXPECT_FALSE(timer->pending());
}

TEST_F(PresetUsageTest, FailedSendsKeepEveryIdFirstInLine) {
  failing = true;
  // Well past one call's 500: every use from the twentieth on tries and fails; none is lost.
  useAll(ids(0, 1201));
  settle([&] { return usage->buffer().size() == 1201; });
  EXPECT_EQ(usage->buffer(), ids(0, 1201));
  EXPECT_FALSE(calls.isEmpty());

  // Sent in calls of 500; the second fails, so it and the third stay first in line.
  failing = false;
  calls.clear();
  failOnCall = 2;
  runTask(usage->flush());
  ASSERT_EQ(calls.size(), 2);
  EXPECT_EQ(calls[0], ids(0, 500));
  EXPECT_EQ(usage->buffer(), ids(500, 701));
  useAll({QStringLiteral("later")});
  settle([&] { return calls.size() == 4; });
  ASSERT_EQ(calls.size(), 4);
  EXPECT_EQ(calls[2], ids(500, 500));
  EXPECT_EQ(calls[3], ids(1000, 201) << QStringLiteral("later"));
  EXPECT_TRUE(usage->buffer().isEmpty());
}

// Only a catalogue preset's own id is counted: from the preset-id table, from the old single
// named after its id, or from one look-up of its pack folder; a single's file name deeper
// down is a name, not an id.
TEST_F(PresetUsageTest, OnlyACataloguePresetsOwnIdCounts) {
  runTask(db->cachePmPresetIds({{QStringLiteral("single/acid/set 1/Wave.milk"), QStringLiteral("p-wave")}}));
  const QString browse = QStringLiteral("/rpc/browse_presets");
  struct Case {
    QString rel;
    std::optional<QString> id;
    int lookups;  // of the pack folder, so far
  };
  for (const Case& c : {
           Case{"single/1234.milk", "1234", 0},
           Case{"single/acid/set 1/Wave.milk", "p-wave", 0},
           Case{"single/_/a/b.milk", std::nullopt, 0},
           Case{"presets/stock/a.milk", std::nullopt, 0},
           Case{"user/mine.milk", std::nullopt, 0},
           Case{"packs/loopback-pack/Waves/deep_waves.milk", "p-waves-deep", 1},
           // The folder's ids were kept: no second look-up.
           Case{"packs/loopback-pack/Waves/slow_waves.milk", "p-waves-slow", 1},
           // A folder is asked once per run, even when the preset is not in it.
           Case{"packs/loopback-pack/Waves/gone.milk", std::nullopt, 1},
           Case{"packs/loopback-pack/Sparks/sparks.milk", "p-sparks-one", 2},
       }) {
    SCOPED_TRACE(c.rel.toStdString());
    runTask(usage->flush());
    usage->noteUse(c.rel);
    if (c.id)
      settle([&] { return !usage->buffer().isEmpty(); });
    else
      spinFor(100);  // a look-up that finds nothing must not add later either
    EXPECT_EQ(usage->buffer(), c.id ? QStringList{*c.id} : QStringList());
    EXPECT_EQ(server.requestsTo(browse).size(), c.lookups);
  }
}

// A use whose id takes a look-up on the network still counts before a later use whose id is
// known at once.
TEST_F(PresetUsageTest, UsesCountInTheOrderTheyWereSeen) {
  server.setLatencyMs(300);
  usage->noteUse(QStringLiteral("packs/loopback-pack/Waves/deep_waves.milk"));
  usage->noteUse(QStringLiteral("single/1234.milk"));
  settle([&] { return usage->buffer().size() == 2; });
  EXPECT_EQ(usage->buffer(), (QStringList{QStringLiteral("p-waves-deep"), QStringLiteral("1234")}));
}

// The view reports the engine's serial: the same serial twice is one use, a new one another.
TEST_F(PresetUsageTest, EachNewPresetSerialIsOneUse) {
  PresetManager manager;
  manager.init(home.path() + QStringLiteral("/quaven_data"), nullptr, db.get());
  auto owned = std::exchange(usage, {});
  PresetUsage* counted = owned.get();
  manager.setUsage(std::move(owned));
  const QString path = manager.absOf(QStringLiteral("single/77.milk"));
  for (int serial : {1, 1, 2}) manager.noteUsageTick(serial, path);
  settle([&] { return counted->buffer().size() == 2; });
  spinFor(50);
  EXPECT_EQ(counted->buffer(), (QStringList{QStringLiteral("77"), QStringLiteral("77")}));
  runTask(manager.flushUsage());
  EXPECT_EQ(calls, (QList<QStringList>{{QStringLiteral("77"), QStringLiteral("77")}}));
}
