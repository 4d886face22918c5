// The artwork store against the loopback server: where downloads land, what never lands,
// the per-host pacing, revalidation and the invalidation and clean-up operations.
#include "artwork_fixture.h"

#include "player/artwork_decode.h"
#include "player/artwork_list_images.h"
#include "player/sound_platform.h"

#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>

namespace {

// Adds a loopback server and shortened times to the temporary cache folder. The base class's
// TearDown puts the time scale back to 1.0, so a test may set its own scale without restoring it.
class ArtworkDownloadTest : public ArtworkStoreTest {
protected:
  void SetUp() override {
    ArtworkStoreTest::SetUp();
    ASSERT_TRUE(server.listen());
    catalogue_timing::setScale(0.02);  // 1.5 s gaps become 30 ms, time limits 600 ms
  }
  QString url(const QString& path, const QString& host = QStringLiteral("127.0.0.1")) const {
    return server.baseUrl(host) + path;
  }
  // getPath gives a path only when the picture is already stored; otherwise it starts the download
  // and gives none, and the result comes from awaitDownload. An empty result from here therefore
  // means that the download failed or was refused.
  std::optional<QString> fetch(const QString& address, bool priority = false) {
    auto& cache = ArtworkCache::instance();
    if (auto now = runTask(cache.getPath(address, {}, priority, {}, {}))) return now;
    return runTask(cache.awaitDownload(address));
  }

  CatalogueServer server;
  const QByteArray red = encoded(solidImage(Qt::red));
  const QByteArray blue = encoded(solidImage(Qt::blue));
};

TEST_F(ArtworkDownloadTest, DownloadLandsAtItsTargetOnceForTwoCallers) {
  server.serveBytes(QStringLiteral("/art/cover.png"), red);
  const QString address = url(QStringLiteral("/art/cover.png"));
  auto& cache = ArtworkCache::instance();
  // The first call starts the download and returns without it. The second must join the one in
  // flight, which the count of a single request below proves.
  EXPECT_FALSE(runTask(cache.getPath(address, {}, false, {}, {})));
  EXPECT_FALSE(runTask(cache.getPath(address, {}, false, {}, {})));  // shares the download
  const auto path = runTask(cache.awaitDownload(address));
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, ArtworkCache::targetPath(address, {}, {}, {}, cache.cacheRoot()));
  EXPECT_TRUE(path->endsWith(QLatin1String(".png")));
  EXPECT_EQ(server.requestsTo(QStringLiteral("/art/cover.png")).size(), 1);
  EXPECT_EQ(cache.localPathFor(address), path);
  EXPECT_EQ(runTask(cache.getPath(address, {}, false, {}, {})), path);  // from memory

  // A file of another image extension on disk satisfies the target.
  const QString other = url(QStringLiteral("/art/other.jpg"));
  const QString stored = ArtworkCache::targetPath(other, {}, {}, {}, cache.cacheRoot());
  // Cuts the three letters of "jpg" and keeps the dot, so the new name differs from the target in
  // its extension only.
  const QString webp = stored.left(stored.size() - 3) + QStringLiteral("webp");
  writeFile(webp, red);
  // The server has no answer set for this address, so the path can only come from the file on
  // disk.
  EXPECT_EQ(runTask(cache.getPath(other, {}, false, {}, {})), webp);
  EXPECT_TRUE(server.requestsTo(QStringLiteral("/art/other.jpg")).isEmpty());
}

// Answers one request with a 200 whose body stops halfway, then closes.
class CutShortServer : public QTcpServer {
public:
  explicit CutShortServer(QByteArray body) : body_(std::move(body)) {
    connect(this, &QTcpServer::newConnection, this, [this] {
      QTcpSocket* s = nextPendingConnection();
      // The socket is the context object of this connection, so the handler, which uses the
      // socket, goes away together with it.
      connect(s, &QTcpSocket::readyRead, s, [this, s] {
        s->readAll();
        // The header announces the full size while only half is written. That difference is what
        // lets a client tell a broken transfer from a complete one.
        s->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " +
                 QByteArray::number(body_.size()) + "\r\n\r\n");
        s->write(body_.left(body_.size() / 2));
        s->flush();
        // Closes only after the bytes still waiting have been written, so the client does receive
        // the first half.
        s->disconnectFromHost();
      });
    });
  }

private:
  QByteArray body_;
};

