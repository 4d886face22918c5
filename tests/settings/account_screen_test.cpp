// The account and e-mail login pages as a user drives them, against the loopback server:
// what an anonymous account shows, the offline view and its retry, signing in with a code,
// signing out and deleting the account.
#include "settings/account_row.h"
#include "settings/account_screen.h"
#include "settings/email_login_screen.h"

#include "catalogue/quaven_db.h"
#include "l10n/app_localizations.h"
#include "persistence/local_db.h"
#include "persistence/user_settings.h"
#include "support/catalogue_server.h"
#include "support/run_task.h"
#include "sync/manual_clock.h"
#include "sync/sync_service.h"
#include "ui/navigator.h"
#include "support/catalogue_access.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QLineEdit>
#include <QDir>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Runs the event loop in slices of at most 20 ms until pred holds or ms have passed. A timeout is
// not a failure in itself: the caller asserts on the result or ignores it. With a predicate that
// never holds it is a plain pause in which events still run, as in the 100 ms one further down.
template <typename Pred>
bool waitFor(Pred pred, int ms = 8000) {
  QElapsedTimer t;
  t.start();
  while (!pred() && t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
  // Asked once more, so that a condition met by the last slice of events still counts although the
  // time is up.
  return pred();
}

// Answers the open dialog with the button of that text; false when none is open.
bool answerDialog(const QString& button) {
  // The dialog may only appear once queued events have run, so wait for a visible one before
  // looking for its buttons.
  if (!waitFor([] {
        for (QWidget* w : QApplication::topLevelWidgets())
          if (qobject_cast<QDialog*>(w) && w->isVisible()) return true;
        return false;
      }))
    return false;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    auto* dlg = qobject_cast<QDialog*>(w);
    if (!dlg || !dlg->isVisible()) continue;
    // The text must match exactly, in the language the dialog was built in.
    for (QPushButton* b : dlg->findChildren<QPushButton*>())
      if (b->text() == button) {
        // Return right after the click: it may close or destroy the dialog, and neither loop may
        // touch its widgets afterwards.
        b->click();
        return true;
      }
    // No button matched: report the texts that were on offer, which also fails the test even if
    // the caller ignores the result.
    for (QPushButton* b : dlg->findChildren<QPushButton*>())
      ADD_FAILURE() << "dialog button: " << b->text().toStdString();
  }
  return false;
}

// Gives each test its own server, database, sync service and window. QuavenDb and UserSettings are
// reached through statics and outlive the fixture, so SetUp puts them into a known state and
// TearDown takes the fixture's objects out of them again.
class AccountPages : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(server.listen());
    TestAccess<QuavenDb>::setBaseUrl(server.baseUrl());
    TestAccess<QuavenDb>::resetState();
    // The settings are one shared instance: drop what an earlier test left before starting with
    // empty ones in memory.
    UserSettings::shutdown();
    UserSettings::initInMemory();
    localdb::MigrationEnv env;
    env.appSupportDir = dir.path();
    db = std::make_unique<LocalDb>(dir.filePath("quaven_local.db"), env);
    ASSERT_TRUE(runTask(db->initialize()));
    TestAccess<QuavenDb>::setLibrary(db.get());
    clock.setAutoAdvance(true);
    sync = std::make_unique<SyncService>(db.get(), &clock);
    window.resize(420, 760);
    // Only a child of the window, in no layout, so whoever resizes the window has to resize the
    // navigator too, as open() does.
    nav = new Navigator(&window);
    window.show();
  }
  void TearDown() override {
    // Teardown goes from users to used: a running sync may finish, then the navigator goes, then
    // the sync service. The pages were built with raw pointers to the service and the database, so
    // neither may go before them.
    waitFor([&] { return !sync->isRunning(); });
    nav->popToRoot();
    delete nav;
    sync.reset();
    // QuavenDb was given a raw pointer to this fixture's database, which is about to be destroyed.
    TestAccess<QuavenDb>::setLibrary(nullptr);
    UserSettings::shutdown();
  }
  // Returns the page after its first load, so tests can look at rows at once. When no account was
  // set up beforehand, that load registers one. A load that never ends is recorded as a failure,
  // but the page is still returned.
  AccountScreen* open() {
    auto* page = new AccountScreen(sync.get(), db.get());
    nav->setRoot(page);
    nav->resize(window.size());
    loadedOnce(page);
    return page;
  }
  void loadedOnce(AccountScreen* page) { EXPECT_TRUE(waitFor([page] { return !page->isLoading(); })); }
  // A reloaded page keeps its previous rows, hidden, until their deferred deletion: take
  // the one the user sees.
  template <typename T = AccountRow>
  T* row(const char* name) {
    QWidget* page = nav->topPage();
    const QList<T*> found = page->findChildren<T*>(QLatin1String(name));
    for (T* w : found)
      if (w->isVisibleTo(page)) return w;
    // Falls back to a hidden widget, so a non-null result does not mean the user sees it, and null
    // means no such name at all. Tests that dereference the result assert shown() first where the
    // row could be missing.
    return found.isEmpty() ? nullptr : found.first();
  }
  // Searches as QWidget because the names belong to different classes: "saveAccount" is a push
  // button, "signOut" an AccountRow.
  bool shown(const char* name) {
    QWidget* w = row<QWidget>(name);
    return w && w->isVisibleTo(nav->topPage());
  }
  // A reference into the server's own data, keyed by the user id in the settings. That id must be
  // set before the call.
  CatalogueData::Account& account() {
    return server.data().accounts[UserSettings::instance()->userId()];
  }

  // Members are destroyed in reverse order, so the clock, database and directory outlive the sync
  // service that uses them. Keep sync below db and clock.
  QTemporaryDir dir;
  CatalogueServer server;
  std::unique_ptr<LocalDb> db;
  ManualClock clock;
  std::unique_ptr<SyncService> sync;
  QWidget window;
  Navigator* nav = nullptr;
};

