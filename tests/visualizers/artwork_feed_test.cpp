// The artwork handed to the engine: a picture still downloading arrives when its download
// ends; a burst of track changes ends with the last track's picture, loaded once; animated
// pictures step through their frames.
#include <gtest/gtest.h>

#include "engine/fake_engine.h"
#include "visualizers/viz_artwork_feed.h"

#include <QCoro/QCoroTimer>
#include <QImage>
#include <QImageWriter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Runs a feed against a fake engine that notes the size of each uploaded picture. Size is how the
// tests tell pictures apart, so pictures within one test need different dimensions.
class ArtworkFeedTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    fake.quaven_viz_set_artwork = [this](const uint8_t*, int32_t w, int32_t h, float) {
      uploaded << QSize(w, h);
    };
    audio = fake.bind();
  }
  QString picture(const QString& name, QSize size) {
    QImage img(size, QImage::Format_RGB32);
    img.fill(Qt::red);
    const QString path = dir.filePath(name);
    img.save(path, "PNG");
    return path;
  }
  // Waits until the feed has finished `loads` loads in all (a load may finish at once).
  static bool waitLoads(QSignalSpy& spy, int loads) {
    // The spy counts from its creation, so `loads` is a running total: asking for 2 after one load
    // waits for one more. The 3000 ms limit starts anew with each wait, and a total already
    // reached returns without running the event loop.
    while (spy.count() < loads)
      if (!spy.wait(3000)) return false;
    return true;
  }
  QTemporaryDir dir;
  FakeEngine fake;
  // Declared after fake, so it is destroyed before the fake it was bound to.
  std::unique_ptr<QuavenAudio> audio;
  QList<QSize> uploaded;
};

}  // namespace

TEST_F(ArtworkFeedTest, APictureStillDownloadingArrivesWhenItsDownloadEnds) {
  bool downloaded = false;
  const QString path = picture("cover.png", {40, 30});
  VizArtworkFeed::Finder finder;
  finder.remote = [&](const VizTrackArt&) -> QCoro::Task<std::optional<QString>> {
    std::optional<QString> found;
    if (downloaded) found = QString(path);
    co_return found;
  };
  VizArtworkFeed feed(*audio, finder);
  QSignalSpy loads(&feed, &VizArtworkFeed::loadFinished);
  feed.setTrack({"https://art.example/cover.png", {}, {}, {}});
  // Gives a wrong upload time to show up; without running the event loop the emptiness check below
  // could pass too early.
  QTest::qWait(20);
  EXPECT_TRUE(uploaded.isEmpty());
  EXPECT_GE(fake.callCount("quaven_viz_clear_artwork"), 1);
  feed.downloadEnded("https://art.example/other.png");  // someone else's download
  QTest::qWait(20);
  EXPECT_TRUE(uploaded.isEmpty());
  downloaded = true;
  feed.downloadEnded("https://art.example/cover.png");
  // The total is 2 because the first load, which found no picture, counts as finished too.
  ASSERT_TRUE(waitLoads(loads, 2));
  // The outer parentheses keep the preprocessor from splitting the macro's arguments at the comma
  // inside the braces.
  EXPECT_EQ(uploaded, (QList<QSize>{{40, 30}}));
  feed.downloadEnded("https://art.example/cover.png");  // once per track
  QTest::qWait(20);
  EXPECT_EQ(uploaded.size(), 1);
}

