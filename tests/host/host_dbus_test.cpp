// Runs under its own session bus (dbus-run-session): fake screen-saver and
// notification servers are registered on a second connection to it.

#include "app_delegate.h"
#include "host_test_util.h"
#include "screen_saver_inhibitor.h"
#include "track_notifier.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

// The interface name in Q_CLASSINFO is what callers address; without it Qt would export the slots
// under a name derived from the class. Calls are counted and cookies kept, so a test can tell one
// inhibition from two and see which of them was released.
class FakeScreenSaver : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
  int inhibits = 0;
  QList<uint> released;
public slots:
  uint Inhibit(const QString&, const QString&) {
    ++inhibits;
    // Each inhibition gets its own cookie: the first call gives 40 + 1 = 41, the second 42. A
    // release can thus be traced to the inhibition it ends.
    return 40 + uint(inhibits);
  }
  void UnInhibit(uint cookie) { released.append(cookie); }
};

class FakeNotifications : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
  struct Shown {
    uint replaces;
    QString summary;
    QString body;
    QVariantMap hints;
  };
  // Offers markup by default, so a sender has to escape the body. A test that wants a plain-text
  // server changes this before anything is sent.
  QStringList capabilities{QStringLiteral("body"), QStringLiteral("body-markup")};
  QList<Shown> shown;
public slots:
  QStringList GetCapabilities() { return capabilities; }
  uint Notify(const QString&, uint replaces, const QString&, const QString& summary,
              const QString& body, const QStringList&, const QVariantMap& hints, int) {
    shown.append({replaces, summary, body, hints});
    // A replacement keeps its id and a fresh notification (replaces 0) gets 7, so one that
    // replaces the first has to arrive with replaces == 7.
    return replaces ? replaces : 7;
  }
};

