// The controller against a real library database: favourites that survive a reload,
// favourites changed elsewhere, the recents after a play, and the texts of every message
// the core shows.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QCoro/QCoroTask>
#include <functional>

#include "l10n/app_localizations.h"
#include "l10n/locale_resolution.h"
#include "persistence/local_db.h"
#include "player_fakes.h"
#include "playback/player_controller.h"
#include "playback/local_db_library_store.h"
#include "playback/player_messages.h"

namespace {

bool spinUntil(const std::function<bool()>& done, int ms = 3000) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  return done();
}

struct Lib : ::testing::Test {
  QTemporaryDir dir;
  std::unique_ptr<LocalDb> db;
  FakeEngine engine;
  TestSettings settings;
  ScriptedServices svc;
  std::unique_ptr<PlayerController> ctl;
  QList<std::tuple<QString, QString, bool, int>> catalogueChanges;
  QList<LocalFavouriteChange> localChanges;
  std::unique_ptr<LocalDbLibraryStore> store;

  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    localdb::MigrationEnv env;
    env.appSupportDir = dir.path();
    db = std::make_unique<LocalDb>(dir.path() + "/quaven_local.db", env);
    ASSERT_TRUE(QCoro::waitFor(db->initialize()));
    svc.recordLibraryChange = [this](QString id, QString type, bool fav,
                                     int subsong) -> QCoro::Task<void> {
      catalogueChanges.append({id, type, fav, subsong});
      co_return;
    };
    svc.recordLocalLibraryChange = [this](LocalFavouriteChange c) -> QCoro::Task<void> {
      localChanges << c;
      co_return;
    };
    store = std::make_unique<LocalDbLibraryStore>(db.get());
    ctl = std::make_unique<PlayerController>(&engine, svc.services(store.get()));
    followLibraryChanges(ctl.get(), db.get());
  }
  void TearDown() override {
    ctl.reset();
    db.reset();
  }
  // Loads and waits until the play is in the library.
  void load(const QString& path, const QString& onlineId = {}, int subsong = 0) {
    TrackLoad l;
    l.track.filePath = path;
    l.track.title = "Title";
    l.track.artist = "Artist";
    l.track.formatExt = "mod";
    l.track.onlineId = onlineId;
    l.track.subsongIdx = subsong;
    l.track.source = onlineId.isEmpty() ? "local" : "online";
    ASSERT_TRUE(ctl->loadFile(l));
    ASSERT_TRUE(
        spinUntil([&] { return ctl->trackId().has_value() && ctl->playEventId().has_value(); }));
  }
};

struct FavCase {
  const char* name;
  QString path;
  QString onlineId;
  int subsong;
};

void PrintTo(const FavCase& c, std::ostream* os) { *os << c.name; }

class FavouriteRoundTrip : public Lib, public ::testing::WithParamInterface<FavCase> {};

TEST_P(FavouriteRoundTrip, StoredReloadedAndRecordedForTheAccount) {
  const FavCase& c = GetParam();
  const QString path = dir.path() + c.path;
  load(path, c.onlineId, c.subsong);
  const QString ref =
      (c.onlineId.isEmpty() ? path : c.onlineId) + "?subsong=" + QString::number(c.subsong);
  ASSERT_EQ(ctl->libraryRefId(), ref);
  EXPECT_FALSE(ctl->isFavourite());

  QCoro::waitFor(ctl->toggleFavorite());
  EXPECT_TRUE(ctl->isFavourite());
  EXPECT_EQ(QCoro::waitFor(db->trackIsFavourite(*ctl->trackId())), true);
  EXPECT_EQ(QCoro::waitFor(db->libraryItemFavourite(ref)), true);

  // Another track, then back: the flag comes from the library, not from memory.
  load(dir.path() + "/other.mod");
  EXPECT_FALSE(ctl->isFavourite());
  load(path, c.onlineId, c.subsong);
  EXPECT_TRUE(spinUntil([&] { return ctl->isFavourite(); }));

  QCoro::waitFor(ctl->toggleFavorite());
  EXPECT_FALSE(ctl->isFavourite());
  EXPECT_EQ(QCoro::waitFor(db->trackIsFavourite(*ctl->trackId())), false);
  EXPECT_FALSE(QCoro::waitFor(db->libraryItemFavourite(ref)).value_or(false));

  if (c.onlineId.isEmpty()) {
    ASSERT_EQ(localChanges.size(), 2);
    EXPECT_TRUE(catalogueChanges.isEmpty());
    EXPECT_EQ(lastPathComponent(localChanges[0].track.filePath), path.section('/', -1));
    EXPECT_TRUE(localChanges[0].favourite);
    EXPECT_FALSE(localChanges[1].favourite);
  } else {
    EXPECT_TRUE(localChanges.isEmpty());
    using Change = std::tuple<QString, QString, bool, int>;
    EXPECT_EQ(catalogueChanges, (QList<Change>{{c.onlineId, "song", true, c.subsong},
                                               {c.onlineId, "song", false, c.subsong}}));
  }
}

