// The player core on the download road: catalogue songs found on the loopback server are
// downloaded and handed to the player (a scripted engine), their failures shown, reported
// and recovered as the user would see them.

#include <QCoro/QCoroTimer>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include "catalogue/catalogue_fixture.h"
#include "persistence/local_db.h"
#include "player_fakes.h"
#include "playback/download_and_play.h"
#include "playback/local_db_library_store.h"
#include "playback/player_controller.h"
#include "playback/quaven_db_downloads.h"
#include "playback/queue_controller.h"
#include "playback/sid_tune_meta.h"
#include "support/event_wait.h"
#include "support/stored_zip.h"
#include "support/catalogue_access.h"

namespace {

const QString kSignalBloom = QStringLiteral("5b1f0c2e-6a3d-4c8e-9f10-1a2b3c4d5e01");
const QString kPixelHarbour = QStringLiteral("5b1f0c2e-6a3d-4c8e-9f10-1a2b3c4d5e07");
const QString kLowTide = QStringLiteral("5b1f0c2e-6a3d-4c8e-9f10-1a2b3c4d5e04");

using testwait::waitFor;

class DownloadRoadPlayTest : public CatalogueTest {
protected:
  void SetUp() override {
    CatalogueTest::SetUp();
    TestAccess<QuavenDb>::setDocumentsDir(home.path() + "/documents");
    db = std::make_unique<LocalDb>(home.path() + "/quaven_local.db");
    ASSERT_TRUE(runTask(db->initialize()));
    TestAccess<QuavenDb>::setLibrary(db.get());
    archives::setWorkerProgram(QStringLiteral(QUAVEN_EXTRACT_PROGRAM));
    store = std::make_unique<LocalDbLibraryStore>(db.get());
    PlayerServices services = svc.services(store.get());
    services.catalogue = &downloads;
    ctl = std::make_unique<PlayerController>(&engine, services);
    queue = std::make_unique<QueueController>(ctl.get(), &engine, nullptr);
    const auto say = [this](const QString& key, const QStringList& args, int) {
      messages << key + (args.isEmpty() ? QString() : ": " + args.join(" | "));
    };
    QObject::connect(queue.get(), &QueueController::message, say);
    QObject::connect(&downloads, &QuavenDbDownloads::message, say);
  }
  void TearDown() override {
    queue.reset();
    ctl.reset();
    TestAccess<QuavenDb>::setLibrary(nullptr);
    archives::setWorkerProgram(QString());
    TestAccess<QuavenDb>::setDocumentsDir(QString());
    db.reset();
    CatalogueTest::TearDown();
  }

  QJsonObject song(const QString& id) {
    return server.data().songRow(*server.data().song(id), server.baseUrl());
  }
  int requestsUnder(const QString& prefix) const {
    int n = 0;
    for (const ServerRequest& r : server.requests()) n += r.path.startsWith(prefix);
    return n;
  }
  int filesAskedUnder(const QString& prefix) const {
    QSet<QString> paths;
    for (const ServerRequest& r : server.requests())
      if (r.path.startsWith(prefix)) paths.insert(r.path);
    return int(paths.size());
  }
  QStringList reports() const {
    QStringList out;
    for (const ServerRequest& r : server.requestsTo("/rpc/report_song"))
      out << r.json().value("p_reason").toString() + " " + r.json().value("p_detail").toString();
    return out;
  }
  // Plays a row as a tapped song; true when the engine got a file that exists.
  bool play(const QJsonObject& row) {
    engine.loaded.clear();
    runTask(queue->downloadAndPlayOnline(catalogueRow(row)));
    return !engine.loaded.isEmpty() && QFileInfo(engine.loaded).isFile();
  }

  QTemporaryDir home;
  std::unique_ptr<LocalDb> db;
  std::unique_ptr<LocalDbLibraryStore> store;
  FakePlayerEngine engine;
  ScriptedServices svc;
  QuavenDbDownloads downloads;
  std::unique_ptr<PlayerController> ctl;
  std::unique_ptr<QueueController> queue;
  QStringList messages;
};

}  // namespace

