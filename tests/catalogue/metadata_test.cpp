#include "download_road_fixture.h"

#include "persistence/track_record.h"

#include <QSaveFile>

TEST(UadeNames, PrefixOrExtensionFromTheTable) {
  const QList<QPair<QString, bool>> paths = {
      {"/x/mdat.intro", true}, {"/x/intro.mdat", true}, {"/x/intro.mod", false},
      {"/x/mod.intro", true},  {"/x/smpl.piano", true}, {"/x/piano.smpl", false},
      {"/x/MDAT.Intro", true}, {"/x/tune", false},      {"/x/.mdat", true},
  };
  for (const auto& [p, want] : paths) EXPECT_EQ(isUadePath(p), want) << p.toStdString();
  const QList<QPair<QString, QString>> names = {
      {"/a/mdat.intro", "intro"}, {"/a/mdat.", "mdat"}, {"/a/tune", "tune"},
      {"/a/song.mod", "song"},    {"/a/mod. x ", "x"},  {".hidden", ".hidden"},
  };
  for (const auto& [p, want] : names) EXPECT_EQ(uadeDisplayName(p), want) << p.toStdString();
}

TEST(UadeNames, AnAmigaSynthCompanionMakesAFileUade) {
  QTemporaryDir dir;
  const QString tune = dir.path() + "/tune";
  QFile(tune).open(QIODevice::WriteOnly);
  EXPECT_FALSE(isUadeFileAt(tune));
  QFile(tune + ".AS").open(QIODevice::WriteOnly);
  EXPECT_TRUE(isUadeFileAt(tune));
}

TEST(UadeNames, BrokenSubsongsPlayableListAndDurations) {
  const QList<QPair<UadeSubsong, bool>> subsongs = {
      {{0, 1000, QStringLiteral("a+n")}, true}, {{0, 1000, QStringLiteral("p,n")}, true},
      {{0, 1000, QStringLiteral("nn")}, false}, {{0, 0, std::nullopt}, true},
      {{0, std::nullopt, std::nullopt}, false}, {{0, 1000, QStringLiteral("player")}, false},
  };
  for (const auto& [s, broken] : subsongs)
    EXPECT_EQ(uadeSubsongIsBroken(s), broken) << s.songend.value_or("-").toStdString();

  UadeInfo allBroken;
  allBroken.subsongCount = 3;
  allBroken.subsongs = {{1, 0, {}}, {2, 0, {}}, {3, 1, QStringLiteral("n")}};
  ASSERT_EQ(uadePlayableSubsongs(allBroken).size(), 1);
  EXPECT_EQ(uadePlayableSubsongs(allBroken).first().idx, 1);
  UadeInfo info;
  info.subsongs = {{0, 1000, {}}, {1, 2000, {}}, {5, 9000, {}}};
  EXPECT_EQ(uadeDurationMsFor(info, 5), 9000);
  EXPECT_EQ(uadeDurationMsFor(info, 7), 9000) << "beyond the list: the last one's";
  EXPECT_EQ(uadeDurationMsFor(info, 1), 2000);
  EXPECT_FALSE(uadeDurationMsFor(UadeInfo{}, 0));
}

