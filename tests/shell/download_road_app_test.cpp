// The whole application, started as at launch, plays catalogue songs found on the loopback
// catalogue server through the shell's hooks: a direct file, a member of an album's archive
// and a song served only in its album's archive, each heard by the real engine; a second
// play of each comes from disk without a download.
//
// With QUAVEN_CATALOGUE_BASE_URL set, it plays from that server (one started by hand)
// instead of its own.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWidget>

#include "catalogue/quaven_db.h"
#include "playback/player_controller.h"
#include "shell/app_startup.h"
#include "support/catalogue_server.h"
#include "ui/shell_hooks.h"

namespace {

bool waitUntil(const std::function<bool()>& done, int ms) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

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

// Played and heard: the player holds this row's file and its position moves.
bool heard(const QString& songId, int ms = 8000) {
  return waitUntil(
      [&] {
        PlayerController* c = PlayerController::current();
        return c && c->onlineId() == songId && c->isPlaying() && c->position() > 0.3;
      },
      ms);
}

TEST(DownloadRoadApp, SongsFoundInTheCataloguePlayAndPlayAgainFromDisk) {
  QTemporaryDir home;
  qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
  qputenv("XDG_CACHE_HOME", (home.path() + "/cache").toUtf8());
  qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
  CatalogueServer server;
  const bool byHand = !qEnvironmentVariable("QUAVEN_CATALOGUE_BASE_URL").isEmpty();
  if (!byHand) {
    ASSERT_TRUE(server.listen());
    QuavenDb::setBaseUrlForTests(server.baseUrl());
  }
  archives::setWorkerProgram(QStringLiteral(QUAVEN_EXTRACT_PROGRAM));

  QWidget window;
  auto startup = startApplication([&window](QWidget* root) { root->setParent(&window); });
  struct Stop {
    ~Stop() { stopApplication(); }  // also after a failed assertion
  } stop;
  ASSERT_TRUE(waitUntil([] { return bool(ShellHooks::downloadAndPlayOnline); }, 20000));

  const SearchResult file = found(QStringLiteral("Signal Bloom"));
  const SearchResult album = found(QStringLiteral("Pixel Harbour"));
  const SearchResult member = QuavenDb::subsongRowsFromServer(album)[1];  // 02 Docks
  const SearchResult albumOnly = found(QStringLiteral("Low Tide"));
  ASSERT_TRUE(!albumOnly.downloadUrl) << "served only inside its album's archive";

  for (const SearchResult& row : {file, member, albumOnly}) {
    SCOPED_TRACE(row.displayTitle().toStdString());
    ShellHooks::downloadAndPlayOnline(row.toJson());
    ASSERT_TRUE(heard(row.songId));
    const QString path = PlayerController::current()->filePath();
    EXPECT_TRUE(path.contains(QStringLiteral("/online/"))) << path.toStdString();
    PlayerController::current()->stop();
    QCoreApplication::processEvents();
    if (!byHand) server.clearLog();
    ShellHooks::downloadAndPlayOnline(row.toJson());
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

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("quaven-road-test"));
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