// Four answers that must not become files: a body cut by a closed connection, a body that stalls,
// a web page with status 200 under a .jpg address, and a real picture with status 404. Half a PNG
// still begins with a valid signature, so looking at the first bytes is not enough to refuse it.
TEST_F(ArtworkDownloadTest, OnlyWholePicturesLand) {
  const QByteArray bigPng = encoded(splitImage(Qt::red, Qt::green, 0.5, QSize(400, 400)));
  CutShortServer cut(bigPng);
  ASSERT_TRUE(cut.listen(QHostAddress::LocalHost));
  ServerResponse stalled = ServerResponse::bytes(bigPng, "image/png");
  stalled.stallAfterBytes = bigPng.size() / 2;
  stalled.stallMs = -1;
  server.setPath(QStringLiteral("/bad/stalled.png"),
                 [stalled](const ServerRequest&) { return stalled; });
  server.setPath(QStringLiteral("/bad/page.jpg"), [](const ServerRequest&) {
    return ServerResponse::html(200, "<!doctype html><html><body>Busy</body></html>");
  });
  server.setPath(QStringLiteral("/bad/missing.jpg"), [this](const ServerRequest&) {
    ServerResponse r = ServerResponse::bytes(red, "image/png");
    r.status = 404;  // a picture, but not an answer
    return r;
  });
  // This address carries the port of the cut-short server; the other three go to the fixture's own
  // server.
  const QString cutUrl = QStringLiteral("http://127.0.0.1:%1/bad/cut.png").arg(cut.serverPort());
  const QStringList addresses = {cutUrl, url(QStringLiteral("/bad/stalled.png")),
                                 url(QStringLiteral("/bad/page.jpg")),
                                 url(QStringLiteral("/bad/missing.jpg"))};
  for (const QString& address : addresses) {
    EXPECT_FALSE(fetch(address)) << address.toStdString();
    const QString target =
        ArtworkCache::targetPath(address, {}, {}, {}, ArtworkCache::instance().cacheRoot());
    EXPECT_FALSE(ArtworkCache::findOnDisk(target)) << address.toStdString();
  }
  // The listing includes hidden files, so a partial download under a dotted name would show up
  // too.
  EXPECT_EQ(cacheFiles(), QString());  // no temporary file is left behind either
  // A failure is not remembered: the next lookup asks again.
  fetch(url(QStringLiteral("/bad/page.jpg")));
  // One request comes from the loop and one from the fetch just above.
  EXPECT_EQ(server.requestsTo(QStringLiteral("/bad/page.jpg")).size(), 2);
}

