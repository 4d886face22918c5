// What a launch says instead of failing silently: files whose names are not UTF-8, and a
// running player that does not answer a later launch.
#include "host_test_util.h"
#include "launch_notices.h"
#include "opened_paths.h"
#include "single_instance.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Creates a file under the exact bytes of its name.
void touchRaw(const QByteArray& path) {
  const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "x", 1), 1);
  ::close(fd);
}

TEST(LaunchNoticesTest, FileNamesThatAreNotUtf8AreNamedNotDropped) {
  QTemporaryDir tmp;
  const QByteArray dir = QFile::encodeName(tmp.path());
  touchRaw(dir + "/caf\xE9.mod");      // Latin-1
  touchRaw(dir + "/ok \xC3\xA9.mod");  // valid UTF-8: the ordinary road takes it
  touchRaw(dir + "/rel\xFF.sid");
  ASSERT_TRUE(QDir().mkdir(tmp.filePath("folder")));
  const QList<QByteArray> args = {
      "--verbose",
      dir + "/caf\xE9.mod",
      dir + "/ok \xC3\xA9.mod",
      dir + "/gone\xE9.mod",  // absent: nothing to say
      "rel\xFF.sid",          // relative to the working folder
      "file://" + dir.toPercentEncoding("/") + "/caf%E9.mod",
      "file://" + dir.toPercentEncoding("/") + "/caf%C3%A9.mod",  // valid, and absent
  };
  const QString bad = QString::fromUtf8("\xEF\xBF\xBD");
  EXPECT_EQ(OpenedPaths::undecodable(args, dir),
            QStringList({"caf" + bad + ".mod", "rel" + bad + ".sid", "caf" + bad + ".mod"}));
  // Names the temporary folder cannot spell in Unicode to remove them itself.
  for (const char* name : {"/caf\xE9.mod", "/rel\xFF.sid"}) ::unlink((dir + name).constData());
}

// The player holds its profile but its socket is gone: the later launch says so, and never
// becomes a second player on that profile.
TEST(LaunchNoticesTest, APlayerThatDoesNotAnswerIsReportedToTheUser) {
  testApp();
  QTemporaryDir tmp;
  const QString socket = tmp.filePath("instance.sock"), lock = tmp.filePath("profile.lock");
  SingleInstance running(socket, lock);
  ASSERT_TRUE(running.tryBecomePrimary());
  ASSERT_TRUE(QFile::remove(socket));
  SingleInstance later(socket, lock);
  ASSERT_FALSE(later.tryBecomePrimary());

  auto seen = std::make_shared<QString>();
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [seen] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      *seen = box->text();
      box->accept();
    }
  });
  poll.start(20);
  EXPECT_FALSE(LaunchNotices::handOverOrTell(later, {}, QStringLiteral("Not answering")));
  EXPECT_EQ(*seen, QStringLiteral("Not answering"));
  EXPECT_FALSE(later.isPrimary());
}

}  // namespace
