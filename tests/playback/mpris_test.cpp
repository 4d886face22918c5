// The media session on a private session bus, driven from outside by playerctl the way a
// desktop's media keys and now-playing applets drive it; its artwork comes from the real
// artwork store, with remote pictures on the loopback server.

#include <gtest/gtest.h>

#include "support/event_wait.h"
#include "support/test_entries.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QImage>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include "picture_files.h"
#include "player_fakes.h"
#include "playback/media_session.h"
#include "playback/player_controller.h"
#include "playback/queue_controller.h"
#include "player/artwork_cache.h"
#include "player/artwork_cache_player_artwork.h"
#include "player/sound_platform.h"
#include "support/catalogue_server.h"

class SeekedSpy : public QObject {
  Q_OBJECT
public:
  QList<qlonglong> positions;
public slots:
  void onSeeked(qlonglong p) { positions << p; }
};

namespace {

// Runs playerctl while our event loop keeps answering its D-Bus calls.
QString playerctl(const QStringList& args) {
  QProcess p;
  p.start(QStringLiteral("playerctl"),
          QStringList{QStringLiteral("-p"), QStringLiteral("quaven")} + args);
  QElapsedTimer t;
  t.start();
  while (p.state() != QProcess::NotRunning && t.elapsed() < 10000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    p.waitForFinished(5);
  }
  QCoreApplication::processEvents();
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

using testwait::waitFor;

struct MprisTest : ::testing::Test {
  FakePlayerEngine engine;
  TestSettings settings;
  QTemporaryDir cache;
  ArtworkCachePlayerArtwork artwork;
  std::unique_ptr<PlayerController> ctl;
  std::unique_ptr<QueueController> queue;
  MediaSession* session = nullptr;

  void SetUp() override {
    if (QStandardPaths::findExecutable("playerctl").isEmpty()) GTEST_SKIP() << "playerctl missing";
    if (!QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "no session bus";
    ArtworkCache::instance().setCacheRoot(cache.path());
    PlayerServices services;
    services.artwork = &artwork;
    ctl = std::make_unique<PlayerController>(&engine, services);
    queue = std::make_unique<QueueController>(ctl.get(), &engine, nullptr);
    session = MediaSession::init(queue.get());
    ASSERT_NE(session, nullptr);
  }
  void TearDown() override { delete session; }

  void load(const QString& title, double dur) {
    TrackLoad l;
    l.track.filePath = "/music/song.mod";
    l.track.title = title;
    l.track.artist = "Some <b>Artist</b>";
    l.track.album = "Album";
    l.track.durationS = dur;
    l.track.onlineId = "song-1";
    ASSERT_TRUE(ctl->loadFile(l));
  }
  QString publishedArt() const { return session->metadata().value("mpris:artUrl").toString(); }
};

TEST_F(MprisTest, PublishesTrackWithIdAndFollowsTransport) {
  load("First", 180);
  EXPECT_EQ(playerctl({"status"}), "Playing");
  EXPECT_EQ(playerctl({"metadata", "xesam:title"}), "First");
  EXPECT_EQ(playerctl({"metadata", "xesam:artist"}), "Some <b>Artist</b>")
      << "plain text, untouched";
  EXPECT_EQ(playerctl({"metadata", "mpris:length"}), "180000000");
  const QString firstId = playerctl({"metadata", "mpris:trackid"});
  EXPECT_TRUE(firstId.contains("/org/mpris/MediaPlayer2/quaven/track/")) << firstId.toStdString();

  playerctl({"pause"});
  EXPECT_FALSE(ctl->isPlaying());
  EXPECT_EQ(playerctl({"status"}), "Paused");
  playerctl({"pause"});  // a pause key while paused changes nothing
  EXPECT_FALSE(ctl->isPlaying());
  playerctl({"play"});
  EXPECT_TRUE(ctl->isPlaying());

  EXPECT_EQ(playerctl({"next"}), "");
  EXPECT_EQ(engine.loaded, "/music/song.mod") << "nothing follows yet";
  QTemporaryDir music;
  const QString next = music.path() + "/next.mod";
  QFile(next).open(QIODevice::WriteOnly);  // a queued file is loaded only when it exists
  queue->addLocalTracks({localRecord(next)}, true);
  playerctl({"next"});
  EXPECT_EQ(engine.loaded, next);

  load("", 0);  // a new track: a new id, "Unknown" title, no length
  EXPECT_NE(playerctl({"metadata", "mpris:trackid"}), firstId);
  EXPECT_EQ(playerctl({"metadata", "xesam:title"}), "Unknown");
  EXPECT_EQ(playerctl({"metadata", "mpris:length"}), "");
}

TEST_F(MprisTest, SeekFromOutsideMovesPlayerAndPositionFollows) {
  load("Seekable", 300);
  SeekedSpy spy;
  ASSERT_TRUE(QDBusConnection::sessionBus().connect(QString(), MediaSession::kObjectPath,
                                                    "org.mpris.MediaPlayer2.Player", "Seeked", &spy,
                                                    SLOT(onSeeked(qlonglong))));
  playerctl({"position", "42"});
  EXPECT_TRUE(engine.calls.contains("seek:42"));
  QElapsedTimer t;
  t.start();
  while (spy.positions.isEmpty() && t.elapsed() < 3000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  ASSERT_EQ(spy.positions.size(), 1);
  EXPECT_EQ(spy.positions[0], 42000000);
  engine.pos = 42.0;
  ctl->tick();  // the engine lands
  const QString pos = playerctl({"position"});
  EXPECT_NEAR(pos.toDouble(), 42.0, 0.25) << pos.toStdString();  // playerctl extrapolates a little
  playerctl({"position", "10+"});                                // relative seek
  EXPECT_TRUE(engine.calls.contains("seek:52"));
}

TEST_F(MprisTest, TrackWithoutArtworkShowsItsPlatformsPlaceholder) {
  // A first start: the pictures are not written yet when the track is published.
  delete session;
  const QString folder =
      QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/media_art";
  QDir(folder).removeRecursively();
  session = MediaSession::init(queue.get());
  ASSERT_NE(session, nullptr);
  load("No art", 60);
  const QString firstId = session->trackId().path();
  ASSERT_TRUE(waitFor([&] { return !publishedArt().isEmpty(); }));
  const QUrl art(playerctl({"metadata", "mpris:artUrl"}));
  ASSERT_TRUE(art.isLocalFile()) << art.toString().toStdString();
  EXPECT_TRUE(art.toLocalFile().startsWith(folder + "/"));
  EXPECT_EQ(fileBytes(art.toLocalFile()), placeholderBytes("assets/placeholders/amiga.png"))
      << "a module's platform";
  EXPECT_EQ(session->trackId().path(), firstId) << "still the same track";
  EXPECT_EQ(QCoro::waitFor(session->notificationArt()), art.toLocalFile())
      << "the notification shows the same picture";

  // The catalogue's platform name goes before the file's extension.
  ctl->setAlbumContext({}, {}, "Super Nintendo");
  EXPECT_EQ(fileBytes(QUrl(publishedArt()).toLocalFile()),
            placeholderBytes("assets/placeholders/snes.png"));

  // A track with its own picture shows that one instead.
  QTemporaryDir dir;
  const QString own = dir.filePath("cover.png");
  ASSERT_TRUE(QImage::fromData(pngOf(Qt::red)).save(own));
  TrackLoad l;
  l.track.filePath = "/music/other.mod";
  l.track.title = "With art";
  l.track.artworkUrl = own;
  ASSERT_TRUE(ctl->loadFile(l));
  EXPECT_EQ(QUrl(playerctl({"metadata", "mpris:artUrl"})).toLocalFile(), own);
}

TEST_F(MprisTest, RemoteArtworkIsPublishedAgainWhenItsDownloadLands) {
  CatalogueServer server;
  ASSERT_TRUE(server.listen());
  const QByteArray red = pngOf(Qt::red), blue = pngOf(Qt::blue);
  server.setPath("/art/slow.png", [&](const ServerRequest&) {
    ServerResponse r = ServerResponse::bytes(blue, "image/png");
    r.headerDelayMs = 300;
    return r;
  });
  server.serveBytes("/art/cover.png", red);
  QTemporaryDir music;  // a remote picture of a local file lands beside it
  auto loadWithArt = [&](const QString& name, const QString& art) {
    TrackLoad l;
    const QString file = music.filePath(name);
    QFile(file).open(QIODevice::WriteOnly);  // a picture beside it belongs to it
    l.track.filePath = file;
    l.track.title = QFileInfo(file).baseName();
    l.track.artworkUrl = art;
    ASSERT_TRUE(ctl->loadFile(l));
  };

  // Published at once by its address, and again with the file once it is on disk.
  const QString address = server.baseUrl() + "/art/cover.png";
  loadWithArt("remote.mod", address);
  EXPECT_EQ(publishedArt(), address);
  const QString firstId = session->trackId().path();
  ASSERT_TRUE(waitFor([&] { return QUrl(publishedArt()).isLocalFile(); }));
  const QUrl art(playerctl({"metadata", "mpris:artUrl"}));
  EXPECT_EQ(art.toLocalFile(), music.filePath("remote.mod.png"));
  EXPECT_EQ(fileBytes(art.toLocalFile()), red);
  EXPECT_EQ(session->trackId().path(), firstId);
  EXPECT_EQ(server.requestsTo("/art/cover.png").size(), 1);

  // A picture that lands after its track was left goes to no other track.
  const QString slow = server.baseUrl() + "/art/slow.png";
  loadWithArt("left.mod", slow);
  loadWithArt("next.sid", QString());
  ASSERT_TRUE(waitFor([&] { return ArtworkCache::instance().localPathFor(slow).has_value(); }));
  EXPECT_EQ(ArtworkCache::instance().localPathFor(slow), music.filePath("left.mod.png"));
  waitFor([] { return false; }, 200);  // time for a wrong republication to happen
  EXPECT_EQ(fileBytes(QUrl(publishedArt()).toLocalFile()),
            placeholderBytes("assets/placeholders/c64.png"))
      << publishedArt().toStdString();
}

TEST_F(MprisTest, NothingLoadedIsStoppedWithNoTrack) {
  EXPECT_EQ(playerctl({"status"}), "Stopped");
  EXPECT_EQ(session->trackId().path(), "/org/mpris/MediaPlayer2/TrackList/NoTrack");
  playerctl({"play"});  // nothing loaded: nothing happens
  EXPECT_FALSE(ctl->isPlaying());
}

}  // namespace

QUAVEN_TEST_MAIN(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QStandardPaths::setTestModeEnabled(true);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

#include "mpris_test.moc"
