/*
 * Exercises how files reach the player and how it ends: paths waiting for the application, launch
 * arguments, the lock and socket that make one launch the primary and let another hand it files,
 * quit signals, and the removal of a folder tree. Fixture tests work in a fresh temporary folder,
 * so sockets and locks never collide. Both ends of a channel or socket mostly live in this one
 * process, so the tests must keep the event loop turning through waitUntil or callAndWait. Spies
 * and recorders gather what arrives, and a server has to become primary before a client connects.
 */
#include "app_delegate.h"
#include "platform/folder_removal.h"
#include "host_test_util.h"
#include "platform/opened_files_listener.h"
#include "opened_paths.h"
#include "quit_signals.h"
#include "single_instance.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <csignal>
#include <cstring>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Returns the full path, ready to compare with what the host reports. The file is closed when `f`
// goes out of scope, so its one byte is on disk by then.
QString touch(const QDir& dir, const QString& name) {
  QFile f(dir.filePath(name));
  f.open(QIODevice::WriteOnly);
  f.write("x");
  return f.fileName();
}

class HostServicesTest : public ::testing::Test {
protected:
  void SetUp() override {
    testApp();
    ASSERT_TRUE(tmp.isValid());
    dir = QDir(tmp.path());
    a = touch(dir, QStringLiteral("a.mod"));
    b = touch(dir, QStringLiteral("b.sid"));
    c = touch(dir, QStringLiteral("c d.xm"));
    dir.mkdir(QStringLiteral("folder"));
    fifo = dir.filePath(QStringLiteral("pipe"));
    // A FIFO exists and has a name like a file but is not a regular one, which lets the tests
    // check that such paths are dropped.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  }
  MethodChannelRegistry registry;
  QTemporaryDir tmp;
  QDir dir;
  QString a, b, c, fifo;
};

TEST_F(HostServicesTest, PendingPathsAreTakenOnce) {
  // The delegate gets a connection that was never opened: nothing in this test needs a bus.
  AppDelegate delegate(&registry, QDBusConnection(QStringLiteral("none")));
  AppEndRecorder app(QStringLiteral("quaven/open_files"), &registry);
  // Shares the name and the end with `app` but sets no handler; it only makes calls, and
  // announcements still land in app.calls.
  MethodChannel take(QStringLiteral("quaven/open_files"), ChannelEnd::App, &registry);

  // Opened before the channel exists: announced once when it opens.
  delegate.openPaths({a});
  // An empty batch must leave no trace: the count stays at one announcement and the list taken
  // later has no extra entry.
  delegate.openPaths({});
  QCoreApplication::processEvents();
  EXPECT_TRUE(app.calls.isEmpty());
  delegate.setupOpenFilesChannel();
  ASSERT_TRUE(waitUntil([&] { return app.calls.size() == 1; }));
  EXPECT_EQ(app.calls[0].first, QStringLiteral("filesAvailable"));

  // Three files at once: one announcement, all three in order.
  delegate.openPaths({b, c, a});
  ASSERT_TRUE(waitUntil([&] { return app.calls.size() == 2; }));
  auto first = callAndWait(take, QStringLiteral("takePending"));
  ASSERT_TRUE(first && first->isSuccess());
  // The path opened before the channel existed comes first, then the later batch. `a` was opened
  // twice and appears twice: duplicates are kept.
  EXPECT_EQ(first->value().toStringList(), QStringList({a, b, c, a}));
  // The first take emptied the list, so the second succeeds with nothing in it instead of failing.
  auto second = callAndWait(take, QStringLiteral("takePending"));
  ASSERT_TRUE(second && second->isSuccess());
  EXPECT_TRUE(second->value().toStringList().isEmpty());
  EXPECT_TRUE(callAndWait(take, QStringLiteral("peek"))->isNotImplemented());
  QCoreApplication::processEvents();
  EXPECT_EQ(app.calls.size(), 2);
}

TEST_F(HostServicesTest, ListenerHandsEachBatchToTheShellOnce) {
  AppDelegate delegate(&registry, QDBusConnection(QStringLiteral("none")));
  delegate.setupOpenFilesChannel();
  delegate.openPaths({a});  // a launch argument, waiting before the shell exists

  // Declared outside the block, as the callback refers to it and it is read after the listener is
  // gone.
  QList<QStringList> batches;
  {
    OpenedFilesListener listener(&registry,
                                 [&](const QStringList& paths) { batches.append(paths); });
    // `a` was opened before the listener existed, so the listener asks for what is already
    // waiting. The batch further down needs no such call: its announcement is enough.
    listener.drain();
    ASSERT_TRUE(waitUntil([&] { return batches.size() == 1; }));
    EXPECT_EQ(batches[0], QStringList({a}));

    delegate.openPaths({b, c});  // handed over by a second launch
    ASSERT_TRUE(waitUntil([&] { return batches.size() == 2; }));
    EXPECT_EQ(batches[1], QStringList({b, c}));
    EXPECT_TRUE(delegate.pending().isEmpty());

    // A take whose answer lands after the listener is gone reaches nobody.
    delegate.openPaths({c});
    // The block ends before the event loop turns again, so the listener is destroyed with its
    // request still open.
    listener.drain();
  }
  // Two turns, since the request and its answer may each need one; a late answer would then show
  // up as a third batch.
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  EXPECT_EQ(batches.size(), 2);
}

TEST_F(HostServicesTest, LaunchArgumentsBecomeCheckedPaths) {
  const QStringList args = {
      QStringLiteral("--verbose"),                       // option
      QStringLiteral("a.mod"),                           // relative, taken from the working folder
      QUrl::fromLocalFile(b).toString(),                 // file URL
      QStringLiteral("https://example.invalid/x.mod"),   // not a file
      QStringLiteral("folder"),                          // not a regular file
      QStringLiteral("pipe"),                            // not a regular file
      QStringLiteral("missing.mod"),                     // absent
      dir.filePath(QStringLiteral("folder/../c d.xm")),  // cleaned
      QStringLiteral("/proc/self/status"),               // a system file, no music
      QStringLiteral("status.mod"),                      // a link to one
  };
  // The link has to exist before the arguments are checked; otherwise "status.mod" would be
  // dropped as absent and not for where it leads.
  ASSERT_TRUE(
      QFile::link(QStringLiteral("/proc/self/status"), dir.filePath(QStringLiteral("status.mod"))));
  // The working folder is passed in, so "a.mod" is looked up in the test's folder and not in that
  // of the process. Three of the ten arguments remain, in the order given.
  EXPECT_EQ(OpenedPaths::fromArguments(args, dir.path()), QStringList({a, b, c}));
}

TEST_F(HostServicesTest, TwoLaunchesOnOneProfileNeverBothLead) {
  const QString lock = dir.filePath(QStringLiteral("profile.lock"));
  // The sockets differ and the lock is shared, so only the lock can turn the second launch away.
  // The pointer lets the first one end in mid-test.
  auto first = std::make_unique<SingleInstance>(dir.filePath(QStringLiteral("one.sock")), lock);
  SingleInstance second(dir.filePath(QStringLiteral("two.sock")), lock);
  ASSERT_TRUE(first->tryBecomePrimary());
  EXPECT_FALSE(second.tryBecomePrimary());
  first.reset();  // the player quits
  EXPECT_TRUE(second.tryBecomePrimary());
}

TEST_F(HostServicesTest, SecondLaunchHandsItsPathsOver) {
  const QString socket = dir.filePath(QStringLiteral("instance.sock"));
  {
    // A player that died left its socket file behind.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray where = QFile::encodeName(socket);
    std::memcpy(addr.sun_path, where.constData(), size_t(where.size()));
    // Binding creates the socket file, and closing the descriptor does not remove it: what stays
    // is a file nobody listens on, which the first instance has to replace.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
  }
  SingleInstance first(socket);
  SingleInstance second(socket);
  ASSERT_TRUE(first.tryBecomePrimary());
  ASSERT_TRUE(first.isPrimary());
  EXPECT_FALSE(second.tryBecomePrimary());
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(socket).constData(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  // The mask covers the read, write and execute bits of group and others.
  EXPECT_EQ(st.st_mode & 0077, 0u) << "only the owner may connect";

  QSignalSpy received(&first, &SingleInstance::pathsReceived);
  QSignalSpy finished(&second, &SingleInstance::handOverFinished);
  // mid(1) cuts the leading slash, which makes the second path relative.
  second.handOver({a, dir.filePath(QStringLiteral("relative/../b.sid")).mid(1), fifo, c,
                   dir.filePath(QStringLiteral("folder"))});
  ASSERT_TRUE(waitUntil([&] { return finished.size() == 1; }));
  // Dropped paths do not fail the hand-over: two of the five were taken and it still reports
  // success.
  EXPECT_TRUE(finished[0][0].toBool());
  ASSERT_EQ(received.size(), 1);
  // The relative path, the pipe and the folder are dropped.
  EXPECT_EQ(received[0][0].toStringList(), QStringList({a, c}));
}

TEST_F(HostServicesTest, ListenerRefusesMalformedOrOversizedMessages) {
  const QString socket = dir.filePath(QStringLiteral("instance.sock"));
  SingleInstance server(socket);
  ASSERT_TRUE(server.tryBecomePrimary());
  QSignalSpy received(&server, &SingleInstance::pathsReceived);

  QStringList tooMany;
  // The <= makes it kMaxPaths + 1 entries, one more than allowed.
  for (int i = 0; i <= SingleInstance::kMaxPaths; ++i) tooMany.append(a);
  QByteArray longPath = SingleInstance::encode({a});
  // The length of the first path follows the eight bytes at the front; 00 00 20 00 reads as 0x2000
  // = 8192. The explicit size 4 is needed because the zero bytes would end a C string.
  longPath.replace(8, 4, QByteArray("\x00\x00\x20\x00", 4));  // claims 8192 bytes

  const QByteArray messages[] = {
      SingleInstance::encode(tooMany),
      QByteArray("XXXX\x00\x00\x00\x00", 8),
      longPath,
      SingleInstance::encode({a}) + "trailing",
  };
  for (const QByteArray& message : messages) {
    QLocalSocket client;
    client.connectToServer(socket);
    ASSERT_TRUE(waitUntil([&] { return client.state() == QLocalSocket::ConnectedState; }));
    client.write(message);
    // A hang-up ends the wait as well, but the next check still wants the refusal byte, so closing
    // without an answer fails.
    ASSERT_TRUE(waitUntil([&] {
      return client.bytesAvailable() > 0 || client.state() != QLocalSocket::ConnectedState;
    }));
    EXPECT_EQ(client.read(1), QByteArray("R"));
  }
  EXPECT_EQ(received.size(), 0);

  bool complete = true;
  // Without its last three bytes the message is merely unfinished: decode gives no value and
  // clears `complete`, so a reader can tell it from a whole one.
  EXPECT_FALSE(SingleInstance::decode(SingleInstance::encode({a, b}).chopped(3), &complete));
  EXPECT_FALSE(complete);
  // An empty list is a valid message: it decodes to a list with no entries, which is not the same
  // as no value.
  EXPECT_EQ(SingleInstance::decode(SingleInstance::encode({}), &complete), QStringList());
  EXPECT_TRUE(complete);
}

TEST_F(HostServicesTest, ListenerRefusesAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  const QString socket = dir.filePath(QStringLiteral("instance.sock"));
  SingleInstance server(socket);
  ASSERT_TRUE(server.tryBecomePrimary());
  QSignalSpy received(&server, &SingleInstance::pathsReceived);
  // Open the way on purpose, so that only the peer check stands.
  QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                        QFileDevice::ExeOwner | QFileDevice::ExeOther |
                                        QFileDevice::ExeGroup);
  ::chmod(QFile::encodeName(socket).constData(), 0777);

  // Message and path are built before the fork, because allocating memory in the child would not
  // be async-signal-safe.
  const QByteArray message = SingleInstance::encode({a});
  const QByteArray where = QFile::encodeName(socket);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The exit code carries the outcome: 0 refused, 1 accepted, 2 no connection, 3 the user could
  // not be changed. Only 0 passes, so a child that never reached the listener is not mistaken for
  // a refusal.
  if (child == 0) {
    // Only async-signal-safe calls here.
    if (::setuid(65534) != 0) ::_exit(3);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, where.constData(),
                std::min<size_t>(where.size(), sizeof addr.sun_path - 1));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) ::_exit(2);
    // The listener may hang up before the write: that is a refusal too.
    if (::send(fd, message.constData(), size_t(message.size()), MSG_NOSIGNAL) < 0) ::_exit(0);
    char verdict = 0;
    const ssize_t n = ::read(fd, &verdict, 1);
    ::_exit(n == 1 && verdict == 'A' ? 1 : 0);
  }
  int status = -1;
  // The listener runs on this process's event loop. A blocking waitpid would stop it while the
  // child waits for its verdict, and neither would move on.
  ASSERT_TRUE(waitUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; }));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  QCoreApplication::processEvents();
  EXPECT_EQ(received.size(), 0);
}