// A direct file, a member of an album's archive and a song served only inside its album's
// archive: each plays, and a second play takes the file on disk without downloading.
TEST_F(DownloadRoadPlayTest, PlaysAFileAMemberAndAnAlbumSongThenFromDisk) {
  const QJsonObject album = song(kPixelHarbour);
  const QJsonObject docks =
      QuavenDb::subsongRowsFromServer(SearchResult::fromJson(album))[1].toJson();
  const QList<QPair<const char*, QJsonObject>> rows = {
      {"file", song(kSignalBloom)}, {"member", docks}, {"album", song(kLowTide)}};
  for (const auto& [name, row] : rows) {
    SCOPED_TRACE(name);
    server.clearLog();
    ASSERT_TRUE(play(row)) << messages.join("\n").toStdString();
    EXPECT_TRUE(engine.loaded.contains("/documents/online/"));
    EXPECT_GE(requestsUnder("/files/"), 1);
    const QString first = engine.loaded;
    // The play is recorded; the next one finds the library's copy.
    ASSERT_TRUE(waitFor([&] {
      return runTask(db->getTrackByOnlineId(row.value("song_id").toString())).has_value();
    }));
    server.clearLog();
    ASSERT_TRUE(play(row));
    EXPECT_EQ(engine.loaded, first);
    EXPECT_EQ(requestsUnder("/files/"), 0) << "from disk";
  }
  EXPECT_TRUE(engine.loaded.endsWith("/modland/chip-voyage/low_tide.mod"));
  EXPECT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
}

// A catalogue name holding a control character (a NUL ends a name where the file system reads
// it) gets a file of its own: the song downloaded before it, whose name it would be cut to,
// keeps its bytes.
TEST_F(DownloadRoadPlayTest, AControlCharacterInANameNeverReachesAnotherFile) {
  const QJsonObject bloom = song(kSignalBloom);
  ASSERT_TRUE(play(bloom)) << messages.join("\n").toStdString();
  const QString first = engine.loaded;
  QFile a(first);
  ASSERT_TRUE(a.open(QIODevice::ReadOnly));
  const QByteArray bytes = a.readAll();
  a.close();
  for (const QChar bad : {QChar(0), QChar(0x1f)}) {
    SCOPED_TRACE(int(bad.unicode()));
    QByteArray other = bytes;
    other[other.size() - 1] = char(other.back() ^ 0x5a);
    const QString path = QStringLiteral("/evil/%1.mod").arg(int(bad.unicode()));
    server.serveBytes(path, other);
    QJsonObject evil = bloom;
    evil["song_id"] = QStringLiteral("5b1f0c2e-6a3d-4c8e-9f10-1a2b3c4d5e%1").arg(int(bad.unicode()) + 10);
    evil["title"] = QStringLiteral("Signal Bloom, another");
    evil["filename"] = QFileInfo(first).fileName() + bad + QStringLiteral(".mod");
    evil["download_url"] = server.baseUrl() + path;
    evil["file_size"] = double(other.size());
    ASSERT_TRUE(play(evil)) << messages.join("\n").toStdString();
    EXPECT_NE(engine.loaded, first);
    EXPECT_FALSE(QFileInfo(engine.loaded).fileName().contains(bad));
    QFile b(engine.loaded);
    ASSERT_TRUE(b.open(QIODevice::ReadOnly));
    EXPECT_EQ(b.readAll(), other);
    ASSERT_TRUE(a.open(QIODevice::ReadOnly));
    EXPECT_EQ(a.readAll(), bytes) << "the first song's file was overwritten";
    a.close();
  }
}

// A catalogue row never makes the player open, play or keep a file of the user's: a search
// answer's "_local_path" is not read, and a catalogue song is taken only from the
// application's own folders, also when a row the application keeps names another file.
TEST_F(DownloadRoadPlayTest, ACatalogueSongPlaysOnlyFromTheApplicationsFolders) {
  const QString secret = home.path() + "/private/diary.mod";
  QDir().mkpath(QFileInfo(secret).absolutePath());
  QFile f(secret);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("the user's own");
  f.close();
  const ServerHandler search = server.rpcHandler("search_music");
  server.setRpc("search_music", [search, secret](const ServerRequest& r) {
    ServerResponse answer = search(r);
    QJsonArray rows = QJsonDocument::fromJson(answer.body).array();
    for (qsizetype i = 0; i < rows.size(); ++i) {
      QJsonObject o = rows[i].toObject();
      o["_local_path"] = secret;
      rows[i] = o;
    }
    answer.body = QJsonDocument(rows).toJson();
    return answer;
  });
  const QList<SearchResult> found = runTask(QuavenDb::search("Signal Bloom", 10));
  ASSERT_FALSE(found.isEmpty());
  SearchResult kept = found.first();
  kept.localPath = secret;
  for (const auto& [name, row] : {std::pair{"answered", found.first()}, std::pair{"kept", kept}}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(found.first().localPath);
    engine.loaded.clear();
    runTask(queue->downloadAndPlayOnline(row));
    EXPECT_NE(engine.loaded, secret);
    EXPECT_TRUE(engine.loaded.contains("/documents/online/")) << engine.loaded.toStdString();
    ASSERT_TRUE(waitFor([&] { return runTask(db->getTrackByOnlineId(row.songId)).has_value(); }));
    EXPECT_NE(runTask(db->getTrackByOnlineId(row.songId))->filePath, secret);
  }
}

