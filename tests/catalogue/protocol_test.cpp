/*
 * Runs the client's RPC calls against the loopback server and checks both ends: the value or typed
 * exception the caller gets, and the requests the server recorded. A case first installs an answer
 * or a fault on the server, then runs the call to its end with runTask or expectThrow, then reads
 * the log or the request list. Failures are told apart as a refusal with code and status, an
 * undecodable body, a lost connection or a timeout. The base URL, the time scale and the set of
 * lacking parameters outlive a single call, so the order of steps within a case matters.
 */
#include "catalogue_fixture.h"
#include "support/catalogue_access.h"

#include <QJsonArray>
#include <QTcpServer>

namespace {

class ProtocolTest : public CatalogueTest {
protected:
  // The handler keeps its own copy of the response, so a temporary or a loop variable can be
  // passed in. Answering the same name again replaces the earlier response.
  void answer(const QString& name, ServerResponse r) {
    server.setRpc(name, [r](const ServerRequest&) { return r; });
  }
};

}  // namespace

TEST_F(ProtocolTest, ErrorAnswersMapToCodeAndMessage) {
  // The code is the body's "code", or the HTTP status as text when there is none; the message is
  // the body's "message", or the whole body. A field of the wrong type counts differently from a
  // missing one: without a code, status 500 gives "500" and "m", but the numeric code 7 gives
  // "400" with the raw JSON as message. A numeric message keeps the code X1 and also falls back to
  // the raw JSON.
  struct Case {
    ServerResponse response;
    QString code;
    QString message;
  } cases[] = {
      {ServerResponse::error(400, QStringLiteral("23514"), QStringLiteral("invalid email")),
       QStringLiteral("23514"), QStringLiteral("invalid email")},
      {ServerResponse::json(QJsonObject{{QStringLiteral("message"), QStringLiteral("m")}}, 500),
       QStringLiteral("500"), QStringLiteral("m")},
      {ServerResponse::json(QJsonObject{{QStringLiteral("code"), 7},
                                        {QStringLiteral("message"), QStringLiteral("m")}},
                            400),
       QStringLiteral("400"), QStringLiteral(R"({"code":7,"message":"m"})")},
      {ServerResponse::json(QJsonObject{{QStringLiteral("code"), QStringLiteral("X1")},
                                        {QStringLiteral("message"), 3}},
                            400),
       QStringLiteral("X1"), QStringLiteral(R"({"code":"X1","message":3})")},
      {ServerResponse::html(502, "<html><body>Bad gateway</body></html>"), QStringLiteral("502"),
       QStringLiteral("<html><body>Bad gateway</body></html>")},
      {ServerResponse::empty(503), QStringLiteral("503"), QString()},
      {ServerResponse::error(429, QStringLiteral("53300"), QStringLiteral("slow down")),
       QStringLiteral("53300"), QStringLiteral("slow down")},
  };
  for (const Case& c : cases) {
    answer(QStringLiteral("probe"), c.response);
    const auto e = expectThrow<QuavenRpcException>(QuavenDb::rpc(QStringLiteral("probe"), {}));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code(), c.code);
    EXPECT_EQ(e->message(), c.message);
    EXPECT_EQ(e->status(), c.response.status);
    // The expected rate limit follows the service's code 53300, so just the last case is to report
    // one.
    EXPECT_EQ(e->isRateLimited(), c.code == QLatin1String("53300"));
  }
  EXPECT_TRUE(logged(QStringLiteral("[QuavenDb] probe \u2190 503")));
}

TEST_F(ProtocolTest, SuccessfulAnswersDecode) {
  // No body and a body of nothing but white space both decode to undefined, which callers can tell
  // from a JSON null.
  for (ServerResponse empty :
       {ServerResponse::empty(204), ServerResponse::bytes(" \n ", "application/json"),
        ServerResponse::empty(200)}) {
    answer(QStringLiteral("probe"), empty);
    EXPECT_TRUE(runTask(QuavenDb::rpc(QStringLiteral("probe"), {})).isUndefined());
  }
  answer(QStringLiteral("probe"), ServerResponse::bytes("42", "application/json"));
  EXPECT_EQ(runTask(QuavenDb::rpc(QStringLiteral("probe"), {})).toInt(), 42);
  answer(QStringLiteral("probe"), ServerResponse::bytes("\"caf\xc3\xa9\"", "application/json"));
  EXPECT_EQ(runTask(QuavenDb::rpc(QStringLiteral("probe"), {})).toString(),
            QString::fromUtf8("caf\xc3\xa9"));
  // The single byte E9 is é in ISO 8859-1, so the declared charset has to be applied before the
  // JSON is parsed.
  answer(QStringLiteral("probe"),
         ServerResponse::bytes("\"caf\xe9\"", "application/json; charset=iso-8859-1"));
  EXPECT_EQ(runTask(QuavenDb::rpc(QStringLiteral("probe"), {})).toString(),
            QString::fromUtf8("caf\xc3\xa9"));

  answer(QStringLiteral("probe"), ServerResponse::bytes("<html>ok</html>", "text/html"));
  expectThrow<CatalogueTypeError>(QuavenDb::rpc(QStringLiteral("probe"), {}));
  // Without a charset the body is read as UTF-8, where E9 followed by a quote is malformed. It has
  // to fail rather than yield a damaged string.
  answer(QStringLiteral("probe"), ServerResponse::bytes("\"caf\xe9\"", "application/json"));
  expectThrow<CatalogueTypeError>(QuavenDb::rpc(QStringLiteral("probe"), {}));
}