// The addresses are a scheme that merely begins with "http", an http address without a host, and
// one that lacks the colon. They are asked for with priority, so no wait in a host's queue can be
// the reason that no request arrives.
TEST_F(ArtworkDownloadTest, OnlyHttpAddressesAreFetched) {
  auto& cache = ArtworkCache::instance();
  const QString port = QString::number(server.port());
  for (const QString& address :
       {QStringLiteral("httpx://127.0.0.1:") + port + QStringLiteral("/x.png"),
        QStringLiteral("http:///x.png"), QStringLiteral("https//127.0.0.1/x.png")}) {
    EXPECT_FALSE(runTask(cache.getPath(address, {}, true, {}, {}))) << address.toStdString();
    // Nothing was started for the address, so waiting for it has to end with none and not hang.
    EXPECT_FALSE(runTask(cache.awaitDownload(address)));
  }
  EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(ArtworkDownloadTest, BackgroundDownloadsToOneHostRunOneAfterAnother) {
  // The first answer takes 2 s, so the queue's second request cannot come before it ends
  // however slowly a loaded machine starts the other downloads; 300 ms gaps after it.
  catalogue_timing::setScale(0.2);
  ServerResponse slow = ServerResponse::bytes(red, "image/png");
  slow.stallAfterBytes = red.size() / 2;
  slow.stallMs = 2000;
  server.setPath(QStringLiteral("/g/1.png"), [slow](const ServerRequest&) { return slow; });
  for (const char* p : {"/g/2.png", "/g/3.png", "/g/4.png"})
    server.serveBytes(QString::fromLatin1(p), red);
  auto& cache = ArtworkCache::instance();
  const QString a1 = url(QStringLiteral("/g/1.png")), a2 = url(QStringLiteral("/g/2.png")),
                a3 = url(QStringLiteral("/g/3.png"));
  // Both addresses have the path /g/4.png but differ in host, so they are separate downloads. The
  // sorting below tells them apart by host first and by path second.
  const QString b = url(QStringLiteral("/g/4.png"), QStringLiteral("localhost"));
  const QString prio = url(QStringLiteral("/g/4.png"));
  for (const QString& address : {a1, a2, a3, b}) runTask(cache.getPath(address, {}, false, {}, {}));
  runTask(cache.getPath(prio, {}, true, {}, {}));  // priority: no queue
  for (const QString& address : {a1, a2, a3, b, prio})
    EXPECT_TRUE(runTask(cache.awaitDownload(address)));

  QList<qint64> sameHost;
  qint64 otherHost = -1, priority = -1;
  for (const ServerRequest& r : server.requests()) {
    if (r.host == QLatin1String("localhost"))
      otherHost = r.atMs;
    else if (r.path == QLatin1String("/g/4.png"))
      priority = r.atMs;
    else
      sameHost.append(r.atMs);
  }
  ASSERT_EQ(sameHost.size(), 3);
  // At scale 0.2 this is 300 ms. The first difference is far larger, since the second request also
  // waits for the 2 s answer to end.
  const qint64 gap = catalogue_timing::scaled(1500);
  EXPECT_GE(sameHost[1] - sameHost[0], gap);
  EXPECT_GE(sameHost[2] - sameHost[1], gap);
  EXPECT_LT(otherHost, sameHost[1]);  // another host does not wait
  // The priority request was asked for last and goes to the busy host, yet it must arrive before
  // that host's second queued one.
  EXPECT_LT(priority, sameHost[1]);
}

// A stored picture is handed out at once and checked with the server behind the caller's back.
// Only a changed body that is a picture replaces the file; the same bytes, a 304 or a web page
// leave it alone.
TEST_F(ArtworkDownloadTest, RevalidationReplacesOnlyAChangedPictureOncePerRun) {
  struct Case {
    const char* path;
    int status;
    bool changedBody;
    bool replaced;
  };
  const Case cases[] = {{"/r/same.png", 200, false, false},
                        {"/r/not-modified.png", 304, false, false},
                        {"/r/changed.png", 200, true, true},
                        {"/r/html.png", 200, true, false}};
  auto& cache = ArtworkCache::instance();
  for (const Case& c : cases) {
    const QString path = QString::fromLatin1(c.path);
    const QString address = url(path);
    // The file is put in place before the first lookup, so the request the server sees is the
    // check of a stored picture and not a first download.
    const QString file =
        writeFile(ArtworkCache::targetPath(address, {}, {}, {}, cache.cacheRoot()), red);
    // The case is captured by value because the handler stays with the server, a fixture member
    // that outlives this function's locals.
    server.setPath(path, [this, c](const ServerRequest&) {
      if (c.status == 304) return ServerResponse::empty(304);
      if (QByteArray(c.path).contains("html"))
        return ServerResponse::html(200, "<html><body>gone</body></html>");
      return ServerResponse::bytes(c.changedBody ? blue : red, "image/png");
    });
    int evictions = 0;
    // The store is a single object that outlives the test, so the connection needs a context that
    // ends with each round. Being declared after the counter, it is destroyed first, and no late
    // signal can touch a dead counter.
    QObject ctx;
    QObject::connect(&cache, &ArtworkCache::evicted, &ctx, [&](const QString& key) {
      if (key == file || key == address) ++evictions;
    });
    // The counter carries on from earlier rounds and tests, so only its difference means anything.
    const int generation = cache.generation();
    EXPECT_EQ(runTask(cache.getPath(address, {}, true, {}, {})), file);
    ASSERT_TRUE(waitUntil([&] { return server.requestsTo(path).size() == 1; }, 3000)) << c.path;
    // The comparison and write run on the store's own threads: a replacement is waited for,
    // a kept picture given a moment to show it stays.
    if (c.replaced)
      waitUntil([&] { return cache.generation() != generation && evictions == 2; }, 3000);
    else
      spinFor(100);
    EXPECT_FALSE(server.requestsTo(path).first().header("if-modified-since").isEmpty());
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll() == blue, c.replaced) << c.path;
    EXPECT_EQ(cache.generation() - generation, c.replaced ? 1 : 0) << c.path;
    // A replacement is announced twice, once under the file's path and once under the address,
    // because a picture may be held under either key.
    EXPECT_EQ(evictions, c.replaced ? 2 : 0) << c.path;
    runTask(cache.getPath(address, {}, true, {}, {}));
    spinFor(50);
    EXPECT_EQ(server.requestsTo(path).size(), 1) << c.path;  // once per run
  }
}