TEST_F(HostServicesTest, HandOverWithoutListenerFails) {
  SingleInstance lonely(dir.filePath(QStringLiteral("nobody.sock")));
  QSignalSpy finished(&lonely, &SingleInstance::handOverFinished);
  lonely.handOver({a});
  // The hand-over may use up its own time limit before it gives up, so the wait is two seconds
  // longer than that.
  ASSERT_TRUE(waitUntil([&] { return finished.size() == 1; }, SingleInstance::kTimeoutMs + 2000));
  EXPECT_FALSE(finished[0][0].toBool());
}

}  // namespace

TEST(QuitSignalsTest, TermAndHangUpBecomeAnOrderlyQuit) {
  testApp();
  QList<int> received;
  {
    QuitSignals quitSignals;
    ASSERT_TRUE(quitSignals.installed());
    QObject::connect(&quitSignals, &QuitSignals::quitRequested, [&](int s) { received.append(s); });
    // Handlers already in place are kept by libraries that only claim untouched signals.
    struct sigaction current {};
    ::sigaction(SIGTERM, nullptr, &current);
    EXPECT_NE(current.sa_handler, SIG_DFL);
    ::raise(SIGTERM);
    ::raise(SIGHUP);
    // The handlers have run once raise returns, but the requests arrive through the event loop, so
    // they are waited for.
    ASSERT_TRUE(waitUntil([&] { return received.size() == 2; }));
  }
  EXPECT_EQ(received, QList<int>({SIGTERM, SIGHUP}));
  struct sigaction after {};
  ::sigaction(SIGTERM, nullptr, &after);
  // Leaving the block destroyed quitSignals, which has to put the default action back, or a later
  // SIGTERM would no longer end the test run.
  EXPECT_EQ(after.sa_handler, SIG_DFL);
}

