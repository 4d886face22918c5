#include "catalogue_fixture.h"

#include "catalogue/http_transport.h"
#include "support/catalogue_access.h"

#include <QTemporaryDir>

namespace {

// The spool folder is handed over through the limits, so files left behind by a failed transfer
// can be counted without meeting those of other tests.
class FetchTest : public CatalogueTest {
protected:
  void SetUp() override {
    // The base SetUp comes first, since it prepares the server and state that the tests use.
    CatalogueTest::SetUp();
    ASSERT_TRUE(spool.isValid());
    limits.tempDir = spool.path();
  }
  QByteArray fetch(const QString& u, const QString& label = QStringLiteral("song")) {
    return runTask(QuavenDb::fetchBytes(u, label, limits)).readAll();
  }
  int spooledFiles() const {
    // Hidden files are counted too, so a partial file with a leading dot cannot slip through.
    return int(QDir(spool.path()).entryList(QDir::Files | QDir::Hidden).size());
  }

  QTemporaryDir spool;
  FetchLimits limits;
};

}  // namespace

TEST_F(FetchTest, MirrorFirstThenOriginAfterAMirrorFailure) {
  server.serveBytes(QStringLiteral("/origin/a.mod"), "origin-bytes");
  server.serveBytes(QStringLiteral("/mirror/ok.mod"), "mirror-bytes");
  // Same server under another name: the Host header then shows which of the two addresses was
  // asked.
  const QString origin = url(QStringLiteral("/origin/a.mod"), QStringLiteral("localhost"));

  EXPECT_EQ(runTask(QuavenDb::fetchBytesMirror(url(QStringLiteral("/mirror/ok.mod")), origin,
                                               QStringLiteral("a"), limits))
                .readAll(),
            QByteArray("mirror-bytes"));
  EXPECT_TRUE(server.requestsTo(QStringLiteral("/origin/a.mod")).isEmpty());

  // Nothing is served at this path, so the mirror answers 404 and the origin takes over.
  const QString badMirror = url(QStringLiteral("/mirror/gone.mod"));
  EXPECT_EQ(
      runTask(QuavenDb::fetchBytesMirror(badMirror, origin, QStringLiteral("a"), limits)).readAll(),
      QByteArray("origin-bytes"));
  const auto originHits = server.requestsTo(QStringLiteral("/origin/a.mod"));
  ASSERT_EQ(originHits.size(), 1);
  EXPECT_EQ(originHits[0].host, QStringLiteral("localhost"));
  EXPECT_TRUE(
      logged(QStringLiteral("[mirror] %1 failed (DownloadHttpException(404 %1)) \u2192 origin")
                 .arg(badMirror)));
  // The display is the origin transfer's; the mirror's failure left no failure display.
  ASSERT_TRUE(QuavenDb::downloadStatus().value());
  EXPECT_FALSE(QuavenDb::downloadStatus().value()->error.has_value());
}