// An anonymous account: "Save my account", the disabled sign-out row and none of the rows
// of an address; the playlists statistic adds saved and own playlists; pending changes
// take the sync row's second line.
TEST_F(AccountPages, AnAnonymousAccountOffersToBeSavedAndCannotSignOut) {
  runTask(QuavenDb::registerUser());
  // Registering here means the page finds an account instead of making its own, and the id lets
  // account() plant rows in the right one.
  runTask(UserSettings::instance()->setUserId(server.userForToken(UserSettings::instance()->authToken())));
  // One saved playlist in the account's library and one playlist owned by the user: 1 + 1 gives
  // the "2" expected below.
  account().library.insert("playlist|p1|0|", {{"kind", "playlist"}, {"id", "p1"}, {"in_library", true}});
  server.data().playlists.append({{"id", "own"}, {"name", "Mine"}, {"_owner", UserSettings::instance()->userId()}});
  for (int i = 0; i < 3; ++i) {
    localdb::LibraryChange c{QStringLiteral("x%1").arg(i), QStringLiteral("song")};
    // Goes straight into the database's queue and no sync is asked for, so the three changes are
    // still pending when the page opens.
    runTask(db->queueLibraryChange(c));
  }
  open();
  EXPECT_TRUE(shown("saveAccount"));
  ASSERT_TRUE(shown("noSignOut"));
  EXPECT_FALSE(row("noSignOut")->isEnabled());
  for (const char* name : {"revoke", "signOut", "detach"}) EXPECT_FALSE(shown(name)) << name;
  EXPECT_EQ(row("statPlaylists")->trailing(), "2");
  EXPECT_EQ(row("syncNow")->subtitle(), "Changes waiting to be sent");
  EXPECT_EQ(row("identity")->title(), "Anonymous account");
}

TEST_F(AccountPages, WithoutAnAccountOfflineShowsRetryWhichRegistersAgain) {
  server.setRpc("register_user", [](const ServerRequest&) { return ServerResponse::error(503, "503", "down"); });
  AccountScreen* page = open();
  EXPECT_TRUE(page->isOffline());
  ASSERT_TRUE(shown("retry"));
  // The service recovers before retry is pressed. The token comes from the server itself, so it
  // belongs to "u-2".
  server.removeRpc("register_user");
  server.setRpc("register_user", [this](const ServerRequest&) {
    return ServerResponse::json(QJsonArray{QJsonObject{{"user_id", "u-2"}, {"token", server.newToken("u-2")}}});
  });
  row<QPushButton>("retry")->click();
  // Both conditions are needed: right after the click the reload may not have begun, and then
  // isLoading() alone would already be false.
  ASSERT_TRUE(waitFor([&] { return !page->isLoading() && !page->isOffline(); }));
  // One failed request from opening the page and one from the retry; a page that repeated the call
  // by itself would make more.
  EXPECT_EQ(server.requestsTo("/rpc/register_user").size(), 2);
  EXPECT_EQ(UserSettings::instance()->userId(), "u-2");
}