INSTANTIATE_TEST_SUITE_P(Tracks, FavouriteRoundTrip,
                         ::testing::Values(FavCase{"LocalFile", "/music/tune.mod", {}, 0},
                                           FavCase{"CatalogueSubsong", "/online/c/x.sid",
                                                   "0b0e2f4e-1111-4222-8333-944455556666", 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Lib, FavouriteChangedElsewhereShowsOnTheLoadedTrack) {
  const QString path = dir.path() + "/music/tune.mod";
  load(path);
  QCoro::waitFor(db->setFavorite(*ctl->trackId(), true));
  EXPECT_TRUE(spinUntil([&] { return ctl->isFavourite(); }))
      << "the database change reached the controller";
  QCoro::waitFor(db->setFavorite(*ctl->trackId(), false));
  EXPECT_TRUE(spinUntil([&] { return !ctl->isFavourite(); }));
}

TEST_F(Lib, ToggleWithoutPersistedTrackDoesNothing) {
  QCoro::waitFor(ctl->toggleFavorite());
  EXPECT_FALSE(ctl->isFavourite());
  EXPECT_TRUE(localChanges.isEmpty());
}

TEST_F(Lib, RecentsFollowPlays) {
  QCoro::waitFor(ctl->loadHistory());
  EXPECT_TRUE(ctl->recent().isEmpty());
  const QString first = dir.path() + "/music/first.mod";
  const QString second = dir.path() + "/music/second.mod";
  load(first);
  ASSERT_TRUE(spinUntil([&] { return ctl->recent().size() == 1; }));
  EXPECT_EQ(ctl->recent()[0].filePath, first);
  load(second);
  ASSERT_TRUE(spinUntil([&] { return ctl->recent().size() == 2; }));
  QStringList files;
  for (const RecentEntry& e : ctl->recent()) files << e.filePath;
  EXPECT_TRUE(files.contains(first) && files.contains(second));
}

// Every message the core shows exists in every language and shows its arguments.
TEST(PlayerMessages, EveryKeyRendersInEveryLanguage) {
  for (const AppLocale& locale : supportedAppLocales()) {
    const auto texts = lookupAppLocalizations(locale);
    for (const playermsg::KeyUse& use : playermsg::kAll) {
      QStringList args;
      for (int i = 0; i < use.argCount; ++i) args << QStringLiteral("arg%1").arg(i);
      if (*use.key == playermsg::kQueueLimitReached) args = {QString::number(kQueueCap)};
      const QString text = renderPlayerMessage(*texts, *use.key, args);
      EXPECT_FALSE(text.isEmpty())
          << use.key->toStdString() << " in " << locale.languageCode.toStdString();
      for (const QString& a : args) {
        if (!a.startsWith("arg")) continue;
        EXPECT_TRUE(text.contains(a)) << use.key->toStdString();
      }
    }
  }
  EXPECT_TRUE(renderPlayerMessage("noSuchKey", {}).isEmpty());
  EXPECT_TRUE(renderPlayerMessage(playermsg::kFileMissing, {}).isEmpty()) << "wrong argument count";
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QStandardPaths::setTestModeEnabled(true);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