TEST_F(ProtocolTest, OfflineAndTimeoutAreTold) {
  // Listening once lets the system pick a free port; closing it again leaves an address that
  // refuses connections. The port is read before the close because a closed QTcpServer reports 0.
  QTcpServer closed;
  ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
  const quint16 port = closed.serverPort();
  closed.close();
  TestAccess<QuavenDb>::setBaseUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
  const auto offline =
      expectThrow<CatalogueNetworkError>(QuavenDb::rpc(QStringLiteral("probe"), {}));
  ASSERT_TRUE(offline);
  EXPECT_TRUE(QuavenDb::isOffline(*offline));
  EXPECT_TRUE(logLines().isEmpty()) << "a transport failure logs nothing";

  // Back to the running server: a timeout needs a connection that is accepted but answered too
  // late.
  TestAccess<QuavenDb>::setBaseUrl(server.baseUrl());
  catalogue_timing::setScale(0.01);  // 25 s -> 250 ms
  ServerResponse slow = ServerResponse::empty(204);
  // 1500 ms is six times the scaled limit of 250 ms, so the client gives up well before the
  // headers arrive.
  slow.headerDelayMs = 1500;
  answer(QStringLiteral("probe"), slow);
  const auto timeout =
      expectThrow<CatalogueTimeoutError>(QuavenDb::rpc(QStringLiteral("probe"), {}));
  ASSERT_TRUE(timeout);
  EXPECT_FALSE(QuavenDb::isOffline(*timeout));
  // For an exception of a foreign type the message text decides whether it counts as offline.
  EXPECT_TRUE(QuavenDb::isOffline(std::runtime_error("SocketException: Connection refused")));
  EXPECT_FALSE(QuavenDb::isOffline(std::runtime_error("something else")));
}

// A call that changes the account goes out once: with its answer lost (the connection
// closed after it was applied) it fails as a network error rather than going out again.
TEST_F(ProtocolTest, AWriteWhoseAnswerIsLostIsNeverSentAgain) {
  const QString write = QStringLiteral("report_song");
  answer(write, ServerResponse::json(QJsonArray()));
  ASSERT_TRUE(server.setSyncFault(QStringLiteral("drop"), write));  // every third call
  // These two calls get their answers and use up the count, so the third is the one that is
  // dropped.
  runTask(QuavenDb::rpc(write, {}));
  runTask(QuavenDb::rpc(write, {}));
  const auto lost = expectThrow<CatalogueNetworkError>(QuavenDb::rpc(write, {}));
  ASSERT_TRUE(lost);
  EXPECT_TRUE(QuavenDb::isOffline(*lost));
  // Three calls give exactly three requests; a silent resend would make it four.
  EXPECT_EQ(server.requestsTo(QStringLiteral("/rpc/") + write).size(), 3);
}

TEST_F(ProtocolTest, OptionalParametersAreDroppedOnceAfter404) {
  // The server now knows just "q", so a call carrying p_podium is answered with 404.
  server.setKnownParams(QStringLiteral("search_music"), {QStringLiteral("q")});
  const QJsonObject params{{QStringLiteral("q"), QStringLiteral("x")},
                           {QStringLiteral("p_podium"), true}};
  const QJsonValue rows =
      runTask(QuavenDb::rpcOptional(QStringLiteral("search_music"), params,
                                    {QStringLiteral("p_podium"), QStringLiteral("p_collections")}));
  EXPECT_TRUE(rows.isArray());
  // The first request carries p_podium and gets the 404; the second is the same call without it.
  const auto sent = server.requestsTo(QStringLiteral("/rpc/search_music"));
  ASSERT_EQ(sent.size(), 2);
  EXPECT_TRUE(sent[0].json().contains(QStringLiteral("p_podium")));
  EXPECT_FALSE(sent[1].json().contains(QStringLiteral("p_podium")));
  // The line names the whole optional list, even p_collections, which this call did not send.
  EXPECT_TRUE(
      logged(QStringLiteral("[QuavenDb] search_music: server has no p_podium/p_collections yet")));
  EXPECT_FALSE(QuavenDb::serverLacks(QStringLiteral("p_podium")))
      << "rpcOptional leaves the lack set alone";

  // Nothing to drop: the first 404 is thrown. A 404 after dropping is thrown too.
  server.clearLog();
  // The unknown "zz" is not in the optional list and p_podium was not sent, so a retry would be
  // identical and one request is all that goes out.
  auto e = expectThrow<QuavenRpcException>(QuavenDb::rpcOptional(
      QStringLiteral("search_music"), {{QStringLiteral("zz"), 1}}, {QStringLiteral("p_podium")}));
  EXPECT_EQ(server.requests().size(), 1);
  server.clearLog();
  // Here p_podium can be dropped, but the procedure itself is missing, so the second request fails
  // as well and its 404 reaches the caller.
  e = expectThrow<QuavenRpcException>(
      QuavenDb::rpcOptional(QStringLiteral("missing_proc"), params, {QStringLiteral("p_podium")}));
  ASSERT_TRUE(e);
  EXPECT_EQ(e->status(), 404);
  EXPECT_EQ(server.requests().size(), 2);
}