TEST_F(ArtworkFeedTest, BurstOfTrackChangesLoadsTheLastOnce) {
  const QString a = picture("a.png", {10, 10}), b = picture("b.png", {20, 20});
  QStringList asked;
  VizArtworkFeed::Finder finder;
  finder.remote = [&](const VizTrackArt& art) -> QCoro::Task<std::optional<QString>> {
    asked << art.artworkUrl;
    // The coroutine keeps `art` only as a reference and reaches a and b through the lambda's
    // closure, so the caller's VizTrackArt and the stored lambda must both outlive this wait.
    co_await QCoro::sleepFor(std::chrono::milliseconds(30));
    std::optional<QString> found = QString(art.artworkUrl.endsWith("a") ? a : b);
    co_return found;
  };
  VizArtworkFeed feed(*audio, finder);
  QSignalSpy loads(&feed, &VizArtworkFeed::loadFinished);
  // No event loop runs between the three calls, so the lookup for a is still in its 30 ms wait
  // when c and b arrive. Then b replaces c before c is looked up, and the result for a is dropped.
  feed.setTrack({"https://x/a", {}, {}, {}});
  feed.setTrack({"https://x/c", {}, {}, {}});
  feed.setTrack({"https://x/b", {}, {}, {}});
  ASSERT_TRUE(waitLoads(loads, 1));
  // The finder answers c with the 20 x 20 picture as well, so upload sizes alone could not reveal
  // a lookup for c; the list of asked addresses does.
  EXPECT_EQ(asked, (QStringList{"https://x/a", "https://x/b"}));
  EXPECT_EQ(uploaded, (QList<QSize>{{20, 20}}));
}

TEST_F(ArtworkFeedTest, AnimatedPictureStepsThroughItsFrames) {
  // A 1 x 1 picture of two frames with 0 ms delays (red, then blue), looping.
  const QByteArray gif = QByteArray::fromHex(
      "47494638396101000100800000"  // header, 2-colour table
      "ff00000000ff"
      "21ff0b4e45545343415045322e300301000000"
      "21f90400000000002c00000000010001000002024401003b");
  QByteArray two = gif;
  two.chop(1);  // before the trailer: a second frame of colour 1
  two += QByteArray::fromHex("21f90400000000002c00000000010001000002024c01003b");
  const QString path = dir.filePath("anim.gif");
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(two);
  // Closing writes out what QFile still buffers; decodeFrames opens the file by its path and could
  // otherwise find it incomplete.
  f.close();
  const auto frames = VizArtworkFeed::decodeFrames(path);
  ASSERT_EQ(frames.size(), 2);
  EXPECT_NE(frames[0].image.pixel(0, 0), frames[1].image.pixel(0, 0));
  VizArtworkFeed::Finder finder;
  finder.local = [&](const QString&) -> QCoro::Task<std::optional<QString>> {
    std::optional<QString> found = QString(path);
    co_return found;
  };
  VizArtworkFeed feed(*audio, finder);
  QSignalSpy loads(&feed, &VizArtworkFeed::loadFinished);
  // The address is left empty, so the feed turns to the local finder; remote is not set here.
  feed.setTrack({{}, "/music/anim.sid", {}, {}});
  ASSERT_TRUE(waitLoads(loads, 1));
  EXPECT_TRUE(feed.animating());
  // The next frame follows at its delay (at least 20 ms), which a busy machine stretches.
  EXPECT_TRUE(QTest::qWaitFor([&] { return uploaded.size() >= 2; })) << uploaded.size();
}

TEST_F(ArtworkFeedTest, LocalArtworkWhenNoAddressAndUnreadableClears) {
  const QString local = picture("song.mod.png", {16, 8});
  QFile bad(dir.filePath("bad.png"));
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
  bad.write("not a picture");
  bad.close();
  QString answer = local;
  VizArtworkFeed::Finder finder;
  finder.local = [&](const QString&) -> QCoro::Task<std::optional<QString>> {
    std::optional<QString> found = QString(answer);
    co_return found;
  };
  VizArtworkFeed feed(*audio, finder);
  QSignalSpy loads(&feed, &VizArtworkFeed::loadFinished);
  feed.setTrack({{}, "/music/song.mod", {}, {}});
  ASSERT_TRUE(waitLoads(loads, 1));
  EXPECT_EQ(uploaded, (QList<QSize>{{16, 8}}));
  // The finder captured answer by reference, so the next track gets the unreadable file without a
  // new feed.
  answer = bad.fileName();
  // Taken just before the change of track, so clears from the first track do not count and exactly
  // one more is expected.
  const int cleared = fake.callCount("quaven_viz_clear_artwork");
  feed.setTrack({{}, "/music/other.mod", {}, {}});
  ASSERT_TRUE(waitLoads(loads, 2));
  EXPECT_EQ(uploaded.size(), 1);
  EXPECT_EQ(fake.callCount("quaven_viz_clear_artwork"), cleared + 1);
}