// One invalidate call must remove the copy in the cache folder and the sidecar beside the music,
// and raise the generation by one, not by one for each file.
TEST_F(ArtworkDownloadTest, InvalidateDeletesEveryCopyAndClearEmptiesTheCache) {
  QTemporaryDir music;
  const QString tune = writeFile(music.filePath(QStringLiteral("Tune.mod")), "m");
  const QString sidecar = writeFile(tune + QStringLiteral(".png"), red);
  server.serveBytes(QStringLiteral("/i/a.jpg"), red);
  auto& cache = ArtworkCache::instance();
  const QString address = url(QStringLiteral("/i/a.jpg"));
  const auto stored = fetch(address);
  ASSERT_TRUE(stored);
  const int generation = cache.generation();
  runTask(cache.invalidate(address, {}, tune, {}));
  EXPECT_FALSE(QFileInfo::exists(*stored));
  EXPECT_FALSE(QFileInfo::exists(sidecar));
  EXPECT_FALSE(cache.localPathFor(address));
  EXPECT_EQ(cache.generation(), generation + 1);

  writeFile(cache.artworkFolder() + QStringLiteral("/x.jpg"), red);
  writeFile(cache.artworkFolder() + QStringLiteral("/y.png"), red);
  // The result is the number of files deleted. Exactly 2 also shows that the invalidated download
  // left nothing behind in this folder.
  EXPECT_EQ(runTask(cache.clearCache()), 2);
  EXPECT_EQ(runTask(cache.clearCache()), 0);
  cache.setCacheRoot(tmp.filePath(QStringLiteral("never-made")));
  // A cache folder that does not exist counts as empty, not as an error.
  EXPECT_EQ(runTask(cache.clearCache()), 0);
}

TEST_F(ArtworkStoreTest, EmbeddedPicturesAreStoredOnceAndFound) {
  auto& cache = ArtworkCache::instance();
  const QString music = QStringLiteral("/music/Tune.flac");
  EXPECT_FALSE(runTask(cache.findEmbeddedArtwork(music)));
  // The declared type says PNG, but the bytes are a web page: the content decides, and nothing is
  // stored.
  EXPECT_FALSE(runTask(cache.storeEmbeddedArtwork(music, "<html></html>", "image/png")));
  const auto stored =
      runTask(cache.storeEmbeddedArtwork(music, encoded(solidImage(Qt::red)), "image/png"));
  ASSERT_TRUE(stored);
  EXPECT_TRUE(stored->endsWith(QLatin1String(".png")));
  EXPECT_EQ(runTask(cache.findEmbeddedArtwork(music)), stored);
  EXPECT_NE(cache.embeddedArtworkPath(QStringLiteral("/music/Other.flac"), "image/jpeg"), *stored);
}

// A PNG whose header announces an enormous picture; its data is a few bytes.
QByteArray pngBomb(quint32 width, quint32 height) {
  // Appends the number with its highest byte first, as PNG wants it: 13 becomes 00 00 00 0d.
  auto be32 = [](QByteArray& b, quint32 v) {
    for (int s = 24; s >= 0; s -= 8) b.append(char((v >> s) & 0xff));
  };
  // The CRC-32 that PNG uses, bit by bit. The term 0u - (c & 1u) is all ones when the low bit is
  // set and zero otherwise, so the constant is mixed in only for a set bit.
  auto crc = [](const QByteArray& data) {
    quint32 c = 0xffffffffu;
    for (const char ch : data) {
      c ^= quint8(ch);
      for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
    }
    return c ^ 0xffffffffu;
  };
  QByteArray out("\x89PNG\r\n\x1a\n", 8);
  QByteArray ihdr("IHDR");
  be32(ihdr, width);
  be32(ihdr, height);
  // The length is given because the text contains zero bytes, at which a plain C string would end.
  ihdr.append("\x08\x06\x00\x00\x00", 5);
  // The length counts the chunk's data only: 4 bytes of width, 4 of height and 5 more. The
  // checksum below covers the type name as well, which is why it is taken over all of ihdr.
  be32(out, 13);
  out += ihdr;
  be32(out, crc(ihdr));
  return out;
}

