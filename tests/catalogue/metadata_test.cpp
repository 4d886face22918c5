/*
 * Checks what is known about a tune beyond its bytes: whether its name marks it as a UADE file,
 * and which subsongs, lengths and credits the service has for it. The name and duration tests call
 * plain functions. The others, built on DownloadRoadTest, give a local server its answers through
 * setRpc and count the requests it received, which shows what came from a cache. The UADE and SAP
 * lookup services are single shared instances, so their tests reset them first. The last test
 * rebuilds a lost archive member from the opened archive.
 */
#include "download_road_fixture.h"

#include "catalogue/local_archives.h"
#include "persistence/track_record.h"
#include "support/catalogue_access.h"

#include <QSaveFile>
#include <QStandardPaths>

TEST(UadeNames, PrefixOrExtensionFromTheTable) {
  // "mdat" counts as prefix or as extension, in any case, and even in "/x/.mdat" with nothing
  // before the dot. "mod" and "smpl" count only as a prefix, so "intro.mod" and "piano.smpl" are
  // not UADE files.
  const QList<QPair<QString, bool>> paths = {
      {"/x/mdat.intro", true}, {"/x/intro.mdat", true}, {"/x/intro.mod", false},
      {"/x/mod.intro", true},  {"/x/smpl.piano", true}, {"/x/piano.smpl", false},
      {"/x/MDAT.Intro", true}, {"/x/tune", false},      {"/x/.mdat", true},
  };
  for (const auto& [p, want] : paths) EXPECT_EQ(isUadePath(p), want) << p.toStdString();
  // A known prefix or extension is dropped and the rest trimmed, so "mod. x " becomes "x". Where
  // nothing would remain, as in "mdat.", the prefix itself is shown. A name with only a leading
  // dot stays whole.
  const QList<QPair<QString, QString>> names = {
      {"/a/mdat.intro", "intro"}, {"/a/mdat.", "mdat"}, {"/a/tune", "tune"},
      {"/a/song.mod", "song"},    {"/a/mod. x ", "x"},  {".hidden", ".hidden"},
  };
  for (const auto& [p, want] : names) EXPECT_EQ(uadeDisplayName(p), want) << p.toStdString();
}

TEST(UadeNames, AnAmigaSynthCompanionMakesAFileUade) {
  QTemporaryDir dir;
  const QString tune = dir.path() + "/tune";
  // The unnamed QFile is destroyed at the end of the statement and leaves an empty file. Both
  // files are empty, so only the companion's name can change the answer.
  QFile(tune).open(QIODevice::WriteOnly);
  EXPECT_FALSE(isUadeFileAt(tune));
  QFile(tune + ".AS").open(QIODevice::WriteOnly);
  EXPECT_TRUE(isUadeFileAt(tune));
}

TEST(UadeNames, BrokenSubsongsPlayableListAndDurations) {
  // The end text marks a subsong as broken when "n" stands as a part of its own, as in "a+n" or
  // "p,n"; "nn" and "player" merely contain the letter. A length of 0 is broken, an unknown length
  // is not.
  const QList<QPair<UadeSubsong, bool>> subsongs = {
      {{0, 1000, QStringLiteral("a+n")}, true}, {{0, 1000, QStringLiteral("p,n")}, true},
      {{0, 1000, QStringLiteral("nn")}, false}, {{0, 0, std::nullopt}, true},
      {{0, std::nullopt, std::nullopt}, false}, {{0, 1000, QStringLiteral("player")}, false},
  };
  for (const auto& [s, broken] : subsongs)
    EXPECT_EQ(uadeSubsongIsBroken(s), broken) << s.songend.value_or("-").toStdString();

  UadeInfo allBroken;
  allBroken.subsongCount = 3;
  // The first two have length 0 and the third ends with "n". With none left to play, the list
  // keeps the first one instead of being empty.
  allBroken.subsongs = {{1, 0, {}}, {2, 0, {}}, {3, 1, QStringLiteral("n")}};
  ASSERT_EQ(uadePlayableSubsongs(allBroken).size(), 1);
  EXPECT_EQ(uadePlayableSubsongs(allBroken).first().idx, 1);
  UadeInfo info;
  // The index 5 sits in third place, so finding 9000 for it shows that the lookup goes by index
  // and not by position.
  info.subsongs = {{0, 1000, {}}, {1, 2000, {}}, {5, 9000, {}}};
  EXPECT_EQ(uadeDurationMsFor(info, 5), 9000);
  EXPECT_EQ(uadeDurationMsFor(info, 7), 9000) << "beyond the list: the last one's";
  EXPECT_EQ(uadeDurationMsFor(info, 1), 2000);
  EXPECT_FALSE(uadeDurationMsFor(UadeInfo{}, 0));
}

