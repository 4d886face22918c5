/*
 * Runs the account side of QuavenDb against the fixture's server and checks both ends: what the
 * caller gets back and what was sent. The token is the shared state: registration, code login and
 * session revocation write it to UserSettings, and later calls take it from there. A test starts
 * without an account, so one that needs it registers first. Request counts are read from the
 * server's log, which tests clear before checking that nothing was sent.
 */
#include "catalogue/client_info.h"
#include "test_rows.h"
#include "catalogue_fixture.h"
#include "support/held_secure_store.h"
#include "support/catalogue_access.h"

#include <QJsonArray>

namespace {

// Replaces the sources ClientInfo reads with fixed values, so that device fields in request bodies
// can be compared exactly on whatever machine runs the tests.
class AccountTest : public CatalogueTest {
protected:
  void SetUp() override {
    CatalogueTest::SetUp();
    ClientInfo::Sources s;
    s.appVersion = [] { return std::pair{QStringLiteral("1.2.3"), QStringLiteral("45")}; };
    // These three numbers reach the server as p_os_version "6.1.0". The text from osVersionText is
    // expected there only when the device source fails, as the last test shows.
    s.device = [] { return DeviceDetails{6, 1, 0, QStringLiteral("Model-X")}; };
    s.osVersionText = [] { return QStringLiteral("Debian 12"); };
    TestAccess<ClientInfo>::setSources(s);
  }
  // Read from the current settings instance on every call, because tests replace that instance and
  // login or revocation changes the token.
  QString token() const { return UserSettings::instance()->authToken(); }
  // The empty check is needed because every string contains the empty string, so without a token
  // the first expectation would fail on any line. The "tok-" search does not depend on what is
  // stored now, so it also covers tokens with that prefix that have since been replaced.
  void noSecretsLogged() const {
    for (const QString& line : logLines()) {
      EXPECT_FALSE(!token().isEmpty() && line.contains(token())) << line.toStdString();
      EXPECT_FALSE(line.contains(QStringLiteral("tok-"))) << line.toStdString();
    }
  }
};

// Calls made before the account is loaded, each answering whether it went through as the
// account.
QCoro::Task<bool> earlyAccountRead() { co_return (co_await QuavenDb::getAccount()).has_value(); }
// The state itself is not looked at: returning true means the call came back without throwing. The
// keys are a local of the coroutine, so they stay alive while it is suspended.
QCoro::Task<bool> earlyUserStateRead() {
  const QStringList keys{QStringLiteral("k")};
  co_await QuavenDb::getUserState(keys);
  co_return true;
}
QCoro::Task<bool> earlyDisplayNameWrite() {
  const QString name = QStringLiteral("Nova");
  co_return (co_await QuavenDb::setDisplayName(name)).displayName == name;
}

}  // namespace

TEST_F(AccountTest, RegistrationStoresTheTokenAndLaterCallsCarryIt) {
  const auto id = runTask(QuavenDb::registerUser());
  ASSERT_TRUE(id);
  EXPECT_FALSE(token().isEmpty());
  EXPECT_EQ(server.userForToken(token()), *id);
  // Registration sends an empty JSON object, not an empty body.
  EXPECT_EQ(server.requests().last().body, QByteArray("{}"));

  // Adding one song under the new account gives getAccount something to count: librarySongs is 1
  // only if both calls were made as the same user.
  runTask(QuavenDb::setLibrary(QStringLiteral("5b1f0c2e-6a3d-4c8e-9f10-1a2b3c4d5e01"),
                               QStringLiteral("song"), true));
  const auto account = runTask(QuavenDb::getAccount());
  ASSERT_TRUE(account);
  EXPECT_EQ(account->librarySongs, 1);
  ASSERT_TRUE(account->createdAt);
  // The six decimals must survive parsing and printing. A QDateTime would keep only .123, as it
  // stops at milliseconds.
  EXPECT_EQ(account->createdAt->toIso(), QStringLiteral("2026-01-02T03:04:05.123456Z"));
  noSecretsLogged();
}

