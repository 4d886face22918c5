// The media session on a private session bus, driven from outside by playerctl the way a
// desktop's media keys and now-playing applets drive it.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QImage>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include "player_fakes.h"
#include "playback/media_session.h"
#include "playback/player_controller.h"
#include "playback/queue_controller.h"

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

struct MprisTest : ::testing::Test {
  FakeEngine engine;
  TestSettings settings;
  std::unique_ptr<PlayerController> ctl;
  std::unique_ptr<QueueController> queue;
  MediaSession* session = nullptr;

  void SetUp() override {
    if (QStandardPaths::findExecutable("playerctl").isEmpty()) GTEST_SKIP() << "playerctl missing";
    if (!QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "no session bus";
    ctl = std::make_unique<PlayerController>(&engine);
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
  queue->addLocalTracks({{QString(), QVariantMap{{"file_path", "/music/next.mod"}}}}, true);
  playerctl({"next"});
  EXPECT_EQ(engine.loaded, "/music/next.mod");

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

TEST_F(MprisTest, TrackWithoutArtworkShowsGeneratedPlaceholder) {
  // A first start: the picture does not exist yet when the track is published.
  delete session;
  QFile::remove(QStandardPaths::writableLocation(QStandardPaths::CacheLocation) +
                "/media_art/quaven.png");
  session = MediaSession::init(queue.get());
  ASSERT_NE(session, nullptr);
  load("No art", 60);
  const QString firstId = session->trackId().path();
  QElapsedTimer drawn;  // the picture is drawn off the UI thread on a first start
  drawn.start();
  while (session->notificationArt().isEmpty() && drawn.elapsed() < 3000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  const QUrl art(playerctl({"metadata", "mpris:artUrl"}));
  ASSERT_TRUE(art.isLocalFile()) << art.toString().toStdString();
  const QImage img(art.toLocalFile());
  EXPECT_EQ(img.size(), QSize(320, 320)) << "a real picture, not an empty file";
  EXPECT_EQ(art.toLocalFile(), session->notificationArt())
      << "the notification shows the same picture";
  EXPECT_EQ(session->trackId().path(), firstId) << "still the same track";

  // A track with its own picture shows that one instead.
  QTemporaryDir dir;
  const QString own = dir.filePath("cover.png");
  ASSERT_TRUE(img.save(own));
  TrackLoad l;
  l.track.filePath = "/music/other.mod";
  l.track.title = "With art";
  l.track.artworkUrl = own;
  ASSERT_TRUE(ctl->loadFile(l));
  EXPECT_EQ(QUrl(playerctl({"metadata", "mpris:artUrl"})).toLocalFile(), own);
}

TEST_F(MprisTest, NothingLoadedIsStoppedWithNoTrack) {
  EXPECT_EQ(playerctl({"status"}), "Stopped");
  EXPECT_EQ(session->trackId().path(), "/org/mpris/MediaPlayer2/TrackList/NoTrack");
  playerctl({"play"});  // nothing loaded: nothing happens
  EXPECT_FALSE(ctl->isPlaying());
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QStandardPaths::setTestModeEnabled(true);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

#include "mpris_test.moc"