TEST(FolderRemovalTest, RemovesTheTreeButNeverFollowsALink) {
  QTemporaryDir tmp;
  const QDir root(tmp.path());
  root.mkpath(QStringLiteral("outside/keep"));
  touch(QDir(root.filePath(QStringLiteral("outside/keep"))), QStringLiteral("mine.mod"));
  root.mkpath(QStringLiteral("online/album"));
  touch(QDir(root.filePath(QStringLiteral("online/album"))), QStringLiteral("a.mod"));
  // Two links to the same outside folder: this one lies within the tree to be removed, the next is
  // itself the path passed for removal. Following either would delete mine.mod.
  QFile::link(root.filePath(QStringLiteral("outside")),
              root.filePath(QStringLiteral("online/inner-link")));
  QFile::link(root.filePath(QStringLiteral("outside")),
              root.filePath(QStringLiteral("linked-online")));

  removeFolderTree(root.filePath(QStringLiteral("online")));
  removeFolderTree(root.filePath(QStringLiteral("linked-online")));
  removeFolderTree(root.filePath(QStringLiteral("never-there")));

  EXPECT_FALSE(QFileInfo::exists(root.filePath(QStringLiteral("online"))));
  // isSymLink asks about the link itself: it has to be gone although the folder it pointed to
  // stays.
  EXPECT_FALSE(QFileInfo(root.filePath(QStringLiteral("linked-online"))).isSymLink());
  EXPECT_TRUE(QFileInfo::exists(root.filePath(QStringLiteral("outside/keep/mine.mod"))));
}