// What a user sees when the server misbehaves: its recovery, or a message in words (never
// the failure's own text, which goes to the log).
TEST_F(DownloadRoadPlayTest, FaultsOfTheServerEndInTheirRecoveryOrMessage) {
  catalogue_timing::setScale(0.01);  // 45 s without headers and 30 s of silence: 450 and 300 ms
  const QString file = "/files/songs/signal_bloom.mod";
  struct Case {
    QString fault;  // a fault switch of the server; "500" and "refused" are set up here
    bool plays;
    QString message;  // prefix of the one message shown
    QString report;   // prefix of the report sent
  };
  const QList<Case> cases = {
      {"truncate:" + file, false, "playbackDownloadCut", ""},
      {"html:" + file, false, "playbackFileGone: signal_bloom.mod", "download_failed HTTP 404 at"},
      {"moved:" + kSignalBloom, true, "", ""},
      // The source named in words, never the exception's text.
      {"stall-headers:" + file, false, "playbackSourceTimeout: 127.0.0.1", ""},
      {"stall-body:" + file, false, "playbackDownloadCut", ""},
      {"500", false, "playbackServerError", ""},
      {"refused", false, "playbackServerUnreachable", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault.toStdString());
    CatalogueServer fresh;  // faults are switched on for good: one server per case
    ASSERT_TRUE(fresh.listen());
    TestAccess<QuavenDb>::setBaseUrl(fresh.baseUrl());
    TestAccess<QuavenDb>::resetState();
    QJsonObject row = fresh.data().songRow(*fresh.data().song(kSignalBloom), fresh.baseUrl());
    if (c.fault == "500") {
      fresh.setPath(file, [](const ServerRequest&) {
        return ServerResponse::html(500, "<html>busy</html>");
      });
    } else if (c.fault == "refused") {
      // Nothing listens there; a song the lookup does not know keeps that address.
      row["download_url"] = "http://127.0.0.1:9" + file;
      row["song_id"] = "5b1f0c2e-6a3d-4c8e-9f10-1a2b3c4d5e71";
      row.remove("mirror_url");
    } else {
      ASSERT_TRUE(fresh.setFault(c.fault));
    }
    messages.clear();
    EXPECT_EQ(play(row), c.plays);
    if (c.message.isEmpty()) {
      EXPECT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
    } else {
      ASSERT_EQ(messages.size(), 1) << messages.join("\n").toStdString();
      EXPECT_TRUE(messages[0].startsWith(c.message)) << messages[0].toStdString();
    }
    QStringList sent;
    waitFor(
        [&] { return !c.report.isEmpty() && !fresh.requestsTo("/rpc/report_song").isEmpty(); },
        c.report.isEmpty() ? 50 : 3000);
    for (const ServerRequest& r : fresh.requestsTo("/rpc/report_song"))
      sent << r.json().value("p_reason").toString() + " " + r.json().value("p_detail").toString();
    if (c.report.isEmpty())
      EXPECT_TRUE(sent.isEmpty());
    else
      EXPECT_TRUE(!sent.isEmpty() && sent[0].startsWith(c.report)) << sent.join("\n").toStdString();
    QDir(home.path() + "/documents").removeRecursively();
  }
}