TEST_F(DownloadRoadTest, AnUnknownUadeFileIsAskedAgainAndAKnownOneIsCached) {
  TestAccess<UadeInfoService>::reset();
  const QString path = home.path() + "/mdat.intro";
  write(path, "tfmx data");
  const QString md5 = *fileMd5(path);
  // No record has been set on the server yet. Asked twice, it must receive two requests, since a
  // UADE miss is kept neither in memory nor in the database: the service may learn the tune later.
  EXPECT_FALSE(runTask(UadeInfoService::instance().forPath(path)));
  EXPECT_FALSE(runTask(UadeInfoService::instance().forPath(path)));
  EXPECT_EQ(server.requestsTo("/rpc/get_uade_info").size(), 2);
  EXPECT_FALSE(runTask(db->getUadeCache(md5)));

  server.setRpc("get_uade_info", [](const ServerRequest&) {
    // The subsongs are sent in the order 1, 0, so that the sorting has something to do.
    return ServerResponse::json(QJsonArray{
        QJsonObject{{"subsong_count", 2},
                    {"subsongs", QJsonArray{QJsonObject{{"idx", 1}, {"length_ms", 5000}},
                                            QJsonObject{{"idx", 0}, {"length_ms", 4000}}}}}});
  });
  const auto info = runTask(UadeInfoService::instance().forPath(path));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->subsongs.first().idx, 0) << "sorted by index";
  EXPECT_TRUE(runTask(db->getUadeCache(md5)));
  EXPECT_TRUE(UadeInfoService::instance().cachedForPath(path));
  EXPECT_TRUE(runTask(UadeInfoService::instance().forMd5(md5)));
  // Two misses and one hit make three requests. The path and MD5 lookups after the hit are
  // answered without a fourth.
  EXPECT_EQ(server.requestsTo("/rpc/get_uade_info").size(), 3);
}

// A tune the service does not know is remembered; a lookup that got no answer is not.
TEST_F(DownloadRoadTest, SapMissesAreRememberedButUnansweredLookupsAreNot) {
  TestAccess<SapInfoService>::reset();
  server.setRpc("get_sap_info",
                [](const ServerRequest&) { return ServerResponse::error(500, "XX000", "boom"); });
  // The letter and 31 zeros make the 32 characters of an MD5. An HTTP 500 is still an answer, so
  // it is remembered and the second lookup sends nothing.
  EXPECT_FALSE(runTask(SapInfoService::instance().forMd5("a" + QString(31, '0'))));
  EXPECT_FALSE(runTask(SapInfoService::instance().forMd5("a" + QString(31, '0'))));
  EXPECT_EQ(server.requestsTo("/rpc/get_sap_info").size(), 1);

  const QString md5 = "b" + QString(31, '0');
  TestAccess<QuavenDb>::setBaseUrl(QStringLiteral("http://127.0.0.1:1"));  // nobody listens
  // The refused connection gives no answer, so no miss may be stored. Otherwise the lookup after
  // the address is put back would not find the record.
  EXPECT_FALSE(runTask(SapInfoService::instance().forMd5(md5)));
  EXPECT_FALSE(runTask(db->getSapInfoCache(md5)));
  TestAccess<QuavenDb>::setBaseUrl(server.baseUrl());
  server.setRpc("get_sap_info", [md5](const ServerRequest&) {
    return ServerResponse::json(QJsonArray{
        QJsonObject{{"md5", md5}, {"subsong_count", 1}, {"stil", QJsonObject{{"title", "Tune"}}}}});
  });
  const auto info = runTask(SapInfoService::instance().forMd5(md5));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->stil.title, QStringLiteral("Tune"));
  EXPECT_TRUE(info->hasStil());
}

