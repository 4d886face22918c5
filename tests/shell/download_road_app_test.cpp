// The whole application, started as at launch, plays catalogue songs found on the loopback
// catalogue server through the shell's hooks: a direct file, a member of an album's archive
// and a song served only in its album's archive, each heard by the real engine; a second
// play of each comes from disk without a download.
//
// With QUAVEN_CATALOGUE_BASE_URL set, it plays from that server (one started by hand)
// instead of its own.

#include <gtest/gtest.h>

#include "support/test_entries.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QListView>
#include <QStandardItemModel>
#include <QTest>
#include <QWidget>
#include <optional>

#include "catalogue/quaven_db.h"
#include "l10n/app_localizations.h"
#include "blocks/catalogue_routes.h"
#include "blocks/song_tile.h"
#include "ui/list_row.h"
#include "ui/navigator.h"
#include "playback/player_controller.h"
#include "player/player_screen.h"
#include "playback/queue_persistence.h"
#include "shell/app_shell.h"
#include "shell/app_startup.h"
#include "support/catalogue_server.h"
#include "playback/play_intents.h"
#include "ui/app_context.h"
#include "support/catalogue_access.h"
#include "whole_app.h"

namespace {

using wholeapp::waitUntil;

// The first song the catalogue finds for a text, as the search screen would list it.
SearchResult found(const QString& query) {
  std::optional<SearchResult> hit;
  auto task = [&]() -> QCoro::Task<void> {
    const QList<SearchResult> rows = co_await QuavenDb::search(query, 10);
    if (!rows.isEmpty()) hit = rows.first();
  };
  auto running = task();
  waitUntil([&] { return hit.has_value(); }, 5000);
  if (!hit) throw std::runtime_error("nothing found for " + query.toStdString());
  return *hit;
}

// The running application's context (none before its shell is built).
const AppContext* appContext() {
  AppShell* shell = AppShell::current();
  return shell ? shell->context() : nullptr;
}

// Played and heard: the player holds this row's file and its position moves.
bool heard(const QString& songId, int ms = 8000) {
  return waitUntil(
      [&] {
        PlayerController* c = PlayerController::current();
        return c && c->onlineId() == songId && c->isPlaying() && c->position() > 0.3;
      },
      ms);
}

// The whole application, started as at launch on a profile and a loopback catalogue of
// its own, in a shown window of 900 x 700; stopped when it goes.
struct RoadApp {
  QTemporaryDir home;
  CatalogueServer server;
  QWidget window;
  std::optional<QCoro::Task<void>> startup;
  bool start() {
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + "/cache").toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    if (!server.listen()) return false;
    TestAccess<QuavenDb>::setBaseUrl(server.baseUrl());
    archives::setWorkerProgram(QStringLiteral(QUAVEN_EXTRACT_PROGRAM));
    window.resize(900, 700);
    startup.emplace(startApplication([this](QWidget* root) { root->setParent(&window); }));
    window.show();
    return waitUntil([] { return appContext() != nullptr; }, 20000);
  }
  ~RoadApp() {
    if (startup) stopApplication();
  }
};

TEST(DownloadRoadApp, SongsFoundInTheCataloguePlayAndPlayAgainFromDisk) {
  QTemporaryDir home;
  qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
  qputenv("XDG_CACHE_HOME", (home.path() + "/cache").toUtf8());
  qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
  CatalogueServer server;
  const bool byHand = !qEnvironmentVariable("QUAVEN_CATALOGUE_BASE_URL").isEmpty();
  if (!byHand) {
    ASSERT_TRUE(server.listen());
    TestAccess<QuavenDb>::setBaseUrl(server.baseUrl());
  }
  archives::setWorkerProgram(QStringLiteral(QUAVEN_EXTRACT_PROGRAM));

  QWidget window;
  auto startup = startApplication([&window](QWidget* root) { root->setParent(&window); });
  struct Stop {
    ~Stop() { stopApplication(); }  // also after a failed assertion
  } stop;
  ASSERT_TRUE(waitUntil([] { return appContext() != nullptr; }, 20000));

  const SearchResult file = found(QStringLiteral("Signal Bloom"));
  const SearchResult album = found(QStringLiteral("Pixel Harbour"));
  const SearchResult member = QuavenDb::subsongRowsFromServer(album)[1];  // 02 Docks
  const SearchResult albumOnly = found(QStringLiteral("Low Tide"));
  ASSERT_TRUE(!albumOnly.downloadUrl) << "served only inside its album's archive";

  for (const SearchResult& row : {file, member, albumOnly}) {
    SCOPED_TRACE(row.displayTitle().toStdString());
    appContext()->play->downloadAndPlay(row);
    ASSERT_TRUE(heard(row.songId));
    const QString path = PlayerController::current()->filePath();
    EXPECT_TRUE(path.contains(QStringLiteral("/online/"))) << path.toStdString();
    PlayerController::current()->stop();
    QCoreApplication::processEvents();
    if (!byHand) server.clearLog();
    appContext()->play->downloadAndPlay(row);
    ASSERT_TRUE(heard(row.songId));
    EXPECT_EQ(PlayerController::current()->filePath(), path);
    if (!byHand) {
      int downloads = 0;
      for (const ServerRequest& r : server.requests()) downloads += r.path.startsWith("/files/");
      EXPECT_EQ(downloads, 0) << "the second play comes from disk";
    }
    PlayerController::current()->stop();
  }
}