TEST_F(ProtocolTest, PostJsonOptionalGrowsTheLackSetOnce) {
  server.setKnownParams(QStringLiteral("search_albums"), {QStringLiteral("q")});
  server.setRpc(QStringLiteral("search_albums"),
                [](const ServerRequest&) { return ServerResponse::json(QJsonArray()); });
  SignalCounter spy(&QuavenDbSignals::instance(), &QuavenDbSignals::serverLacksChanged);
  // The counter is compared with its earlier value, so growth before this point does not matter.
  const int before = QuavenDb::serverLacksChanged();
  const QJsonObject body{{QStringLiteral("q"), QStringLiteral("x")},
                         {QStringLiteral("p_podium"), 1}};
  // The first pass meets the 404 and records the lack; the second must succeed without recording
  // or signalling it again.
  for (int i = 0; i < 2; ++i) {
    const RpcAnswer a = runTask(
        QuavenDb::postJsonOptional(QuavenDb::rpcUrl(QStringLiteral("search_albums")), body,
                                   {QStringLiteral("p_collections"), QStringLiteral("p_podium")}));
    EXPECT_EQ(a.status, 200);
  }
  EXPECT_TRUE(QuavenDb::serverLacks(QStringLiteral("p_podium")));
  // Just the parameter that was really in the body is recorded, although the log line names both.
  EXPECT_FALSE(QuavenDb::serverLacks(QStringLiteral("p_collections")));
  EXPECT_EQ(QuavenDb::serverLacksChanged(), before + 1);
  EXPECT_EQ(spy.count(), 1);
  EXPECT_TRUE(logged(QStringLiteral(
      "[QuavenDb] search_albums: server lacks p_collections/p_podium \u2014 retrying without")));
  // The default headers carry no token.
  EXPECT_TRUE(server.requests().last().header("authorization").isEmpty());
}

TEST_F(ProtocolTest, HeadersCarryTheTokenOnlyWhenStored) {
  runTask(QuavenDb::rpc(QStringLiteral("touch_device"), {}));
  ServerRequest r = server.requests().last();
  EXPECT_EQ(r.header("content-type"), QByteArray("application/json"));
  EXPECT_EQ(r.header("accept"), QByteArray("application/json"));
  EXPECT_TRUE(r.header("authorization").isEmpty());
  EXPECT_TRUE(r.header("cookie").isEmpty());

  // The token is stored between two calls to the same procedure, so the second shows that it is
  // picked up without any restart of the client.
  runTask(UserSettings::instance()->setAuthToken(QStringLiteral("secret-token")));
  runTask(QuavenDb::rpc(QStringLiteral("touch_device"), {}));
  EXPECT_EQ(server.requests().last().header("authorization"), QByteArray("Bearer secret-token"));
  for (const QString& line : logLines())
    EXPECT_FALSE(line.contains(QStringLiteral("secret-token")));
}

TEST_F(ProtocolTest, CannedAnswersServeASearchRow) {
  server.loadCanned(QStringLiteral(QUAVEN_CANNED_DIR));
  const QJsonValue answer = runTask(
      QuavenDb::rpc(QStringLiteral("search_music"), {{QStringLiteral("q"), QStringLiteral("o")}}));
  ASSERT_TRUE(answer.isArray());
  // On an empty array at(0) gives an undefined value and thus an empty object, so a missing row
  // shows up in the checks below rather than as a crash.
  const SearchResult row = SearchResult::fromJson(answer.toArray().at(0).toObject());
  EXPECT_EQ(row.displayTitle(), QStringLiteral("Canned Overture"));
  EXPECT_TRUE(catalogueSongId(row.songId).has_value());
}