// Saving the account: the address is checked here, the code too, and the page closes once
// signed in; the account page then shows the address and its rows.
TEST_F(AccountPages, SavingTheAccountWithACodeTiesItToTheAddress) {
  AccountScreen* page = open();
  row<QPushButton>("saveAccount")->click();
  auto* login = qobject_cast<EmailLoginScreen*>(nav->topPage());
  ASSERT_TRUE(login);
  auto* email = login->findChild<QLineEdit*>("email");
  auto* send = login->findChild<QPushButton*>("send");
  QTest::keyClicks(email, "no-at-sign.example");
  send->click();
  // Checked straight after the click, without waiting: the refusal must come from the page itself,
  // not from an answer of the server.
  EXPECT_EQ(login->error(), "Invalid address");
  email->clear();
  // The spaces around the address must be gone by the time the account page shows it as its title.
  QTest::keyClicks(email, "  me@example.test  ");
  QTest::keyClick(email, Qt::Key_Return);
  ASSERT_TRUE(waitFor([&] { return login->codeSent(); }));
  EXPECT_EQ(login->findChild<QPushButton*>("resend")->text(), "Resend in 30 s");
  EXPECT_FALSE(login->findChild<QPushButton*>("resend")->isEnabled());
  EXPECT_FALSE(login->findChild<QWidget*>("carry")->isVisibleTo(login)) << "no favourites here";

  auto* code = login->findChild<QLineEdit*>("code");
  QTest::keyClicks(code, "12345");
  // The same button sends the address first and the code afterwards. Five digits are refused on
  // the page, so no verify request may reach the server.
  send->click();
  EXPECT_EQ(login->error(), "The code has 6 digits");
  EXPECT_TRUE(server.requestsTo("/rpc/verify_login_code").isEmpty());
  // Typed after the digits already there: "12345" becomes "123456", which has the required length.
  QTest::keyClicks(code, "6");
  send->click();
  // The login page has to leave by itself; only then does the account page reload, which the next
  // wait covers.
  ASSERT_TRUE(waitFor([&] { return nav->topPage() == page; }));
  ASSERT_TRUE(waitFor([&] { return !page->isLoading() && page->account(); }));
  EXPECT_EQ(row("identity")->title(), "me@example.test");
  for (const char* name : {"revoke", "signOut", "detach"}) EXPECT_TRUE(shown(name)) << name;
  EXPECT_FALSE(shown("saveAccount"));
  EXPECT_TRUE(UserSettings::instance()->accountHasEmail());
}

// Favourites on the device: the choice is asked before the code goes out; "Cancel" sends
// nothing.
TEST_F(AccountPages, WithFavouritesSigningInAsksFirst) {
  // The test hands in the count of 4 itself; the library holds no favourites.
  auto* login = new EmailLoginScreen(4, sync.get());
  nav->setRoot(login);
  QTest::keyClicks(login->findChild<QLineEdit*>("email"), "me@example.test");
  login->findChild<QPushButton*>("send")->click();
  ASSERT_TRUE(waitFor([&] { return login->codeSent(); }));
  EXPECT_TRUE(login->findChild<QWidget*>("carry")->isVisibleTo(login));
  QTest::keyClicks(login->findChild<QLineEdit*>("code"), "123456");
  login->findChild<QPushButton*>("send")->click();
  // Works only because the click above returns while the dialog is open. A dialog run in a nested
  // event loop would block there.
  ASSERT_TRUE(answerDialog("Cancel"));
  // Nothing can be awaited when nothing should happen, so a request sent by mistake gets 100 ms to
  // arrive.
  waitFor([] { return false; }, 100);
  EXPECT_TRUE(server.requestsTo("/rpc/verify_login_code").isEmpty());
}