// A song id shaped like a path stands for a file of this library in the application. From
// the network such a row is malformed and dropped; reaching the queue as a library reference
// does, it plays that file without relabelling the row of the song the file belongs to.
TEST_F(DownloadRoadPlayTest, APathShapedSongIdNeverRelabelsAnotherSongsRow) {
  const QJsonObject bloom = song(kSignalBloom);
  ASSERT_TRUE(play(bloom));
  const QString file = engine.loaded;
  const auto rowOfFile = [&] {
    const QList<TrackRecord> rows = runTask(db->getTracksForFile(file));
    return rows.isEmpty() ? std::optional<TrackRecord>() : std::optional(rows.first());
  };
  ASSERT_TRUE(waitFor([&] { return rowOfFile().has_value(); }));
  QJsonObject impostor = bloom;
  impostor["song_id"] = file + "?subsong=0";
  impostor["title"] = "Impostor";

  const ServerHandler search = server.rpcHandler("search_music");
  server.setRpc("search_music", [search, impostor](const ServerRequest& r) {
    ServerResponse answer = search(r);
    QJsonArray rows = QJsonDocument::fromJson(answer.body).array();
    rows.append(impostor);
    answer.body = QJsonDocument(rows).toJson();
    return answer;
  });
  const QList<SearchResult> found = runTask(QuavenDb::search("Signal Bloom", 10));
  ASSERT_FALSE(found.isEmpty());
  for (const SearchResult& r : found) EXPECT_NE(r.title, QStringLiteral("Impostor"));

  runTask(queue->downloadAndPlayOnline(SearchResult::fromSaved(impostor)));
  EXPECT_EQ(engine.loaded, file);
  ASSERT_TRUE(waitFor([&] { return rowOfFile()->title == QStringLiteral("Impostor"); })) << "the play landed";
  EXPECT_EQ(rowOfFile()->onlineId, kSignalBloom);
}

// A 200 answer without the whole file (empty, or shorter than the catalogue's size for it) is
// a failed download: nothing is stored, the user reads that it failed, and the next play
// fetches it. An empty file an earlier build stored is no copy either.
TEST_F(DownloadRoadPlayTest, AnEmptyOrShortAnswerIsAFailedDownloadTriedAgain) {
  const QString file = "/files/songs/signal_bloom.mod";
  const QByteArray whole = server.data().file(file);
  const QJsonObject row = song(kSignalBloom);
  ASSERT_EQ(row.value("file_size").toInteger(), whole.size());
  const QString target = QuavenDb::localPath(SearchResult::fromJson(row));
  const auto stored = [&] {
    QFile f(target);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(none)");
  };
  for (const QString fault : {"empty:", "short:"}) {
    SCOPED_TRACE(fault.toStdString());
    ASSERT_TRUE(server.setFault(fault + file));
    messages.clear();
    EXPECT_FALSE(play(row));
    EXPECT_EQ(messages, QStringList{"playbackDownloadFailed: Signal Bloom"});
    EXPECT_FALSE(QFileInfo::exists(target));
    ASSERT_TRUE(QuavenDb::downloadStatus().value());
    EXPECT_TRUE(QuavenDb::downloadStatus().value()->error) << "the banner shows a failure";

    server.serveBytes(file, whole);
    server.clearLog();
    ASSERT_TRUE(play(row)) << messages.join("\n").toStdString();
    EXPECT_EQ(engine.loaded, target);
    EXPECT_EQ(stored(), whole);
    ASSERT_TRUE(QFile::remove(target));
  }
  // Another song of the same file name lands on the same path.
  QJsonObject other = row;
  other["song_id"] = "5b1f0c2e-6a3d-4c8e-9f10-1a2b3c4d5e72";
  ASSERT_EQ(QuavenDb::localPath(SearchResult::fromJson(other)), target);
  QFile(target).open(QIODevice::WriteOnly);  // empty
  server.clearLog();
  ASSERT_TRUE(play(other)) << messages.join("\n").toStdString();
  EXPECT_EQ(requestsUnder(file), 1) << "the empty file was taken as the song";
  EXPECT_EQ(stored(), whole);
}