TEST_F(FetchTest, StatusOtherThan200AndUnsafeAddressesFail) {
  server.setPath(QStringLiteral("/partial"), [](const ServerRequest&) {
    ServerResponse r = ServerResponse::bytes("part");
    // 206 counts as a success in HTTP, but the fetch accepts 200 alone; a partial body must not
    // pass for a whole file.
    r.status = 206;
    return r;
  });
  const auto e = expectThrow<DownloadHttpException>(
      QuavenDb::fetchBytes(url(QStringLiteral("/partial")), QStringLiteral("p"), limits));
  ASSERT_TRUE(e);
  EXPECT_EQ(e->status(), 206);

  // With plain http switched off and the base address moved elsewhere, the test server's own
  // address is refused just like file: and qrc:.
  TestAccess<QuavenDb>::setAllowPlainHttp(false);
  TestAccess<QuavenDb>::setBaseUrl(QStringLiteral("https://catalogue.invalid"));
  // Drops the /partial request made above, so the empty log at the end proves that the refusals
  // came before anything was sent.
  server.clearLog();
  for (const QString& u : {url(QStringLiteral("/partial")), QStringLiteral("file:///etc/passwd"),
                           QStringLiteral("qrc:/x")})
    expectThrow<UnsafeTargetError>(QuavenDb::fetchBytes(u, QStringLiteral("p"), limits));
  EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(FetchTest, TimeLimitsOfHeadersSilenceAndTotal) {
  catalogue_timing::setScale(0.02);  // headers 900 ms, silence 600 ms, one minute 1.2 s
  server.setPath(QStringLiteral("/late"), [](const ServerRequest&) {
    ServerResponse r = ServerResponse::bytes("x");
    // 4000 ms outlasts both waits for headers, 2 x 900 = 1800 ms.
    r.headerDelayMs = 4000;
    return r;
  });
  const auto late = expectThrow<DownloadTimeoutException>(
      QuavenDb::fetchBytes(url(QStringLiteral("/late")), QStringLiteral("l"), limits));
  ASSERT_TRUE(late);
  EXPECT_EQ(late->host(), QStringLiteral("127.0.0.1"));
  EXPECT_EQ(server.requestsTo(QStringLiteral("/late")).size(), 2) << "headers are waited for twice";
  // The message names the unscaled 45 s even though the wait lasted 900 ms.
  EXPECT_TRUE(logged(
      QStringLiteral("[fetch] 127.0.0.1: pas de r\u00e9ponse en 45s \u2014 seconde tentative")));

  server.setPath(QStringLiteral("/stall"), [](const ServerRequest&) {
    ServerResponse r = ServerResponse::bytes(QByteArray(4096, 'a'));
    // The headers and 1000 of 4096 bytes arrive, then nothing for 3000 ms. The header limit is
    // already met, so only the 600 ms silence limit can end this transfer.
    r.stallAfterBytes = 1000;
    r.stallMs = 3000;
    return r;
  });
  const auto silent = expectThrow<CatalogueTimeoutError>(
      QuavenDb::fetchBytes(url(QStringLiteral("/stall")), QStringLiteral("s"), limits));
  ASSERT_TRUE(silent);
  EXPECT_EQ(silent->text(), QStringLiteral("No stream event"));

  server.setPath(QStringLiteral("/slow"), [](const ServerRequest&) {
    ServerResponse r = ServerResponse::bytes(QByteArray(4000, 'b'));
    // 4000 bytes in steps of 100 make 40 steps of 50 ms. The gaps stay far below the 600 ms
    // silence limit, but the 2 s total passes the scaled minute of 1.2 s.
    r.trickleBytes = 100;
    r.trickleIntervalMs = 50;  // 2 s in all, never silent for long
    return r;
  });
  FetchLimits oneMinute = limits;
  // Given at full scale: 60 000 ms becomes 1.2 s of waiting, and the message still says 1 min.
  oneMinute.capMs = 60'000;
  const auto total = expectThrow<CatalogueTimeoutError>(
      QuavenDb::fetchBytes(url(QStringLiteral("/slow")), QStringLiteral("t"), oneMinute));
  ASSERT_TRUE(total);
  EXPECT_EQ(total->text(), QStringLiteral("download exceeded 1 min"));
  // Lets events still queued by the failed transfers run before the files are counted.
  QCoreApplication::processEvents();
  EXPECT_EQ(spooledFiles(), 0) << "a failed transfer leaves no partial file";
}

TEST_F(FetchTest, BodiesWithoutLengthAndOverTheCap) {
  server.setPath(QStringLiteral("/nolength"), [](const ServerRequest&) {
    ServerResponse r = ServerResponse::bytes(QByteArray(100000, 'n'));
    r.omitContentLength = true;
    return r;
  });
  EXPECT_EQ(fetch(url(QStringLiteral("/nolength"))).size(), 100000);

  FetchLimits small = limits;
  small.maxBytes = 50000;
  // No length is announced, so the fetch can find out only by counting bytes as they arrive that
  // 100000 exceeds 50000.
  expectThrow<BodyTooLargeError>(
      QuavenDb::fetchBytes(url(QStringLiteral("/nolength")), QStringLiteral("n"), small));
  server.setPath(QStringLiteral("/big"),
                 [](const ServerRequest&) { return ServerResponse::generated(60000); });
  expectThrow<BodyTooLargeError>(
      QuavenDb::fetchBytes(url(QStringLiteral("/big")), QStringLiteral("b"), small));
}

TEST_F(FetchTest, BotCheckIsAnsweredWithTheLearnedCookieOnly) {
  server.setPath(QStringLiteral("/guarded.mod"),
                 [](const ServerRequest&) { return ServerResponse::bytes("real-module"); });
  server.setBotCheck(QStringLiteral("/guarded.mod"));
  // Sets an ordinary cookie on the same host. It is fetched before the guarded file, so it would
  // show up there if the fetch kept cookies in general.
  server.setPath(QStringLiteral("/tracker"), [](const ServerRequest&) {
    return ServerResponse::bytes("t").withHeader("Set-Cookie", "session=abc; Path=/");
  });
  fetch(url(QStringLiteral("/tracker")));

  EXPECT_EQ(fetch(url(QStringLiteral("/guarded.mod"))), QByteArray("real-module"));
  const auto hits = server.requestsTo(QStringLiteral("/guarded.mod"));
  // One request met the check and one repeated it with the cookie. Comparing the whole header
  // below also rules out that session=abc travelled along.
  ASSERT_EQ(hits.size(), 2);
  EXPECT_TRUE(hits[0].header("cookie").isEmpty());
  EXPECT_EQ(hits[1].header("cookie"), CatalogueServer::botCookieValue().toUtf8());
  EXPECT_EQ(QuavenDb::hostCookie(QStringLiteral("127.0.0.1")), CatalogueServer::botCookieValue());

  // An HTML answer after the cookie is known is returned as it is: one retry at most.
  server.setPath(QStringLiteral("/page"), [](const ServerRequest&) {
    return ServerResponse::html(200, "<!doctype html><html></html>");
  });
  EXPECT_TRUE(QuavenDb::looksLikeHtml(fetch(url(QStringLiteral("/page")))));
  // The page stays HTML, so the first answer triggers the single retry and the second is handed
  // back.
  EXPECT_EQ(server.requestsTo(QStringLiteral("/page")).size(), 2);
  EXPECT_TRUE(server.requestsTo(QStringLiteral("/page")).last().header("cookie") ==
              CatalogueServer::botCookieValue().toUtf8());
}

TEST_F(FetchTest, HtmlSniffAndCacheBusting) {
  // Leading white space and letter case do not matter, and an XML prolog counts only when html
  // follows it. A tag after other data is not a page, nor is one behind 600 spaces, beyond the
  // part that is looked at.
  struct Case {
    QByteArray bytes;
    bool html;
  } cases[] = {{"", false},
               {"  \n<!DOCTYPE HTML><p>", true},
               {"<html>", true},
               {"<?xml version='1.0'?><html>", true},
               {"<?xml version='1.0'?><svg/>", false},
               {"M.K.<html>", false},
               {QByteArray(600, ' ') + "<html>", false}};
  for (const Case& c : cases)
    EXPECT_EQ(QuavenDb::looksLikeHtml(c.bytes), c.html) << c.bytes.constData();
  // An address that already has a query is extended with &, one without gets its first parameter
  // with a question mark.
  EXPECT_TRUE(QuavenDb::cacheBusted(QStringLiteral("https://h/a?x=1"))
                  .contains(QStringLiteral("?x=1&rcb=")));
  EXPECT_TRUE(
      QuavenDb::cacheBusted(QStringLiteral("https://h/a")).contains(QStringLiteral("/a?rcb=")));
}

TEST_F(FetchTest, CancellationMidBodyAndOfTheMirror) {
  server.setPath(QStringLiteral("/trickle"), [](const ServerRequest&) {
    ServerResponse r = ServerResponse::bytes(QByteArray(20000, 'c'));
    // 20000 bytes in steps of 500 take 40 x 20 = 800 ms, so cancelling at 150 ms falls in the
    // middle of the body.
    r.trickleBytes = 500;
    r.trickleIntervalMs = 20;
    return r;
  });
  server.serveBytes(QStringLiteral("/origin"), "o");
  auto token = DownloadCancelToken::create();
  QTimer::singleShot(150, [token] { token->cancel(); });
  // The fetch starts inside run() and so picks up the token, but is waited for after run() has
  // returned. It must therefore hold on to the token it started with.
  auto task = token->run([&] {
    return QuavenDb::fetchBytesMirror(url(QStringLiteral("/trickle")),
                                      url(QStringLiteral("/origin")), QStringLiteral("job"),
                                      limits);
  });
  const auto e = expectThrow<DownloadCancelledException>(std::move(task));
  ASSERT_TRUE(e);
  EXPECT_EQ(e->label(), QStringLiteral("job"));
  EXPECT_TRUE(server.requestsTo(QStringLiteral("/origin")).isEmpty())
      << "a cancelled mirror is not followed by the origin";
  // The finished transfer has taken its listener off; a leftover would keep pointing at a transfer
  // that is gone.
  EXPECT_EQ(token->listenerCount(), 0u);
  EXPECT_FALSE(QuavenDb::downloadStatus().value().has_value());

  // The ambient token serves transfers started outside any token.
  QTimer::singleShot(100, [] { QuavenDb::cancelAmbientDownloads(); });
  expectThrow<DownloadCancelledException>(
      QuavenDb::fetchBytes(url(QStringLiteral("/trickle")), QStringLiteral("amb"), limits));
  EXPECT_EQ(fetch(url(QStringLiteral("/origin"))), QByteArray("o"))
      << "a fresh ambient token is not cancelled";
}

TEST_F(FetchTest, ProgressIsPublishedAtMostEvery150Ms) {
  server.setPath(QStringLiteral("/progress"), [](const ServerRequest&) {
    ServerResponse r = ServerResponse::bytes(QByteArray(30000, 'p'));
    // 30000 bytes in steps of 300 make 100 steps of 10 ms. With 150 ms between publications, about
    // six fit into that second.
    r.trickleBytes = 300;
    r.trickleIntervalMs = 10;  // ~1 s, about a hundred chunks
    return r;
  });
  QList<std::optional<double>> fractions;
  QList<qint64> times;
  QObject ctx;
  QObject::connect(&QuavenDb::downloadStatus(), &DownloadStatus::changed, &ctx, [&] {
    // The signal also fires when the display is cleared; those calls carry no fraction and are
    // skipped.
    if (const auto& v = QuavenDb::downloadStatus().value()) {
      fractions.append(v->fraction);
      times.append(catalogue_timing::nowMs());
    }
  });
  EXPECT_EQ(fetch(url(QStringLiteral("/progress")), QStringLiteral("prog")).size(), 30000);
  // Fewer than three displays would leave the spacing check below with nothing to compare.
  ASSERT_GE(fractions.size(), 3);
  EXPECT_FALSE(fractions.first().has_value()) << "the first display has no fraction";
  // Starts after the first display, which has no fraction. The gap between it and the first
  // progress is not held to 150 ms, so spacing is checked from the third entry on.
  for (int i = 1; i < fractions.size(); ++i) {
    ASSERT_TRUE(fractions[i].has_value());
    EXPECT_GT(*fractions[i], 0.0);
    EXPECT_LE(*fractions[i], 1.0);
    // The fetch keeps more than 150 ms between publications by the time it read before
    // publishing; read again here, a millisecond's rounding may fall either way.
    if (i > 1) {
      EXPECT_GE(times[i] - times[i - 1], 150);
    }
  }
}

TEST_F(FetchTest, PacedHostStartsOneAtATimeTwoSecondsApart) {
  catalogue_timing::setScale(0.25);  // 2 s -> 500 ms
  TestAccess<QuavenDb>::setThrottledDomain(QStringLiteral("localhost"));
  server.setPath(QStringLiteral("/slow"), [](const ServerRequest&) {
    ServerResponse r = ServerResponse::bytes("s");
    r.headerDelayMs = 400;
    return r;
  });
  server.serveBytes(QStringLiteral("/quick"), "q");
  // All three are started before any is waited for, so the two paced ones really compete for their
  // turn.
  auto t1 = QuavenDb::fetchBytes(url(QStringLiteral("/slow"), QStringLiteral("localhost")),
                                 QStringLiteral("1"), limits);
  auto t2 = QuavenDb::fetchBytes(url(QStringLiteral("/quick"), QStringLiteral("localhost")),
                                 QStringLiteral("2"), limits);
  auto t3 =
      QuavenDb::fetchBytes(url(QStringLiteral("/quick")), QStringLiteral("other host"), limits);
  runTask(std::move(t3));
  // The two are /slow and the other host's /quick; the paced /quick has not been sent yet.
  EXPECT_EQ(server.requests().size(), 2) << "another host is not held back";
  runTask(std::move(t1));
  runTask(std::move(t2));
  const auto slow = server.requestsTo(QStringLiteral("/slow"));
  const auto quick = server.requestsTo(QStringLiteral("/quick"));
  ASSERT_EQ(slow.size(), 1);
  ASSERT_EQ(quick.size(), 2);
  // Entry 0 came from the other host, so entry 1 is the paced request. It may start only after
  // /slow has spent its 400 ms.
  EXPECT_GE(quick[1].atMs - slow[0].atMs, 400) << "the second waits for the first to finish";

  auto t4 = QuavenDb::fetchBytes(url(QStringLiteral("/quick"), QStringLiteral("localhost")),
                                 QStringLiteral("4"), limits);
  auto t5 = QuavenDb::fetchBytes(url(QStringLiteral("/quick"), QStringLiteral("localhost")),
                                 QStringLiteral("5"), limits);
  runTask(std::move(t4));
  runTask(std::move(t5));
  const auto all = server.requestsTo(QStringLiteral("/quick"));
  ASSERT_EQ(all.size(), 4);
  // Entries 2 and 3 are the two new requests. The scaled distance is 500 ms; 400 leaves room for
  // jitter between sending and arrival.
  EXPECT_GE(all[3].atMs - all[2].atMs, 400) << "starts are at least 2 s (scaled) apart";
}

TEST_F(FetchTest, ServerAnswersHeadWithItsOwnLengthOr405) {
  server.setPath(QStringLiteral("/sized"), [](const ServerRequest&) {
    ServerResponse r = ServerResponse::bytes("0123456789");
    // Differs from the 10-byte body, so 4242 can only come from the answer to HEAD.
    r.headLength = 4242;
    return r;
  });
  auto head = [&]() -> std::pair<int, qint64> {
    auto reply = catalogue_net::httpTransport().send(
        {catalogue_net::HttpMethod::Head, QUrl(url(QStringLiteral("/sized"))), {}, {}});
    QEventLoop loop;
    reply->setListener([&] {
      if (reply->isFinished()) loop.quit();
    });
    // A reply that finished before this point has nothing left to end the loop with, and entering
    // it would wait forever. The listener is set first, so an end after the check is not missed.
    if (!reply->isFinished()) loop.exec();
    // 0 and -1 stand for a missing status and a missing length, values that a real answer does not
    // have.
    return {reply->status().value_or(0), reply->contentLength().value_or(-1)};
  };
  EXPECT_EQ(head(), std::make_pair(200, qint64(4242)));
  server.setHeadAllowed(false);
  EXPECT_EQ(head().first, 405);
}