namespace {

class HostDbusTest : public ::testing::Test {
protected:
  void SetUp() override {
    testApp();
    // A fatal failure in SetUp makes gtest skip the test body, so no test goes on without a bus.
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "run under dbus-run-session";
  }
  // A second connection serves the fakes, so every call crosses the bus.
  void serve(const QString& service, const QString& path, QObject* object) {
    server =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-server"));
    // The object goes up before the name, so whoever sees the service appear can already reach its
    // slots.
    ASSERT_TRUE(server.registerObject(path, object, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(server.registerService(service));
  }
  void TearDown() override {
    if (server.isConnected()) {
      // `server` still holds a reference, and disconnectFromBus alone would leave the connection
      // open until the last one goes. Giving the names back here frees them at once. Unregistering
      // a service the test did not serve changes nothing.
      server.unregisterService(QStringLiteral("org.freedesktop.ScreenSaver"));
      server.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
      server.unregisterObject(QStringLiteral("/org/freedesktop/ScreenSaver"));
      server.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-server"));
  }
  MethodChannelRegistry registry;
  // QDBusConnection has no default constructor; a name nobody connected gives a disconnected one,
  // so TearDown skips the unregistering for a test that never called serve().
  QDBusConnection server{QStringLiteral("unset")};
};

TEST_F(HostDbusTest, WakelockHoldsOneInhibitionAtATime) {
  FakeScreenSaver fake;
  serve(QStringLiteral("org.freedesktop.ScreenSaver"),
        QStringLiteral("/org/freedesktop/ScreenSaver"), &fake);
  AppDelegate delegate(&registry, QDBusConnection::sessionBus());
  delegate.setupWakelockChannel();
  MethodChannel wakelock(QStringLiteral("quaven/wakelock"), ChannelEnd::App, &registry);
  const QVariantMap on{{QStringLiteral("on"), true}};
  const QVariantMap off{{QStringLiteral("on"), false}};

  // on, on, off: one inhibition and one release of its cookie.
  EXPECT_TRUE(callAndWait(wakelock, QStringLiteral("set"), on)->isSuccess());
  EXPECT_TRUE(callAndWait(wakelock, QStringLiteral("set"), on)->isSuccess());
  // Success of the call does not show that the cookie has come back over the bus, so the test
  // waits for held() before switching off.
  ASSERT_TRUE(waitUntil([&] { return delegate.wakelock().held(); }));
  EXPECT_TRUE(callAndWait(wakelock, QStringLiteral("set"), off)->isSuccess());
  ASSERT_TRUE(waitUntil([&] { return fake.released.size() == 1; }));
  EXPECT_EQ(fake.inhibits, 1);
  // 41 is the cookie of the only Inhibit call so far: the second "on" asked for no other.
  EXPECT_EQ(fake.released, QList<uint>({41}));

  // "on" then "set" without arguments (or with a mistyped value) releases too.
  EXPECT_TRUE(callAndWait(wakelock, QStringLiteral("set"), on)->isSuccess());
  ASSERT_TRUE(waitUntil([&] { return delegate.wakelock().held(); }));
  EXPECT_TRUE(callAndWait(wakelock, QStringLiteral("set"))->isSuccess());
  ASSERT_TRUE(waitUntil([&] { return fake.released.size() == 2; }));
  EXPECT_EQ(fake.released[1], 42u);

  // Off before the service has answered: released as soon as it does.
  delegate.wakelock().set(true);
  delegate.wakelock().set(false);
  // The release needs a cookie, which only the reply to Inhibit brings, so the test has to wait
  // for it even though "off" was set at once.
  ASSERT_TRUE(waitUntil([&] { return fake.released.size() == 3; }));
  EXPECT_EQ(fake.inhibits, 3);
  EXPECT_FALSE(delegate.wakelock().held());

  EXPECT_TRUE(callAndWait(wakelock, QStringLiteral("toggle"))->isNotImplemented());
}

TEST_F(HostDbusTest, TrackNotificationReplacesThePreviousOne) {
  FakeNotifications fake;
  serve(QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"), &fake);
  AppDelegate delegate(&registry, QDBusConnection::sessionBus());
  delegate.setupNotifyChannel();
  MethodChannel notify(QStringLiteral("quaven/notify"), ChannelEnd::App, &registry);

  QTemporaryDir tmp;
  const QString art = QDir(tmp.path()).filePath(QStringLiteral("cover"));  // no extension
  {
    QFile f(art);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // With no extension to go by, these first bytes of the PNG signature are the only sign of the
    // file's type; the ".png" expected below has to come from them.
    f.write("\x89PNG");
  }

  EXPECT_TRUE(
      callAndWait(notify, QStringLiteral("track"),
                  QVariantMap{{QStringLiteral("title"), QStringLiteral("Song <1>")},
                              {QStringLiteral("artist"), QStringLiteral("<b>Tom & Jerry</b>")},
                              {QStringLiteral("artwork"), art}})
          ->isSuccess());
  ASSERT_TRUE(waitUntil([&] { return fake.shown.size() == 1; }));
  EXPECT_EQ(fake.shown[0].replaces, 0u);
  EXPECT_EQ(fake.shown[0].summary, QStringLiteral("Song <1>"));
  // The fake lists "body-markup", so the artist is escaped and its tags show as text, while the
  // summary above is sent untouched.
  EXPECT_EQ(fake.shown[0].body, QStringLiteral("&lt;b&gt;Tom &amp; Jerry&lt;/b&gt;"));
  const QString image =
      QUrl(fake.shown[0].hints.value(QStringLiteral("image-path")).toString()).toLocalFile();
  EXPECT_TRUE(QFileInfo(image).fileName().startsWith(QStringLiteral("quaven-notif-")));
  EXPECT_TRUE(image.endsWith(QStringLiteral(".png")));
  EXPECT_TRUE(QFile::exists(image));
  QFile::remove(image);

  // Second track: replaces the first; empty artist, missing artwork, wrong types.
  EXPECT_TRUE(
      callAndWait(notify, QStringLiteral("track"),
                  QVariantMap{{QStringLiteral("title"), QStringLiteral("Next")},
                              {QStringLiteral("artist"), 3},
                              {QStringLiteral("artwork"), QStringLiteral("/nonexistent/a.jpg")}})
          ->isSuccess());
  ASSERT_TRUE(waitUntil([&] { return fake.shown.size() == 2; }));
  // 7 is the id the fake returned for the first track, so the notifier has kept it from that
  // reply.
  EXPECT_EQ(fake.shown[1].replaces, 7u);
  // The artist was the number 3, not a string: it counts as empty instead of being turned into
  // "3".
  EXPECT_EQ(fake.shown[1].body, QString());
  EXPECT_FALSE(fake.shown[1].hints.contains(QStringLiteral("image-path")));

  EXPECT_TRUE(callAndWait(notify, QStringLiteral("track"))->isSuccess());
  EXPECT_TRUE(callAndWait(notify, QStringLiteral("clear"))->isNotImplemented());
}

TEST_F(HostDbusTest, PlainTextServerGetsTheTextAsIs) {
  FakeNotifications fake;
  // Set before the notifier exists, so whenever it asks, it learns that markup is not understood
  // and must leave the "&" alone.
  fake.capabilities = {QStringLiteral("body")};
  serve(QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"), &fake);
  TrackNotifier notifier(QDBusConnection::sessionBus());
  notifier.post(QStringLiteral("T"), QStringLiteral("A & B"), QString());
  ASSERT_TRUE(waitUntil([&] { return fake.shown.size() == 1; }));
  EXPECT_EQ(fake.shown[0].body, QStringLiteral("A & B"));
}

TEST_F(HostDbusTest, MissingServicesDegradeQuietly) {
  // The checks below mean something only while nobody owns the name, so a server left on this bus
  // stops the test here.
  ASSERT_FALSE(QDBusConnection::sessionBus().interface()->isServiceRegistered(
      QStringLiteral("org.freedesktop.Notifications")));
  AppDelegate delegate(&registry, QDBusConnection::sessionBus());
  delegate.setupNotifyChannel();
  delegate.setupWakelockChannel();
  MethodChannel notify(QStringLiteral("quaven/notify"), ChannelEnd::App, &registry);
  MethodChannel wakelock(QStringLiteral("quaven/wakelock"), ChannelEnd::App, &registry);

  bool posted = false;
  QObject::connect(&delegate.notifier(), &TrackNotifier::posted, [&] { posted = true; });
  // Two rounds, so that a call made after an earlier one went unanswered is covered too.
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(callAndWait(notify, QStringLiteral("track"),
                            QVariantMap{{QStringLiteral("title"), QStringLiteral("T")}})
                    ->isSuccess());
    EXPECT_TRUE(
        callAndWait(wakelock, QStringLiteral("set"), QVariantMap{{QStringLiteral("on"), true}})
            ->isSuccess());
  }
  // The condition never holds: this just runs the event loop for 300 ms, giving late bus errors
  // time to arrive before the checks that nothing happened. Its false result is expected.
  waitUntil([] { return false; }, 300);
  EXPECT_FALSE(posted);
  EXPECT_FALSE(delegate.wakelock().held());
  EXPECT_EQ(delegate.notifier().lastId(), 0u);

  // No bus at all.
  ScreenSaverInhibitor noBus(QDBusConnection(QStringLiteral("absent")));
  // A connection name that was never opened gives a disconnected object; the call has to return
  // with nothing held, without the event loop running.
  noBus.set(true);
  EXPECT_FALSE(noBus.held());
}

}  // namespace

#include "host_dbus_test.moc"