// A song served only inside its album, where the album has no archive of its own: the
// album's PSF set is fetched and unpacked, and an album of one container file is expanded
// into its subsongs (the song's "#" number picks one).
TEST_F(DownloadRoadPlayTest, AnAlbumOfAPsfSetOrOneContainerPlaysWithoutAnAlbumArchive) {
  const QString lighthouse = "5b1f0c2e-6a3d-4c8e-9f10-1a2b3c4d5e0c";
  const QString tape = "5b1f0c2e-6a3d-4c8e-9f10-1a2b3c4d5e0d";
  server.setRpc("get_album_tracks", [this, tape, base = server.rpcHandler("get_album_tracks")](
                                        const ServerRequest& r) {
    if (r.json().value("p_album_id").toString() != "tape-sides") return base(r);
    QJsonObject row = song(tape);
    row["tracks"] = QJsonArray{QJsonObject{{"subsong", 0}, {"title", "Side A"}},
                               QJsonObject{{"subsong", 1}, {"title", "Side B"}}};
    return ServerResponse::json(QJsonArray{row});
  });
  // Songs the catalogue's lookup does not know: each is resolved through its album alone.
  QJsonObject psf = song(lighthouse);
  psf["song_id"] = "5b1f0c2e-6a3d-4c8e-9f10-1a2b3c4d5e7c";
  psf.remove("download_url");
  psf.remove("mirror_url");
  const QJsonObject side{{"song_id", "5b1f0c2e-6a3d-4c8e-9f10-1a2b3c4d5e7d#1"},
                         {"collection", "demo"},
                         {"title", "Side B"},
                         {"filename", "twin_engines_tape.mod"},
                         {"album", "Tape Sides"},
                         {"album_id", "tape-sides"},
                         {"subsong_index", 1}};
  const QList<QPair<const char*, QPair<QJsonObject, QString>>> cases = {
      {"psf set", {psf, "/02 Lighthouse.minipsf"}}, {"one container", {side, "/twin_engines_tape.mod"}}};
  for (const auto& [name, c] : cases) {
    SCOPED_TRACE(name);
    messages.clear();
    engine.loaded.clear();
    runTask(queue->downloadAndPlayOnline(catalogueRow(c.first)));
    EXPECT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
    const QString file = engine.loaded.section("?subsong=", 0, 0);
    EXPECT_TRUE(file.endsWith(c.second) && QFileInfo(file).isFile()) << engine.loaded.toStdString();
  }
  EXPECT_TRUE(engine.loaded.endsWith("?subsong=1")) << engine.loaded.toStdString();
}

// A tar whose one member declares `size` bytes and holds none of them.
QByteArray tarDeclaring(const QByteArray& name, qint64 size) {
  QByteArray h(512, '\0');
  const auto put = [&h](int at, const QByteArray& v) { h.replace(at, v.size(), v); };
  put(0, name);
  put(100, "0000644");
  put(108, "0000000");
  put(116, "0000000");
  put(124, QByteArray::number(size, 8).rightJustified(11, '0'));
  put(136, "00000000000");
  put(156, "0");
  put(257, QByteArray("ustar\0" "00", 8));
  put(148, QByteArray(8, ' '));
  int sum = 0;
  for (const char c : h) sum += uchar(c);
  put(148, QByteArray::number(sum, 8).rightJustified(6, '0') + QByteArray("\0 ", 2));
  return h + QByteArray(1024, '\0');
}