TEST_F(DownloadRoadTest, SidRecordsReadTheirSubsongsOrNothing) {
  server.setRpc("get_sid_info", [](const ServerRequest& req) {
    const QString md5 = req.json().value("p_md5").toString();
    QJsonArray subs{QJsonObject{{"idx", 1}, {"length_ms", 60000}, {"name", "Intro"}}};
    // For an MD5 that begins with "b" a second subsong is added whose index is text. One such row
    // spoils the whole record, although the first subsong is sound.
    if (md5.startsWith('b')) subs.append(QJsonObject{{"idx", "2"}});
    return ServerResponse::json(QJsonArray{QJsonObject{
        {"md5", md5}, {"subsongs", subs}, {"stil_global", QJsonObject{{"author", "Nova"}}}}});
  });
  const auto good = runTask(QuavenDb::getSidInfo("a" + QString(31, '0')));
  ASSERT_TRUE(good);
  ASSERT_TRUE(good->subsongAt(1));
  EXPECT_EQ(good->subsongAt(1)->stil.name, QStringLiteral("Intro"));
  EXPECT_EQ(good->globalStil->author, QStringLiteral("Nova"));
  EXPECT_FALSE(runTask(QuavenDb::getSidInfo("b" + QString(31, '0')))) << "an idx that is no number";
  TestAccess<QuavenDb>::setBaseUrl(QStringLiteral("http://127.0.0.1:1"));
  // The same dead connection through both calls: getSidInfo turns it into no value, querySidInfo
  // throws it on, for callers that must tell a failure from an unknown tune.
  EXPECT_FALSE(runTask(QuavenDb::getSidInfo("a" + QString(31, '0'))));
  EXPECT_ANY_THROW(runTask(QuavenDb::querySidInfo("a" + QString(31, '0'))));
}

// A member of an opened archive whose cache folder lost it is unpacked again from the
// archive of that key in the opened-files folder; other paths are left alone.
TEST_F(DownloadRoadTest, AClearedArchiveMemberIsRebuiltFromTheOpenedArchive) {
  // Needed before the first unpacking, since this test fills the cache and later removes its root.
  QStandardPaths::setTestModeEnabled(true);
  const QString archive = home.path() + "/opened/Tunes.zip";
  write(archive,
        storedZip({{"a.mod", module("coastline.mod")}, {"b/B.mod", module("coastline.mod")}}));
  const QList<TrackRecord> tracks = localarchives::extractToTracks(archive);
  ASSERT_EQ(tracks.size(), 2);
  // Tracks come in path order, so the last one is "b/B.mod", a member inside a subfolder.
  const QString member = tracks.last().filePath;
  ASSERT_TRUE(QFile::remove(member));
  EXPECT_FALSE(runTask(QuavenDb::reExtractForMissingLocalPath(member))) << "no opened-files folder";
  QuavenDb::setOpenedFilesDir(home.path() + "/opened");
  // A file with the same name outside the cache belongs to no archive, so nothing is unpacked for
  // it.
  EXPECT_FALSE(runTask(QuavenDb::reExtractForMissingLocalPath(home.path() + "/elsewhere/B.mod")));
  EXPECT_TRUE(runTask(QuavenDb::reExtractForMissingLocalPath(member)));
  EXPECT_TRUE(isFile(member));
  // The folder is held beyond this test object, so it is cleared here for the tests that follow.
  QuavenDb::setOpenedFilesDir(QString());
  QDir(localarchives::cacheRoot()).removeRecursively();
}
