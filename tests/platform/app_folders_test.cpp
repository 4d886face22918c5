// The folders of an earlier build move once to the application's own names; a failure
// leaves every file where it was and the old folders in use.

#include "platform/app_folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using appfolders::Move;

struct Homes {
  QTemporaryDir root;
  QString data = root.filePath("share"), config = root.filePath("config"),
          cache = root.filePath("cache");

  static QString legacy(const QString& home) { return home + "/Quaven/Quaven"; }
  static QString current(const QString& home) { return home + "/quaven"; }
  // An earlier build's folder with one file in it.
  static void makeLegacy(const QString& home, const QByteArray& content) {
    QDir().mkpath(legacy(home));
    QFile f(legacy(home) + "/file");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
  }
  static QByteArray fileIn(const QString& dir) {
    QFile f(dir + "/file");
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
};

// The application is named once: one folder per kind, no organisation folder above it.
TEST(AppFolders, EachKindHasOneFolderNamedForTheApplication) {
  Homes h;
  qputenv("XDG_DATA_HOME", h.data.toUtf8());
  qputenv("XDG_CONFIG_HOME", h.config.toUtf8());
  qputenv("XDG_CACHE_HOME", h.cache.toUtf8());
  appfolders::applyNames();
  EXPECT_EQ(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation),
            Homes::current(h.data));
  EXPECT_EQ(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation),
            Homes::current(h.config));
  EXPECT_EQ(QStandardPaths::writableLocation(QStandardPaths::CacheLocation),
            Homes::current(h.cache));
  appfolders::applyNames(true);
  EXPECT_EQ(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation),
            Homes::legacy(h.data));
}

TEST(AppFolders, LegacyFoldersMoveOnceAndTheLibraryLearnsWhere) {
  Homes h;
  Homes::makeLegacy(h.data, "db");
  Homes::makeLegacy(h.config, "prefs");
  Homes::makeLegacy(h.cache, "art");
  const auto first = appfolders::adoptLegacyFolders(h.data, h.config, h.cache);
  EXPECT_FALSE(first.keepLegacy);
  EXPECT_EQ(first.moved.size(), 3);
  EXPECT_EQ(Homes::fileIn(Homes::current(h.data)), "db");
  EXPECT_EQ(Homes::fileIn(Homes::current(h.config)), "prefs");
  EXPECT_EQ(Homes::fileIn(Homes::current(h.cache)), "art");
  EXPECT_FALSE(QFileInfo::exists(h.data + "/Quaven")) << "the empty organisation folder goes";
  // The library holds paths into the data and cache folders, not the settings'.
  const QList<Move> rebases = appfolders::pendingRebases(Homes::current(h.data));
  EXPECT_EQ(rebases, (QList<Move>{{Homes::legacy(h.data), Homes::current(h.data)},
                                  {Homes::legacy(h.cache), Homes::current(h.cache)}}));
  appfolders::clearPendingRebases(Homes::current(h.data));
  EXPECT_TRUE(appfolders::pendingRebases(Homes::current(h.data)).isEmpty());

  // A later start finds nothing to move; an old folder beside an existing new one stays.
  Homes::makeLegacy(h.data, "older");
  const auto again = appfolders::adoptLegacyFolders(h.data, h.config, h.cache);
  EXPECT_TRUE(again.moved.isEmpty());
  EXPECT_FALSE(again.keepLegacy);
  EXPECT_EQ(Homes::fileIn(Homes::current(h.data)), "db");
  EXPECT_EQ(Homes::fileIn(Homes::legacy(h.data)), "older");
}

// A rename that fails (or another player on the old folders) moves nothing back and forth
// for good: every file stays where it was and the old folders stay in use.
TEST(AppFolders, AFailedMoveKeepsEverythingWhereItWas) {
  struct Case {
    const char* name;
    bool mayMove;
    QString failOn;  // the home whose rename fails
  };
  for (const Case& c : {Case{"cache fails", true, "cache"}, Case{"data fails", true, "share"},
                        Case{"another player runs", false, {}}}) {
    Homes h;
    Homes::makeLegacy(h.data, "db");
    Homes::makeLegacy(h.cache, "art");
    int renames = 0;
    const auto a = appfolders::adoptLegacyFolders(
        h.data, h.config, h.cache, c.mayMove, [&](const QString& from, const QString& to) {
          ++renames;
          if (!c.failOn.isEmpty() && from.contains("/" + c.failOn + "/Quaven")) return false;
          return QDir().rename(from, to);
        });
    EXPECT_TRUE(a.keepLegacy) << c.name;
    EXPECT_TRUE(a.moved.isEmpty()) << c.name;
    EXPECT_EQ(Homes::fileIn(Homes::legacy(h.data)), "db") << c.name;
    EXPECT_EQ(Homes::fileIn(Homes::legacy(h.cache)), "art") << c.name;
    EXPECT_FALSE(QFileInfo::exists(Homes::current(h.data))) << c.name;
    EXPECT_FALSE(QFileInfo::exists(Homes::current(h.cache))) << c.name;
    EXPECT_FALSE(QFileInfo::exists(Homes::legacy(h.data) + "/.moved_folders"))
        << c.name << ": nothing to rebase";
    if (!c.mayMove) {
      EXPECT_EQ(renames, 0);
    }
  }
}

// A start cut short after the data folder moved: the next one moves the cache and the
// library still rebases both.
TEST(AppFolders, AnInterruptedAdoptionCompletesNextTime) {
  Homes h;
  Homes::makeLegacy(h.data, "db");
  Homes::makeLegacy(h.cache, "art");
  // The data folder moved with its list of what the library must follow; then it stopped.
  QFile list(Homes::legacy(h.data) + "/.moved_folders");
  ASSERT_TRUE(list.open(QIODevice::WriteOnly));
  list.write((Homes::legacy(h.data) + "\t" + Homes::current(h.data) + "\n" +
              Homes::legacy(h.cache) + "\t" + Homes::current(h.cache) + "\n")
                 .toUtf8());
  list.close();
  ASSERT_TRUE(QDir().rename(Homes::legacy(h.data), Homes::current(h.data)));
  const auto a = appfolders::adoptLegacyFolders(h.data, h.config, h.cache);
  EXPECT_FALSE(a.keepLegacy);
  EXPECT_EQ(Homes::fileIn(Homes::current(h.cache)), "art");
  EXPECT_EQ(appfolders::pendingRebases(Homes::current(h.data)),
            (QList<Move>{{Homes::legacy(h.data), Homes::current(h.data)},
                         {Homes::legacy(h.cache), Homes::current(h.cache)}}));
}

}  // namespace