// Signing out keeps the library on the device and starts a new anonymous account; deleting
// the account removes it on the service first.
TEST_F(AccountPages, SigningOutAndDeletingStartANewAnonymousAccount) {
  runTask(QuavenDb::requestLoginCode("me@example.test"));
  runTask(QuavenDb::verifyLoginCode("me@example.test", server.loginCode));
  const QString signedIn = server.userForToken(UserSettings::instance()->authToken());
  runTask(UserSettings::instance()->setUserId(signedIn));
  runTask(db->addToLibrary({.type = "album", .refId = "al", .name = "Al", .albumId = QString("al")}));
  AccountScreen* page = open();
  int loads = 0;
  // Connected after open() has waited for the first load, so signing out is load 1 and deleting is
  // load 2.
  QObject::connect(page, &AccountScreen::loaded, [&] { ++loads; });
  ASSERT_TRUE(shown("signOut"));
  row("signOut")->click();
  ASSERT_TRUE(answerDialog("Sign out"));
  ASSERT_TRUE(waitFor([&] { return loads == 1; }));
  EXPECT_NE(UserSettings::instance()->userId(), signedIn);
  EXPECT_TRUE(shown("saveAccount"));
  EXPECT_TRUE(runTask(db->isInLibrary("album", "al")));
  // Signing out leaves the old account on the service; only the deletion below may remove one, and
  // it removes the new anonymous account.
  EXPECT_TRUE(server.data().accounts.contains(signedIn));

  const QString anonymous = UserSettings::instance()->userId();
  row("delete")->click();
  ASSERT_TRUE(answerDialog("Delete my account"));
  ASSERT_TRUE(waitFor([&] { return loads == 2; }));
  EXPECT_NE(UserSettings::instance()->userId(), anonymous);
  EXPECT_FALSE(server.data().accounts.contains(anonymous));
  EXPECT_EQ(server.requestsTo("/rpc/delete_account").size(), 1);
}

// The pages as a person sees them, wide and narrow, in English and German, grabbed to PNG
// under the test output folder: nothing wider than the window, no button cut short.
TEST_F(AccountPages, GrabsInEveryWidthAndLanguageKeepTheirTextsWhole) {
  QString out = qEnvironmentVariable("QUAVEN_TEST_OUTPUT");
  if (out.isEmpty()) out = QDir::tempPath();
  out += QStringLiteral("/account");
  QDir().mkpath(out);
  // A long address puts the narrow layout under strain.
  runTask(QuavenDb::requestLoginCode("a.listener.with.a.long.address@example.test"));
  runTask(QuavenDb::verifyLoginCode("a.listener.with.a.long.address@example.test", server.loginCode));
  runTask(UserSettings::instance()->setUserId(server.userForToken(UserSettings::instance()->authToken())));
  const auto check = [&](QWidget* page, const QString& name) {
    waitFor([] { return false; }, 150);
    for (QScrollArea* area : page->findChildren<QScrollArea*>())
      EXPECT_FALSE(area->horizontalScrollBar()->isVisible()) << name.toStdString();
    for (QPushButton* b : page->findChildren<QPushButton*>()) {
      if (b->isVisibleTo(page)) {
        // A button narrower than its minimum size hint has no room for its whole text.
        EXPECT_GE(b->width(), b->minimumSizeHint().width()) << name.toStdString() << " "
                                                            << b->text().toStdString();
      }
    }
    EXPECT_TRUE(page->grab().save(out + "/" + name + ".png"));
  };
  for (const char* lang : {"en", "de"}) {
    setCurrentAppLocale(AppLocale::fromTag(QString::fromLatin1(lang)));
    // Two languages, two widths and three grabs each make 12 images. The 600 below only picks the
    // name: 1000 gives "account_en_wide.png", 400 "account_en_narrow.png".
    for (const QSize size : {QSize(1000, 760), QSize(400, 760)}) {
      window.resize(size);
      nav->resize(size);
      const QString suffix = QStringLiteral("_%1_%2").arg(lang).arg(size.width() > 600 ? "wide" : "narrow");
      AccountScreen* page = open();
      check(page, "account" + suffix);
      // A count above zero makes the code step show the favourites choice as well, so its texts
      // are checked too.
      auto* login = new EmailLoginScreen(3, sync.get());
      nav->push(login);
      check(login, "login_address" + suffix);
      QTest::keyClicks(login->findChild<QLineEdit*>("email"), "me@example.test");
      login->findChild<QPushButton*>("send")->click();
      ASSERT_TRUE(waitFor([&] { return login->codeSent(); }));
      check(login, "login_code" + suffix);
      nav->pop();
    }
  }
  // The locale is shared by the whole process, and the other tests compare English texts.
  setCurrentAppLocale(AppLocale::fromTag(QStringLiteral("en")));
}

}  // namespace
