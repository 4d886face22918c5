// A track loaded without artwork takes the picture beside its file, in its folder or in its
// tags, through the real artwork store; and an answer that comes after the track changed
// never lands on the next one.

#include <gtest/gtest.h>

#include "support/test_entries.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <coroutine>

#include "picture_files.h"
#include "player_fakes.h"
#include "playback/player_controller.h"
#include "player/artwork_cache.h"
#include "player/artwork_cache_player_artwork.h"

namespace {

QString writeFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  f.open(QIODevice::WriteOnly);
  f.write(bytes);
  return path;
}

TEST(LocalArtwork, LoadTakesThePictureBesideTheFileOrInItsTags) {
  struct Case {
    const char* name;
    QStringList besideFile;  // files in the music file's folder besides Tune.mod
    bool inTags;             // the engine has a picture in the file's tags
    const char* expected;    // file name of the picture shown; "embedded" for the tags'
    bool storedOnRow;
  };
  const Case cases[] = {
      {"sidecar", {"Tune.mod.jpg", "cover.jpg"}, true, "Tune.mod.jpg", true},
      {"folder picture", {"cover.jpg", "Other.mod"}, true, "cover.jpg", true},
      {"picture in the tags", {"Other.mod"}, true, "embedded", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir tmp;
    ArtworkCache::instance().setCacheRoot(tmp.filePath("cache"));
    const QString music = writeFile(tmp.filePath("music/Tune.mod"), "module");
    for (const QString& f : c.besideFile) writeFile(tmp.filePath("music/" + f), pngOf(Qt::red));

    FakePlayerEngine engine;
    TestSettings settings;
    if (c.inTags) {
      engine.artwork = pngOf(Qt::blue);
      engine.artworkMime = "image/png";
    }
    ScriptedServices svc;
    QStringList rows;
    svc.setTrackArtwork = [&](QString art, QString entry, QString path, int subsong) {
      rows << QStringList{art, entry, path, QString::number(subsong)}.join('|');
    };
    ArtworkCachePlayerArtwork artwork;
    PlayerServices services = svc.services();
    services.artwork = &artwork;
    PlayerController ctl(&engine, services);

    TrackLoad l;
    l.track.filePath = music;
    l.track.subsongIdx = 2;
    ASSERT_TRUE(ctl.loadFile(l));
    QElapsedTimer t;
    t.start();
    while (ctl.artworkUrl().isEmpty() && t.elapsed() < 5000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

    const QString expected = QLatin1String(c.expected) == "embedded"
                                 ? ArtworkCache::instance().embeddedArtworkPath(music, "image/png")
                                 : tmp.filePath("music/" + QString::fromLatin1(c.expected));
    EXPECT_EQ(ctl.artworkUrl(), expected);
    if (QLatin1String(c.expected) == "embedded") {
      EXPECT_EQ(fileBytes(expected), pngOf(Qt::blue));
    }
    EXPECT_EQ(rows, c.storedOnRow ? QStringList{expected + "||" + music + "|2"} : QStringList());
  }
}

// The artwork store with answers the test hands out: each lookup waits for its file's turn.
class HeldArtwork : public PlayerArtwork {
public:
  QStringList storedFor;  // files whose picture in the tags was stored

  // Resumes the lookup of file at once, inside this call.
  void answer(const QString& file, std::optional<QString> art) {
    answers_[file] = std::move(art);
    if (std::coroutine_handle<> h = waiting_.take(file)) h.resume();
  }

  QCoro::Task<std::optional<QString>> findLocal(QString file) override {
    Turn turn{this, file};  // named: gcc 12 destroys a co_await operand's temporaries twice
    co_await turn;
    co_return answers_.value(file);
  }
  QCoro::Task<std::optional<QString>> storeEmbedded(QString file, QByteArray, QString) override {
    storedFor << file;
    co_return "/cache/embedded_of_" + QFileInfo(file).fileName();
  }
  std::optional<QString> cachedPathFor(QString) override { return std::nullopt; }
  QCoro::Task<std::optional<QString>> fetch(QString, QString, QString, QString, int) override {
    co_return std::nullopt;
  }
  QCoro::Task<std::optional<QString>> findEmbedded(QString) override { co_return std::nullopt; }
  QString placeholderAssetFor(QString, QString, QString) override { return {}; }
  QHash<QString, QString> writePlaceholderFiles(QString, QString*) override { return {}; }

private:
  struct Turn {
    HeldArtwork* owner;
    QString file;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) { owner->waiting_.insert(file, h); }
    void await_resume() const noexcept {}
  };
  QHash<QString, std::optional<QString>> answers_;
  QHash<QString, std::coroutine_handle<>> waiting_;
};

TEST(LocalArtwork, LateAnswerNeverLandsOnTheNextTrack) {
  FakePlayerEngine engine;
  TestSettings settings;
  HeldArtwork artwork;
  PlayerServices services;
  services.artwork = &artwork;
  PlayerController ctl(&engine, services);
  auto load = [&](const QString& path) {
    TrackLoad l;
    l.track.filePath = path;
    ASSERT_TRUE(ctl.loadFile(l));
  };

  // A sidecar found for the track that was left.
  load("/music/a.mod");
  load("/music/b.mod");
  artwork.answer("/music/a.mod", "/music/a.mod.jpg");
  EXPECT_EQ(ctl.artworkUrl(), QString());

  // Nothing beside a file that was left: the engine's picture is the next file's now.
  engine.artwork = pngOf(Qt::blue);
  engine.artworkMime = "image/png";
  load("/music/c.mod");
  artwork.answer("/music/b.mod", std::nullopt);
  EXPECT_EQ(artwork.storedFor, QStringList());
  EXPECT_EQ(ctl.artworkUrl(), QString());

  // The current track's own picture in its tags lands.
  artwork.answer("/music/c.mod", std::nullopt);
  EXPECT_EQ(artwork.storedFor, QStringList{"/music/c.mod"});
  EXPECT_EQ(ctl.artworkUrl(), "/cache/embedded_of_c.mod");
}

}  // namespace

QUAVEN_TEST_MAIN(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