TEST_F(AccountTest, RegistrationOddAnswersGiveNone) {
  struct Case {
    ServerResponse response;
    // Kept apart from the returned id because the two can differ: an answer with an empty user_id
    // still stores its token, although registerUser returns none. The 201 answer has both fields
    // and yet gives neither.
    bool storesToken;
  } cases[] = {
      {ServerResponse::json(
           QJsonArray{QJsonObject{{QStringLiteral("user_id"), kUuid},
                                  {QStringLiteral("token"), QStringLiteral("t201")}}},
           201),
       false},
      {ServerResponse::json(
           QJsonArray{QJsonObject{{QStringLiteral("user_id"), QString()},
                                  {QStringLiteral("token"), QStringLiteral("t-empty-id")}}}),
       true},
      {ServerResponse::json(QJsonArray{}), false},
      {ServerResponse::json(QJsonArray{QJsonObject{{QStringLiteral("user_id"), 5}}}), false},
      {ServerResponse::html(200, "<html></html>"), false},
  };
  for (const Case& c : cases) {
    // The empty-id case leaves a token behind, so the settings are rebuilt for each case.
    // Otherwise the cases after it would find that token and fail.
    UserSettings::shutdown();
    UserSettings::initInMemory();
    server.setRpc(QStringLiteral("register_user"),
                  [r = c.response](const ServerRequest&) { return r; });
    EXPECT_EQ(runTask(QuavenDb::registerUser()), std::nullopt);
    EXPECT_EQ(!token().isEmpty(), c.storesToken);
  }
  EXPECT_TRUE(logged(QStringLiteral("[QuavenDb] registerUser ERROR: ")));
}

// Refusals arrive as QuavenRpcException with a predicate for each kind, while an answer of the
// wrong shape is a CatalogueTypeError. A wrong code must leave the token empty, and the right one
// stores the same token that the result carries.
TEST_F(AccountTest, EmailLoginStoresTokenAndMapsRefusals) {
  const auto bad =
      expectThrow<QuavenRpcException>(QuavenDb::requestLoginCode(QStringLiteral("not-an-address")));
  ASSERT_TRUE(bad);
  EXPECT_TRUE(bad->isInvalidEmail());
  runTask(QuavenDb::requestLoginCode(QStringLiteral("a@b.c")));

  const auto wrong = expectThrow<QuavenRpcException>(
      QuavenDb::verifyLoginCode(QStringLiteral("a@b.c"), QStringLiteral("000000")));
  ASSERT_TRUE(wrong);
  EXPECT_TRUE(wrong->isInvalidCode());
  EXPECT_TRUE(token().isEmpty());

  const LoginResult ok =
      runTask(QuavenDb::verifyLoginCode(QStringLiteral("a@b.c"), server.loginCode));
  EXPECT_TRUE(ok.created);
  EXPECT_EQ(token(), ok.token.value_or(QString()));
  EXPECT_EQ(server.userForToken(token()), ok.userId);

  // An empty array has no row to read a login from, so it must raise the type error and not pass
  // as a refused code.
  server.setRpc(QStringLiteral("verify_login_code"),
                [](const ServerRequest&) { return ServerResponse::json(QJsonArray()); });
  expectThrow<CatalogueTypeError>(
      QuavenDb::verifyLoginCode(QStringLiteral("a@b.c"), QStringLiteral("1")));
  noSecretsLogged();
}

// The start reads the account from the keyring after its first frame. A call made before
// then waits for it: it goes out with the stored token, never without it, and none answers
// "no account".
TEST_F(AccountTest, CallsMadeBeforeTheAccountIsLoadedCarryTheStoredToken) {
  // A real registration comes first, so that the id and token put in the held store below are ones
  // the server knows.
  ASSERT_TRUE(runTask(QuavenDb::registerUser()));
  const QString storedId = UserSettings::instance()->userId(), stored = token();
  struct Case {
    const char* what;
    QCoro::Task<bool> (*call)();  // whether it was answered for the account
  };
  const Case cases[] = {
      {"request headers", &earlyAccountRead},
      {"token check before the call", &earlyUserStateRead},
      {"required account", &earlyDisplayNameWrite},
  };
  for (const Case& c : cases) {
    // The settings take ownership through the unique_ptr, and the raw pointer is kept only to fill
    // and release the store. Both entries go in before init, so they are there whenever the load
    // reads them.
    auto* held = new HeldSecureStore;
    held->put(QStringLiteral("quaven.user_id"), storedId);
    held->put(QStringLiteral("quaven.auth_token"), stored);
    UserSettings::init(PreferenceStore::inMemory(), std::unique_ptr<SecureStore>(held));
    server.clearLog();
    std::optional<bool> answered;
    // A named local because the coroutine reaches its captures through the lambda object, which
    // therefore has to outlive it. Catching here turns an exception into an answer of false, which
    // ends the wait below at once.
    auto caller = [&]() -> QCoro::Task<void> {
      try {
        answered = co_await c.call();
      } catch (const std::exception& e) {
        ADD_FAILURE() << c.what << ": " << e.what();
        answered = false;
      }
    };
    auto calling = caller();
    // Gives a call that does not wait for the account time to go out or answer, so the two checks
    // after it can catch it.
    spinFor(30);
    // Tests whether there is an answer at all, not its value; the value is checked after the
    // release.
    EXPECT_FALSE(answered) << c.what;
    EXPECT_TRUE(server.requests().isEmpty()) << c.what;
    held->release();
    // Polls up to 500 times but stops at the first answer, so a slow machine gets time without
    // delaying a fast one.
    for (int i = 0; i < 500 && !answered; ++i) spinFor(10);
    ASSERT_TRUE(answered) << c.what;
    EXPECT_TRUE(*answered) << c.what;
    // Without this the header loop would pass on an empty list.
    ASSERT_FALSE(server.requests().isEmpty()) << c.what;
    for (const ServerRequest& r : server.requests())
      EXPECT_EQ(r.header("Authorization"), "Bearer " + stored.toUtf8()) << c.what;
  }
}