TEST_F(DownloadRoadTest, AnUnknownUadeFileIsAskedAgainAndAKnownOneIsCached) {
  UadeInfoService::instance().resetForTests();
  const QString path = home.path() + "/mdat.intro";
  write(path, "tfmx data");
  const QString md5 = *fileMd5(path);
  EXPECT_FALSE(runTask(UadeInfoService::instance().forPath(path)));
  EXPECT_FALSE(runTask(UadeInfoService::instance().forPath(path)));
  EXPECT_EQ(server.requestsTo("/rpc/get_uade_info").size(), 2);
  EXPECT_FALSE(runTask(db->getUadeCache(md5)));

  server.setRpc("get_uade_info", [](const ServerRequest&) {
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
  EXPECT_EQ(server.requestsTo("/rpc/get_uade_info").size(), 3);
}

// A tune the service does not know is remembered; a lookup that got no answer is not.
TEST_F(DownloadRoadTest, SapMissesAreRememberedButUnansweredLookupsAreNot) {
  SapInfoService::instance().resetForTests();
  server.setRpc("get_sap_info",
                [](const ServerRequest&) { return ServerResponse::error(500, "XX000", "boom"); });
  EXPECT_FALSE(runTask(SapInfoService::instance().forMd5("a" + QString(31, '0'))));
  EXPECT_FALSE(runTask(SapInfoService::instance().forMd5("a" + QString(31, '0'))));
  EXPECT_EQ(server.requestsTo("/rpc/get_sap_info").size(), 1);

  const QString md5 = "b" + QString(31, '0');
  QuavenDb::setBaseUrlForTests(QStringLiteral("http://127.0.0.1:1"));  // nobody listens
  EXPECT_FALSE(runTask(SapInfoService::instance().forMd5(md5)));
  EXPECT_FALSE(runTask(db->getSapInfoCache(md5)));
  QuavenDb::setBaseUrlForTests(server.baseUrl());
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
  QuavenDb::setBaseUrlForTests(QStringLiteral("http://127.0.0.1:1"));
  EXPECT_FALSE(runTask(QuavenDb::getSidInfo("a" + QString(31, '0'))));
  EXPECT_ANY_THROW(runTask(QuavenDb::querySidInfo("a" + QString(31, '0'))));
}

// Opening one archive twice at once unpacks it once; its members come out as transient
// tracks in path order, hidden files, the marker and text stubs left out.
TEST_F(DownloadRoadTest, AnOpenedArchiveIsUnpackedOnceIntoItsCacheFolder) {
  QuavenDb::setLocalArchiveCacheRootForTests(home.path() + "/cache/local_archives");
  const QString runs = home.path() + "/runs.txt";
  const QString wrapper = home.path() + "/count.sh";
  {
    QSaveFile f(wrapper);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QStringLiteral("#!/bin/sh\necho run >> '%1'\nexec '%2' \"$@\"\n")
                .arg(runs, QStringLiteral(QUAVEN_EXTRACT_PROGRAM))
                .toUtf8());
    ASSERT_TRUE(f.commit());
  }
  QFile::setPermissions(wrapper, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  QuavenDb::setExtractorProgram(wrapper);
  const QByteArray mod = module("coastline.mod");
  const QString archive = home.path() + "/opened/Tunes.zip";
  write(archive, storedZip({{"b/B.mod", mod},
                            {"a.mod", mod},
                            {"mod.intro", mod},
                            {".hidden.mod", mod},
                            {"a.sid", "short text note"},
                            {"notes.txt", "text"}}));
  auto first = QuavenDb::extractLocalArchiveToTracks(archive);
  auto second = QuavenDb::extractLocalArchiveToTracks(archive);
  const QList<TrackRecord> tracks = runTask(std::move(first));
  EXPECT_EQ(runTask(std::move(second)).size(), tracks.size());
  QFile counted(runs);
  ASSERT_TRUE(counted.open(QIODevice::ReadOnly));
  EXPECT_EQ(counted.readAll().count("run"), 1);

  QStringList seen;
  for (const TrackRecord& t : tracks)
    seen << QFileInfo(t.filePath).fileName() + ":" + t.formatExt.value_or("");
  EXPECT_EQ(seen, (QStringList{"a.mod:mod", "B.mod:mod", "mod.intro:mod"}));
  EXPECT_EQ(tracks.first().metaAlbum, QStringLiteral("Tunes.zip"));
  EXPECT_TRUE(tracks.first().filePath.contains("/local_archives/Tunes_"));

  // A cleared cache is rebuilt from the opened archive of that key.
  QuavenDb::setOpenedFilesDir(home.path() + "/opened");
  const QString member = tracks.first().filePath;
  QDir(QFileInfo(member).absolutePath()).removeRecursively();
  EXPECT_TRUE(runTask(QuavenDb::reExtractForMissingLocalPath(member)));
  EXPECT_TRUE(isFile(member));
  QuavenDb::setOpenedFilesDir(QString());
  QuavenDb::setLocalArchiveCacheRootForTests(QString());
}