// A track its archive lacks, in an album's archive or in the archive a member row names, has
// its own message and is reported to the service; a member larger than its format's decoders
// take, or than any sound file is, is refused before it is unpacked: the message says it is
// too large, no report goes, and nothing of it stays on disk.
TEST_F(DownloadRoadPlayTest, AnArchiveLackingOrOverflowingTheTrackSaysSoInWords) {
  const QString voyage = "/files/albums/chip-voyage.zip";
  const QByteArray m3u = "#EXTM3U\nlow_tide.mod\nnight_ferry.mod\nharbour_lights.mod\n";
  server.serveBytes(voyage, storedZip({
      {"Chip Voyage/chip_voyage.m3u", m3u},
      {"Chip Voyage/night_ferry.mod", server.data().file("/files/songs/night_ferry.mod")},
      {"Chip Voyage/harbour_lights.mod", server.data().file("/files/songs/harbour_lights.mod")}}));
  QJsonObject lost =
      QuavenDb::subsongRowsFromServer(SearchResult::fromJson(song(kPixelHarbour)))[1].toJson();
  lost["filename"] = "04 Lost.mod";
  lost["title"] = "Lost";
  // A song the catalogue's lookup does not know: the row is downloaded as it stands.
  lost["song_id"] = "5b1f0c2e-6a3d-4c8e-9f10-1a2b3c4d5e70#3";
  lost["subsong_index"] = 3;
  lost["track_position"] = 4;
  lost.remove("track_count");
  // Members of 1.5 GiB: a module, streamed audio (no decoder bounds it) and a name no
  // decoder claims.
  const auto bombRow = [this](const QString& member, int n) {
    const QString tar = QStringLiteral("/files/archives/bomb%1.tar").arg(n);
    server.serveBytes(tar, tarDeclaring(member.toUtf8(), qint64(1536) << 20));
    return QJsonObject{{"song_id", QStringLiteral("5b1f0c2e-6a3d-4c8e-9f10-1a2b3c4d5ef%1").arg(n)},
                       {"collection", "vgmrips"},
                       {"title", "Bomb"},
                       {"filename", member},
                       {"format_ext", QFileInfo(member).suffix()},
                       {"download_url", server.baseUrl() + tar},
                       {"file_size", 1536}};
  };
  struct Case {
    const char* name;
    QJsonObject row;
    QString message;
    QString report;  // prefix; empty: none is sent
  };
  const QList<Case> cases = {
      {"album archive", song(kLowTide), "playbackTrackNotInArchive: low_tide.mod",
       "download_failed tracklist names \"low_tide.mod\", absent from " + server.baseUrl() + voyage},
      {"member archive", lost, "playbackTrackNotInArchive: 04 Lost.mod",
       "download_failed tracklist names \"04 Lost.mod\", absent from"},
      {"too large", bombRow("bomb.mod", 0), "playbackFileTooLarge: bomb.mod", ""},
      {"too large streamed", bombRow("bomb.wav", 1), "playbackFileTooLarge: bomb.wav", ""},
      {"too large, no decoder", bombRow("bomb.qzx", 2), "playbackFileTooLarge: bomb.qzx", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.clearLog();
    messages.clear();
    EXPECT_FALSE(play(c.row));
    EXPECT_EQ(messages, QStringList{c.message});
    waitFor([&] { return !c.report.isEmpty() && !reports().isEmpty(); },
              c.report.isEmpty() ? 50 : 3000);
    if (c.report.isEmpty())
      EXPECT_TRUE(reports().isEmpty()) << reports().join("\n").toStdString();
    else
      EXPECT_TRUE(reports().size() == 1 && reports()[0].startsWith(c.report))
          << reports().join("\n").toStdString();
  }
  // Added to the queue instead of played: the same words.
  messages.clear();
  runTask(queue->addSong(catalogueRow(song(kLowTide)), true));
  EXPECT_EQ(messages.last(), "playbackTrackNotInArchive: low_tide.mod");
  QStringList left;
  for (QDirIterator it(home.path() + "/documents", QDir::Files, QDirIterator::Subdirectories);
       it.hasNext();)
    if (QFileInfo(it.next()).fileName().startsWith("bomb.")) left << it.filePath();
  EXPECT_TRUE(left.isEmpty()) << left.join("\n").toStdString();
}

// A server that names a new replacement for every unplayable archive cannot keep the
// player retrying: after the bound the format is reported as unsupported.
TEST_F(DownloadRoadPlayTest, ReplacementsOfAnUnplayableSongAreBounded) {
  const QString id = QStringLiteral("5b1f0c2e-6a3d-4c8e-9f10-1a2b3c4d5e06");
  server.setPath("/bad/*", [](const ServerRequest&) {
    return ServerResponse::bytes(storedZip({{"readme.txt", "no music here"}}));
  });
  int served = 0;
  auto rowFor = [&](int n) {
    return QJsonObject{{"song_id", id},
                       {"collection", "demo"},
                       {"title", "Static Fields Intro"},
                       {"filename", "static_intro.mod"},
                       {"format_ext", "mod"},
                       {"album", QString("Bad %1").arg(n)},
                       {"download_url", server.baseUrl() + QString("/bad/%1.zip").arg(n)}};
  };
  server.setRpc("get_song_context", [&](const ServerRequest&) {
    return ServerResponse::json(QJsonArray{rowFor(++served)});
  });
  server.setRpc("get_song_entry",
                [](const ServerRequest&) { return ServerResponse::json(QJsonArray()); });
  EXPECT_FALSE(play(rowFor(0)));
  EXPECT_EQ(filesAskedUnder("/bad/"), DownloadAndPlay::kMaxReplacements + 1);
  ASSERT_EQ(messages.size(), 1);
  EXPECT_TRUE(messages[0].startsWith("playbackFormatUnsupported")) << messages[0].toStdString();
  ASSERT_TRUE(waitFor([&] { return !reports().isEmpty(); }));
  EXPECT_TRUE(reports()[0].startsWith("no_playback archive holds no supported format"));

  // The queue keeps to the same bound, then skips on.
  server.clearLog();
  messages.clear();
  runTask(queue->startAlbumQueue({catalogueRow(rowFor(100))}));
  EXPECT_EQ(filesAskedUnder("/bad/"), DownloadAndPlay::kMaxReplacements + 1);
}

TEST_F(DownloadRoadPlayTest, ThreeGenericFailuresInARowStopTheQueue) {
  server.setPath("/broken/*", [](const ServerRequest&) { return ServerResponse::empty(500); });
  QList<QJsonObject> rows;
  for (int i = 0; i < 5; ++i)
    rows << QJsonObject{{"song_id", QString("5b1f0c2e-6a3d-4c8e-9f10-00000000000%1").arg(i)},
                        {"collection", "modland"},
                        {"title", QString("T%1").arg(i)},
                        {"filename", QString("t%1.mod").arg(i)},
                        {"download_url", server.baseUrl() + QString("/broken/t%1.mod").arg(i)}};
  queue->addRows(catalogueRows(rows), true, true);
  ASSERT_EQ(queue->queue().size(), 5);
  runTask(queue->playAt(0));
  waitFor([&] { return messages.contains("shellNetworkUnavailable"); });
  EXPECT_EQ(messages,
            (QStringList{"shellDownloadFailedSkipping: T0", "shellDownloadFailedSkipping: T1",
                         "shellDownloadFailedSkipping: T2", "shellNetworkUnavailable"}));
  EXPECT_EQ(requestsUnder("/broken/t3"), 0) << "the fourth entry is not tried";
}

// A tune looked up while the service is unreachable is not remembered as unknown: the
// next play asks again and names the queue's rows.
TEST_F(DownloadRoadPlayTest, ASidTuneLookedUpOfflineIsAskedAgain) {
  const QString md5 = QStringLiteral("0123456789abcdef0123456789abcdef");
  engine.sidMd5V = md5;
  const QString path = home.path() + "/tune.sid";
  QFile(path).open(QIODevice::WriteOnly);
  TrackRecord second = localRecord(path, {}, QString("tune"));
  second.subsongIdx = 1;
  queue->addLocalTracks({localRecord(path, {}, QString("tune")), second}, true);
  TestAccess<QuavenDb>::setBaseUrl(QStringLiteral("http://127.0.0.1:1"));  // offline
  runTask(applyLocalSidMeta(path, *queue, engine));
  EXPECT_FALSE(runTask(db->getSidInfoCache(md5))) << "no answer is no miss";

  TestAccess<QuavenDb>::setBaseUrl(server.baseUrl());
  server.setRpc("get_sid_info", [md5](const ServerRequest&) {
    return ServerResponse::json(QJsonArray{QJsonObject{
        {"md5", md5},
        {"subsongs", QJsonArray{QJsonObject{{"idx", 1}, {"length_ms", 90000}, {"name", "Intro"}},
                                QJsonObject{{"idx", 2}, {"name", "Ending"}}}}}});
  });
  runTask(applyLocalSidMeta(path, *queue, engine));
  const auto cached = runTask(db->getSidInfoCache(md5));
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached->size(), 2);
  const QList<QueueEntry> rows = queue->entries();
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(rows[0].title, QStringLiteral("Intro"));
  EXPECT_EQ(rows[1].title, QStringLiteral("Ending"));

  // Once cached, even as unknown, the service is not asked again.
  server.clearLog();
  runTask(applyLocalSidMeta(path, *queue, engine));
  EXPECT_TRUE(server.requestsTo("/rpc/get_sid_info").isEmpty());
}

TEST(SidArtists, MergedByFirstSpelling) {
  EXPECT_EQ(mergeArtists(QString("Alpha & Beta"), QString("beta; Gamma")), "Alpha, Beta, Gamma");
  EXPECT_EQ(mergeArtists(std::nullopt, std::nullopt), std::nullopt);
  EXPECT_EQ(mergeArtists(QString(""), QString("X")), "X");
}