// Without an account, setDisplayName is refused locally, with status 0 and no request, and
// getUserState returns an empty map, also without a request. After registration the same name call
// succeeds, and a taken name brings the server's own error code.
TEST_F(AccountTest, AccountOperations) {
  server.clearLog();
  const auto refused =
      expectThrow<QuavenRpcException>(QuavenDb::setDisplayName(QStringLiteral("n")));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->code(), QStringLiteral("42501"));
  EXPECT_EQ(refused->status(), 0);
  EXPECT_TRUE(server.requests().isEmpty());
  EXPECT_TRUE(runTask(QuavenDb::getUserState()).isEmpty());
  EXPECT_TRUE(server.requests().isEmpty());

  runTask(QuavenDb::registerUser());
  EXPECT_EQ(runTask(QuavenDb::setDisplayName(QStringLiteral("Nova"))).displayName,
            QStringLiteral("Nova"));
  EXPECT_EQ(
      expectThrow<QuavenRpcException>(QuavenDb::setDisplayName(server.takenDisplayName))->code(),
      QStringLiteral("23505"));

  // Saved first because revokeSessions replaces the stored token. The new one must differ and
  // still belong to the same user.
  const QString before = token();
  const auto user = runTask(QuavenDb::revokeSessions());
  EXPECT_EQ(user, server.userForToken(token()));
  EXPECT_NE(token(), before);

  server.setRpc(QStringLiteral("delete_account"), [](const ServerRequest&) {
    return ServerResponse::json(QJsonArray{QJsonObject{
        {QStringLiteral("removed"), QJsonObject{{QStringLiteral("songs"), 4},
                                                {QStringLiteral("plays"), 2.9},
                                                {QStringLiteral("note"), QStringLiteral("x")}}}}});
  });
  const auto removed = runTask(QuavenDb::deleteAccount());
  // Only numeric counts are kept, cut to whole numbers: 2.9 plays become 2, and the text under
  // "note" is dropped.
  EXPECT_EQ(removed,
            (QMap<QString, qint64>{{QStringLiteral("songs"), 4}, {QStringLiteral("plays"), 2}}));
  noSecretsLogged();
}

TEST_F(AccountTest, UserStateKeepsMicrosecondsForConditionalWrites) {
  runTask(QuavenDb::registerUser());
  const QJsonValue folders = QJsonArray{QStringLiteral("a")};
  EXPECT_EQ(
      runTask(QuavenDb::setUserState(QStringLiteral("playlist_folders"), folders, std::nullopt)),
      std::nullopt);
  const auto state = runTask(QuavenDb::getUserState());
  ASSERT_TRUE(state.contains(QStringLiteral("playlist_folders")));
  // This stamp serves as the condition for both writes below. The first matches and moves the
  // stored stamp on, so the second is stale.
  const auto at = state[QStringLiteral("playlist_folders")].updatedAt;
  ASSERT_TRUE(at);
  EXPECT_NE(at->usSinceEpoch % 1000, 0) << "the service's microseconds are kept";

  // Sending the same instant back is no conflict; an instant a microsecond off is.
  EXPECT_EQ(runTask(QuavenDb::setUserState(QStringLiteral("playlist_folders"),
                                           QJsonArray{QStringLiteral("b")}, at)),
            std::nullopt);
  const auto stale = runTask(QuavenDb::setUserState(QStringLiteral("playlist_folders"),
                                                    QJsonArray{QStringLiteral("c")}, at));
  ASSERT_TRUE(stale);
  // A conflict returns what the server holds, which is "b" from the accepted write and not the
  // refused "c".
  EXPECT_EQ(stale->value, QJsonValue(QJsonArray{QStringLiteral("b")}));
  const auto sent = server.requestsTo(QStringLiteral("/rpc/set_user_state")).last().json();
  EXPECT_EQ(sent.value(QStringLiteral("p_if_unmodified_since")).toString(), at->toIso());
}