// The entries of the saved queue: song id and subsong, in order ("" when it has none).
QStringList savedEntries() {
  QueuePersistence* store = QueuePersistence::instance();
  if (!store) return {};
  QFile f(store->queuePath());
  if (!f.open(QIODevice::ReadOnly)) return {};
  QStringList out;
  for (const QJsonValue& item : QJsonDocument::fromJson(f.readAll())["items"].toArray()) {
    const QJsonObject r = item.toObject().value("r").toObject();
    out << r.value("song_id").toString() + "/" +
               (r.contains("subsong_index") ? QString::number(r.value("subsong_index").toInt())
                                            : QString());
  }
  return out;
}

// Each kind of catalogue row, played from its options in a list as the search screen shows
// it, reaches the queue as its entries: a song of two subsongs (the catalogue's track list), a
// container known only by its track count, an album served as one row; "Play next" adds a
// song's subsongs too.
TEST(DownloadRoadApp, EachKindOfRowPlayedFromAListReachesTheQueueExpanded) {
  RoadApp app;
  ASSERT_TRUE(app.start());
  QWidget& window = app.window;

  const SearchResult twin = found(QStringLiteral("Twin Engines"));
  ASSERT_EQ(twin.subsongs.size(), 2) << "the catalogue lists its two subsongs";
  SearchResult counted = twin;  // the same file, known only by its track count
  counted.subsongs.clear();
  counted.subsongCount = 2;
  const SearchResult album = found(QStringLiteral("Pixel Harbour"));
  ASSERT_TRUE(album.isAlbum);
  const QString t = twin.songId, a = album.songId;

  QListView list(&window);
  list.setGeometry(0, 0, 600, 400);
  auto* model = new QStandardItemModel(&list);
  list.setModel(model);
  QList<SearchResult> rows;
  SongTileActions actions(
      &list, [&rows](const QModelIndex& i) { return i.isValid() ? &rows[i.row()] : nullptr; }, {},
      *appContext());
  list.show();
  const auto tap = [&](const SearchResult& row, const QString& choice) {
    rows = {row};
    model->clear();
    model->appendRow(new QStandardItem(row.displayTitle()));
    QCoreApplication::processEvents();
    const QRect r = list.visualRect(model->index(0, 0));
    // A tap on a container opens its subsong list: the row's options act on the row itself.
    QTest::mouseClick(list.viewport(), Qt::RightButton, {}, r.center());
    ListRow* pick = nullptr;
    waitUntil([&] {
      for (ListRow* row : window.findChildren<ListRow*>())
        if (row->isVisible() && row->title() == choice) pick = row;
      return pick != nullptr;
    }, 3000);
    ASSERT_TRUE(pick) << "no choice " << choice.toStdString();
    pick->click();
  };
  const auto expectQueue = [](const QStringList& want) {
    EXPECT_TRUE(waitUntil([&] { return savedEntries() == want; }, 15000))
        << savedEntries().join(", ").toStdString();
  };
  const QString now = l10n().trackOptionsPlayNow(), next = l10n().commonPlayNext();

  tap(twin, now);
  expectQueue({t + "#0/0", t + "#1/1"});
  tap(counted, now);
  expectQueue({t + "/0", t + "/1"});
  tap(album, now);
  ASSERT_TRUE(waitUntil([] { return savedEntries().size() == 3; }, 15000))
      << "the album played as " << savedEntries().join(", ").toStdString();
  for (const QString& e : savedEntries()) EXPECT_TRUE(e.startsWith(a)) << e.toStdString();
  tap(twin, next);
  ASSERT_TRUE(waitUntil([] { return savedEntries().size() == 5; }, 15000))
      << savedEntries().join(", ").toStdString();
  EXPECT_EQ(savedEntries().mid(1, 2), (QStringList{t + "#0/0", t + "#1/1"}));
  PlayerController::current()->stop();
}

}  // namespace

QUAVEN_TEST_MAIN(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("quaven-road-test"));
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

// A placed song's podium button on the full player leaves the player and opens the
// competition's page on the current tab.
TEST(DownloadRoadApp, ThePodiumOfAPlacedSongOpensItsCompetition) {
  RoadApp app;
  ASSERT_TRUE(app.start());
  QWidget& window = app.window;

  const SearchResult bloom = found(QStringLiteral("Signal Bloom"));
  appContext()->play->downloadAndPlay(bloom);
  ASSERT_TRUE(heard(bloom.songId));
  AppShell* shell = AppShell::current();
  ASSERT_TRUE(shell);
  shell->openFullPlayer();
  QWidget* podium = nullptr;
  ASSERT_TRUE(waitUntil(
      [&] {
        podium = window.findChild<QWidget*>(QStringLiteral("ps-podium"));
        // Whether the player screen shows the button (its window need not be on screen).
        return podium && podium->isVisibleTo(podium->window()->findChild<PlayerScreen*>());
      },
      5000))
      << "the placing arrives with the song's context";
  QTest::mouseClick(podium, Qt::LeftButton);
  Navigator* nav = shell->navigator(shell->tabIndex());
  ASSERT_TRUE(nav);
  EXPECT_TRUE(waitUntil(
      [&] {
        return !nav->routeNames().isEmpty() &&
               nav->routeNames().last() == QLatin1String("competition:7");
      },
      3000))
      << nav->routeNames().join(' ').toStdString();
  PlayerController::current()->stop();
}