TEST(ArtworkDecode, RefusesPicturesBeyondThePixelBound) {
  ensureApp();
  // That is 3.6 billion pixels, or about 14 GB at four bytes each, announced by 33 bytes. The
  // checksum is correct, so the size is what remains to refuse it for.
  const QByteArray bomb = pngBomb(60000, 60000);
  EXPECT_TRUE(decodeArtworkBytes(bomb, QSize(64, 64), ArtworkScaling::Cover).isNull());
  const QByteArray fine = encoded(solidImage(Qt::red, QSize(300, 200)));
  const QImage small = decodeArtworkBytes(fine, QSize(60, 60), ArtworkScaling::Cover);
  // Cover fills the box with the larger ratio: 60/200 = 0.3 makes 300x200 into 90x60. Within uses
  // the smaller one, 60/300 = 0.2, and gives 60x40.
  EXPECT_EQ(small.size(), QSize(90, 60));
  EXPECT_EQ(decodeArtworkBytes(fine, QSize(60, 60), ArtworkScaling::Within).size(), QSize(60, 40));
  EXPECT_EQ(decodeArtworkBytes(fine, QSize(64, 64), ArtworkScaling::Exact).size(), QSize(64, 64));
  // Exact treats each side by itself: the height shrinks from 90 to 64, while the width of 20 is
  // already below 64 and stays.
  EXPECT_EQ(decodeArtworkBytes(encoded(solidImage(Qt::red, QSize(20, 90))), QSize(64, 64),
                               ArtworkScaling::Exact)
                .size(),
            QSize(20, 64));  // never enlarged
  EXPECT_TRUE(decodeArtworkBytes(encoded(solidImage(Qt::red), "XPM"), {}, ArtworkScaling::Cover)
                  .isNull());  // not an artwork format
}

}  // namespace

namespace {

TEST_F(ArtworkDownloadTest, ListRowsGetTheirPictureOrTheirPlaceholder) {
  catalogue_timing::setScale(1.0);
  server.serveBytes(QStringLiteral("/l/remote.png"), blue);
  const QString sidecarMusic = writeFile(tmp.filePath(QStringLiteral("m/Tune.mod")), "m");
  writeFile(sidecarMusic + QStringLiteral(".png"), red);
  // Forty bytes hold the PNG signature and the complete header chunk, 33 bytes together, but no
  // full picture data. The size can be read while the decoding fails.
  const QString broken = writeFile(tmp.filePath(QStringLiteral("broken.png")), red.left(40));
  struct Row {
    ArtworkRef ref;
    QColor expected;  // invalid: the placeholder's picture
  };
  // The values go into ArtworkRef by position, so reordering its fields would silently change what
  // these rows test. The third row has a broken file and the fourth no picture at all; both must
  // end at the same placeholder.
  const Row rows[] = {
      {{url(QStringLiteral("/l/remote.png")), {}, {}, {}, {}, {}, {}, false}, Qt::blue},
      {{{}, {}, sidecarMusic, {}, {}, {}, {}, false}, Qt::red},
      {{broken, {}, {}, {}, QStringLiteral("x.nsf"), {}, {}, false}, QColor()},
      {{{}, {}, {}, {}, QStringLiteral("x.nsf"), {}, {}, false}, QColor()},
  };
  // Decoded with the same size and scaling that the rows ask for, since the comparison below is
  // pixel by pixel.
  const QImage nes =
      decodeArtworkBytes(placeholderBytes(QStringLiteral("assets/placeholders/nes.png")),
                         QSize(48, 48), ArtworkScaling::Cover);
  ArtworkListImages images;
  for (const Row& row : rows) {
    QImage img;
    // The list gives a null image until a picture is ready, so it is asked again until one comes.
    // For the first two rows an image of another colour does not end the wait; for the placeholder
    // rows the first image that comes is the one compared.
    ASSERT_TRUE(waitUntil(
        [&] {
          img = images.image(row.ref, QSize(48, 48));
          return !img.isNull() &&
                 (!row.expected.isValid() || img.pixelColor(24, 24) == row.expected);
        },
        5000))
        << row.ref.url.toStdString() << row.ref.localFilePath.toStdString();
    if (!row.expected.isValid()) {
      EXPECT_EQ(img, nes);
    }
  }
}

}  // namespace