TEST_F(AccountTest, PlayLoggingAndReports) {
  server.clearLog();
  EXPECT_FALSE(runTask(QuavenDb::logPlay(QStringLiteral("local:/a.mod"), 30000, QString())));
  EXPECT_TRUE(server.requests().isEmpty());
  EXPECT_TRUE(logged(QStringLiteral("[QuavenDb] logPlay skipped (no catalogue id): local:/a.mod")));

  // The "?subsong=3" form of the id is sent as "#3", and an empty backend is left out of the body
  // instead of sent as an empty string. No account exists here, so plays go out without one.
  EXPECT_TRUE(runTask(QuavenDb::logPlay(kUuid + QStringLiteral("?subsong=3"), 30000, QString())));
  QJsonObject p = server.requests().last().json();
  EXPECT_EQ(p.value(QStringLiteral("p_song_id")).toString(), kUuid + QStringLiteral("#3"));
  EXPECT_FALSE(p.contains(QStringLiteral("p_backend")));
  // A server error makes logPlay return false and not throw, and the request has still gone out
  // with its backend.
  server.setRpc(QStringLiteral("log_play"),
                [](const ServerRequest&) { return ServerResponse::empty(500); });
  EXPECT_FALSE(runTask(QuavenDb::logPlay(kUuid, 30000, QStringLiteral("openmpt"))));
  EXPECT_EQ(server.requests().last().json().value(QStringLiteral("p_backend")).toString(),
            QStringLiteral("openmpt"));

  // Unlike logPlay, a report is sent even when the id is no UUID. Subsong 0 and an empty detail
  // are left out of the body.
  runTask(QuavenDb::reportSong(QStringLiteral("not-a-uuid"), QStringLiteral("download_failed"), 0,
                               QString()));
  p = server.requests().last().json();
  EXPECT_EQ(p.value(QStringLiteral("p_song_id")).toString(), QStringLiteral("not-a-uuid"));
  EXPECT_FALSE(p.contains(QStringLiteral("p_subsong_index")));
  EXPECT_FALSE(p.contains(QStringLiteral("p_detail")));
  EXPECT_EQ(p.value(QStringLiteral("p_app_build")).toString(), QStringLiteral("45"));
  EXPECT_EQ(p.value(QStringLiteral("p_os_version")).toString(), QStringLiteral("6.1.0"));
  EXPECT_EQ(p.value(QStringLiteral("p_device")).toString(), QStringLiteral("Model-X"));

  server.clearLog();
  // With both ids given, only the production id is sent. With neither, as in the next call, there
  // is nothing to report on and no request is made.
  runTask(QuavenDb::reportVideo(QStringLiteral("prod1"), kUuid, QStringLiteral("r"), QString(),
                                QString(), QString()));
  p = server.requests().last().json();
  EXPECT_EQ(p.value(QStringLiteral("p_production_id")).toString(), QStringLiteral("prod1"));
  EXPECT_FALSE(p.contains(QStringLiteral("p_song_id")));
  EXPECT_FALSE(p.contains(QStringLiteral("p_app_build")));
  server.clearLog();
  runTask(QuavenDb::reportVideo(std::nullopt, std::nullopt, QStringLiteral("r"), QString(),
                                QString(), QString()));
  EXPECT_TRUE(server.requests().isEmpty());

  runTask(QuavenDb::logPlaysExt(
      QJsonArray{QJsonObject{{QStringLiteral("ext_key"), QStringLiteral("k")}}}));
  runTask(QuavenDb::logPlaysExt(QJsonArray()));
  EXPECT_TRUE(server.requests().isEmpty()) << "no token, or no events: nothing is sent";
}

// Each source fails on its own: the version and device fields are left out, while the system
// version falls back to the text source.
TEST_F(AccountTest, ClientInfoFallsBackWhenSourcesFail) {
  ClientInfo::Sources s;
  s.appVersion = []() -> std::pair<QString, QString> { throw std::runtime_error("no version"); };
  s.device = []() -> DeviceDetails { throw std::runtime_error("no device"); };
  s.osVersionText = [] { return QStringLiteral("Debian 12"); };
  TestAccess<ClientInfo>::setSources(s);
  runTask(QuavenDb::touchDevice());
  const QJsonObject p = server.requests().last().json();
  EXPECT_EQ(p.value(QStringLiteral("p_os_name")).toString(), QStringLiteral("Linux"));
  EXPECT_EQ(p.value(QStringLiteral("p_os_version")).toString(), QStringLiteral("Debian 12"));
  EXPECT_FALSE(p.contains(QStringLiteral("p_app_version")));
  EXPECT_FALSE(p.contains(QStringLiteral("p_device")));
  runTask(ClientInfo::instance().ensureLoaded());
  // The count stays at 1 although ensureLoaded runs again after touchDevice, so a load with failed
  // sources counts as done and is not repeated.
  EXPECT_EQ(ClientInfo::instance().queryCount(), 1);
}
