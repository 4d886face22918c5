// Opening files without import: which paths become which queue entries.
#include "sync/local_open.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "audio_fixtures.h"
#include "catalogue/archive_extraction.h"
#include "catalogue/format_metadata.h"
#include "catalogue/local_archives.h"
#include "catalogue/m3u_playlists.h"
#include "catalogue/quaven_db.h"
#include "persistence/local_db.h"
#include "support/catalogue_server.h"
#include "support/run_task.h"
#include "support/stored_zip.h"
#include "sync/sync_test_util.h"
#include "support/catalogue_access.h"

namespace {

// The constructor copies the bytes, so the result stays valid after the local fixture is gone.
QByteArray modBytes() {
  const auto b = qa::fixtures::mod();
  return QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size()));
}

// A format 0 MIDI file of the given events (delta time 0 each) after a tempo meta event.
QByteArray smf(const QByteArray& events) {
  QByteArray track =
      QByteArray::fromHex("00ff510307a120") + events + QByteArray::fromHex("00ff2f00");
  QByteArray out = QByteArray::fromHex("4d546864000000060000000100604d54726b");
  // The track length is written high byte first and counts the tempo and closing events too: 7 + 4
  // bytes around a 4-byte note-on give 15, stored as 00 00 00 0f.
  const quint32 n = quint32(track.size());
  out.append(char(n >> 24)).append(char(n >> 16)).append(char(n >> 8)).append(char(n));
  return out + track;
}
const QByteArray kSysex = QByteArray::fromHex("00f0064110421240f7");  // one SysEx message
const QByteArray kNoteOn = QByteArray::fromHex("00903c40");           // velocity 64
const QByteArray kNoteOnSilent = QByteArray::fromHex("00903c00");     // velocity 0: a note-off

SubsongInfo sub(int i, std::optional<QString> title = std::nullopt) {
  SubsongInfo s;
  s.index = i;
  s.sub = i;
  s.title = title;
  return s;
}

// One row of the decision table: the files to create, the paths to open, and the exact queue and
// notices expected, both in order.
struct Case {
  const char* name;
  QList<QPair<QString, QByteArray>> files;  // relative path -> bytes
  QStringList open;                         // relative paths
  QStringList entries;                      // "relative path|subsong|title"
  QList<LocalOpenNotice> notices;
};

class LocalOpen : public ::testing::Test {
protected:
  QTemporaryDir dir;
  QHash<QString, QList<SubsongInfo>> probes;  // by file name
  QHash<QString, QList<TrackRecord>> known;   // by absolute path
  QList<TrackRecord> archiveMembers;

  QString abs(const QString& rel) const { return QDir(dir.path()).filePath(rel); }

  LocalOpenServices services() {
    LocalOpenServices s;
    // Only .wav depends on this answer. The table still expects .mod, .xm, .mid, .nsf and .sid
    // files to be queued, so those must be accepted without it.
    s.canPlay = [](const QString& p) { return p.endsWith(".wav"); };
    s.probeSubsongs = [this](const QString& p) {
      // A file with no entry in probes counts as having one untitled subsong, number 0.
      return probes.value(p.section('/', -1), {sub(0)});
    };
    // Paths without a known row are left out of the answer instead of being mapped to an empty
    // list.
    s.knownRows = [this](const QStringList& paths) {
      QHash<QString, QList<TrackRecord>> out;
      for (const QString& p : paths)
        if (known.contains(p)) out.insert(p, known.value(p));
      return out;
    };
    // Nothing is unpacked: whatever archive is named, the prepared members come back, and their
    // files need not exist on disk.
    s.extractArchive = [this](const QString&, const std::atomic_bool*) { return archiveMembers; };
    s.archiveCacheDir = [this](const QString&) { return abs("cache"); };
    // Reports every file given as imported, which is what lets the preset case expect
    // presetsImported.
    s.importMilkFiles = [](const QStringList& f) { return int(f.size()); };
    s.importPresetsFromDir = [](const QString&) { return 0; };
    return s;
  }

  void write(const QString& rel, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(abs(rel)).absolutePath());
    QFile f(abs(rel));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }

  // Gives each entry the form used in the table, with a dash for a missing title so that it
  // differs from an empty one.
  QStringList describe(const QList<TrackRecord>& entries) const {
    QStringList out;
    for (const TrackRecord& e : entries)
      out << QDir(dir.path()).relativeFilePath(e.filePath) + "|" + QString::number(e.subsongIdx) +
                 "|" + e.title.value_or("-");
    return out;
  }
};

TEST_F(LocalOpen, DecisionTable) {
  // The title carries the extension on purpose: the expected rows read m1 (1) and m1 (2), so the
  // extension has to go before the subsong number is added.
  TrackRecord member;
  member.filePath = abs("cache/m1.mod");
  member.title = "m1.mod";
  member.formatExt = "mod";
  member.metaAlbum = "pack.zip";
  // Some rows rest on what is not created. gone.mod is opened without existing and adds nothing,
  // whereas a.mod and b.mod exist only as playlist lines and still become entries. A line without
  // #EXTINF is titled by its position, hence the title 1 for a.mod. song.mid holds only SysEx like
  // sysex.mid, but its name does not start with sys, so it is queued.
  const Case cases[] = {
      {"a folder in path order, pictures and hidden or companion files left out",
       {{"f/b.MOD", modBytes()},
        {"f/A.xm", modBytes()},
        {"f/cover.jpg", "jpg"},
        {"f/.hidden.mod", modBytes()},
        {"f/Instruments/x.mod", modBytes()},
        {"f/sub/c.wav", "wav"}},
       {"f"},
       {"f/A.xm|0|A", "f/b.MOD|0|b", "f/sub/c.wav|0|c"},
       {}},
      {"a SysEx-only MIDI named sys* is set-up data",
       {{"sysex.mid", smf(kSysex)}},
       {"sysex.mid"},
       {},
       {LocalOpenNotice::nothingPlayable}},
      {"a velocity-0 note-on is a note-off",
       {{"system.midi", smf(kSysex + kNoteOnSilent)}},
       {"system.midi"},
       {},
       {LocalOpenNotice::nothingPlayable}},
      {"one sounding note makes it music",
       {{"sysex.mid", smf(kSysex + kNoteOn)}, {"song.mid", smf(kSysex)}},
       {"sysex.mid", "song.mid"},
       {"sysex.mid|0|sysex", "song.mid|0|song"},
       {}},
      {"nothing playable",
       {{"notes.txt", "hi"}, {"x.qqq", "?"}},
       {"notes.txt", "x.qqq", "gone.mod"},
       {},
       {LocalOpenNotice::nothingPlayable}},
      {"twelve untitled subsongs, a known row standing in for the fourth",
       {{"game.nsf", "NESM"}},
       {"game.nsf"},
       {"game.nsf|0|game (1)", "game.nsf|1|game (2)", "game.nsf|2|game (3)", "game.nsf|3|Known",
        "game.nsf|4|game (5)", "game.nsf|5|game (6)", "game.nsf|6|game (7)", "game.nsf|7|game (8)",
        "game.nsf|8|game (9)", "game.nsf|9|game (10)", "game.nsf|10|game (11)",
        "game.nsf|11|game (12)"},
       {}},
      {"a playlist naming the file once among others names it but does not split it",
       {{"al/song.sid", "PSID"},
        {"al/other.sid", "PSID"},
        {"al/album.m3u", "song.sid::SID,1,Song Title\nother.sid::SID,1,Other\n"}},
       {"al/song.sid"},
       {"al/song.sid|0|Song Title"},
       {}},
      {"M3U entries in playlist order",
       {{"list.m3u", "#EXTM3U\na.mod\n#EXTINF:90,Intro\nb.mod\n"}},
       {"list.m3u"},
       {"a.mod|0|1", "b.mod|0|Intro"},
       {}},
      {"an empty playlist",
       {{"empty.m3u", "#EXTM3U\n"}},
       {"empty.m3u"},
       {},
       {LocalOpenNotice::playlistUnreadable}},
      {"an archive's modules expanded into subsongs",
       {{"pack.zip", "zip"}},
       {"pack.zip"},
       {"cache/m1.mod|0|m1 (1)", "cache/m1.mod|1|m1 (2)"},
       {LocalOpenNotice::extractingArchive}},
      {"presets are imported, never queued",
       {{"nice.milk", "[preset]"}},
       {"nice.milk"},
       {},
       {LocalOpenNotice::presetsImported}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // This removes the folder itself as well as its contents, so it is created again before the
    // case's files are written.
    QDir(dir.path()).removeRecursively();
    QDir().mkpath(dir.path());
    for (const auto& [rel, bytes] : c.files) write(rel, bytes);
    probes.clear();
    // Twelve subsongs without titles make the resolver number them from 1, so index 0 becomes game
    // (1) and index 11 becomes game (12).
    probes.insert("game.nsf", [] {
      QList<SubsongInfo> s;
      for (int i = 0; i < 12; ++i) s << sub(i);
      return s;
    }());
    probes.insert("m1.mod", {sub(0), sub(1)});
    known.clear();
    // The known row covers subsong 3 alone. It replaces what would be game (4), and the other
    // eleven are still built from the probe. It is set for every case but matters only where
    // game.nsf is opened.
    TrackRecord k;
    k.id = "k3";
    k.filePath = abs("game.nsf");
    k.subsongIdx = 3;
    k.title = "Known";
    known.insert(k.filePath, {k});
    archiveMembers = {member};
    QList<LocalOpenNotice> notices;
    // A new resolver for each case keeps anything it may remember from reaching the next one.
    LocalOpenResolver resolver(services(), [&](LocalOpenNotice n) { notices << n; });
    QStringList paths;
    for (const QString& rel : c.open) paths << abs(rel);
    const QList<TrackRecord> entries = resolver.tracksForLocalPaths(paths);
    EXPECT_EQ(describe(entries), c.entries);
    EXPECT_EQ(notices, c.notices);
  }
  // The known row keeps its identity, so favourites and play counts carry over.
  write("game.nsf", "NESM");
  // The probes and the known row are still those of the last case; only the file had to be written
  // again, since each case clears the folder.
  LocalOpenResolver resolver(services());
  EXPECT_EQ(resolver.tracksForLocalPath(abs("game.nsf"))[3].id, "k3");
}

// A playlist of a million lines adds as many entries as the queue holds and says it was cut,
// whatever the size of its file (6 MB, or 16 MB of longer names), and asks the library about
// its files once.
TEST_F(LocalOpen, APlaylistOfAMillionLinesAddsAQueueFullAndSaysSo) {
  // The two endings give lines of about 5.6 and 15.6 bytes on average, which is where the two file
  // sizes come from.
  for (const QByteArray& tail : {QByteArray(".s"), QByteArray("-long-name.s")}) {
    SCOPED_TRACE(tail.constData());
    QByteArray text("#EXTM3U\n");
    text.reserve(14 << 20);
    // Names repeat after 3000 lines and are written in base 36: line index 10 gives a, and 2999
    // gives 2bb. The library therefore has far fewer distinct files to look up than the playlist
    // has lines.
    for (int i = 0; i < 1000000; ++i) text += QByteArray::number(i % 3000, 36) + tail + "\n";
    write("huge.m3u", text);
    TrackRecord k;
    k.id = "k7";
    // Line index 7 is the only one of the first 3000 to name this file, so its known title must
    // show at entry 7.
    k.filePath = abs("7" + tail);
    k.title = "Known seven";
    known = {{k.filePath, {k}}};
    int lookups = 0;
    LocalOpenServices s = services();
    // The capture copies the old callback before the assignment replaces it, so inner calls the
    // fixture's lookup and not this wrapper.
    s.knownRows = [this, &lookups, inner = s.knownRows](const QStringList& paths) {
      ++lookups;
      return inner(paths);
    };
    QList<LocalOpenNotice> notices;
    LocalOpenResolver resolver(s, [&](LocalOpenNotice n) { notices << n; });
    const QList<TrackRecord> entries = resolver.tracksForLocalPaths({abs("huge.m3u")});
    ASSERT_EQ(entries.size(), LocalOpenResolver::kMaxPlaylistRows);
    // Entry 6 has no title of its own and gets its position, 7. Entry 7 would be titled 8, but the
    // library row's title takes precedence.
    EXPECT_EQ(describe(entries).mid(6, 2),
              QStringList({"6" + tail + "|0|7", "7" + tail + "|0|Known seven"}));
    EXPECT_EQ(notices, QList<LocalOpenNotice>{LocalOpenNotice::playlistCapped});
    EXPECT_EQ(lookups, 2) << "the paths opened, then the playlist's files: one query each";
  }
}

// A playlist in the application's own folders names files inside its own folder only, so
// an absolute entry never makes a row (and a later delete) reach another file; one of the
// user's may name a file anywhere.
TEST_F(LocalOpen, AbsoluteEntriesReachOutOnlyFromTheUsersOwnPlaylists) {
  // Both playlists hold the same absolute line, so the different results can come only from where
  // each playlist lies.
  write("outside/secret.mod", modBytes());
  write("user/list.m3u", (abs("outside/secret.mod") + "\n").toUtf8());
  write("docs/online/modland/x/list.m3u", (abs("outside/secret.mod") + "\n").toUtf8());
  // This setting is shared by the whole process. It is cleared at the end of the test, because the
  // temporary folder it points into goes away with the fixture.
  TestAccess<QuavenDb>::setDocumentsDir(abs("docs"));
  LocalOpenResolver resolver(services());
  EXPECT_EQ(describe(resolver.tracksForLocalPath(abs("user/list.m3u"))),
            QStringList{"outside/secret.mod|0|1"});
  // Only the file name of the absolute entry survives, placed in the playlist's own folder. An
  // entry is made even though no such file exists there.
  EXPECT_EQ(describe(resolver.tracksForLocalPath(abs("docs/online/modland/x/list.m3u"))),
            QStringList{"docs/online/modland/x/secret.mod|0|1"});
  TestAccess<QuavenDb>::setDocumentsDir(QString());
}

TEST_F(LocalOpen, AnArchiveWithNothingPlayableSaysSo) {
  write("empty.zip", "zip");
  archiveMembers.clear();
  QList<LocalOpenNotice> notices;
  LocalOpenResolver resolver(services(), [&](LocalOpenNotice n) { notices << n; });
  EXPECT_TRUE(resolver.tracksForLocalPaths({abs("empty.zip")}).isEmpty());
  // The extraction notice comes first, because the archive is known to be empty only once its
  // members have been returned.
  EXPECT_EQ(notices, QList<LocalOpenNotice>(
                         {LocalOpenNotice::extractingArchive, LocalOpenNotice::archiveEmpty}));
}

// The opening thread with the real engine: a zip of modules plays from its cache folder,
// and the rows reach the UI thread in order.
TEST_F(LocalOpen, AZipOfModulesOpensFromTheArchiveCache) {
  archives::setWorkerProgram(QStringLiteral(QUAVEN_EXTRACT_PROGRAM));
  // Clearing the cache makes this run unpack the zip instead of finding files left by an earlier
  // one.
  QDir(localarchives::cacheRoot()).removeRecursively();
  // The zip stores b before a, so the order expected below has to come from sorting. info.txt is
  // there to be left out.
  write("tunes.zip", storedZip({{"b.mod", modBytes()}, {"a.mod", modBytes()}, {"info.txt", "x"}}));
  write("loose.mod", modBytes());
  LocalOpenServices s = LocalOpenServices::standard(nullptr);
  LocalOpenJob job({abs("tunes.zip"), abs("loose.mod")}, s);
  QSignalSpy rows(&job, &LocalOpenJob::rows);
  QSignalSpy done(&job, &LocalOpenJob::finished);
  // Waiting runs this thread's event loop, which lets signals sent from another thread arrive. The
  // limit turns a stuck job into a failure.
  ASSERT_TRUE(done.wait(30000));
  QList<TrackRecord> all;
  // The job may hand over its entries in several signals, so they are joined in order of arrival
  // before being compared.
  for (const auto& call : rows) all += call.at(0).value<QList<TrackRecord>>();
  QStringList names;
  for (const TrackRecord& t : all) names << QFileInfo(t.filePath).fileName();
  // Members are sorted within their archive only; loose.mod comes last because it was opened
  // second.
  EXPECT_EQ(names, QStringList({"a.mod", "b.mod", "loose.mod"}));
  EXPECT_TRUE(all.first().filePath.startsWith(localarchives::cacheRoot()));
}

// Amiga player files unpacked from an archive are looked up in one batch before they are
// split: the single lookups that follow answer from memory, and each file becomes one entry
// per playable subsong the service names.
TEST_F(LocalOpen, AmigaPlayerFilesOfAnArchiveAreLookedUpInOneBatch) {
  CatalogueServer server;
  ASSERT_TRUE(server.listen());
  // The address, the library and the info service are shared by the process, so they are pointed
  // at this test's server and database before the job starts.
  TestAccess<QuavenDb>::setBaseUrl(server.baseUrl());
  LocalDb db(abs("quaven_local.db"));
  ASSERT_TRUE(runTask(db.initialize()));
  TestAccess<QuavenDb>::setLibrary(&db);
  // Drops answers already held in memory, which could otherwise keep the expected request from
  // being sent.
  TestAccess<UadeInfoService>::reset();
  // Replies with two subsongs for each hash asked about, so two files must give four entries.
  // Echoing the hash lets each answer be matched to its file.
  server.setRpc("get_uade_info_batch", [](const ServerRequest& r) {
    QJsonArray rows;
    for (const QJsonValue& md5 : r.json().value("p_md5s").toArray())
      rows.append(QJsonObject{
          {"md5", md5},
          {"subsong_count", 2},
          {"authors", QJsonArray{"Kettle"}},
          {"subsongs", QJsonArray{QJsonObject{{"idx", 0}, {"length_ms", 4000}},
                                  QJsonObject{{"idx", 1}, {"length_ms", 5000}}}}});
    return ServerResponse::json(rows);
  });
  archives::setWorkerProgram(QStringLiteral(QUAVEN_EXTRACT_PROGRAM));
  QDir(localarchives::cacheRoot()).removeRecursively();
  // The length is given because the text contains a zero byte; without it the array would end
  // after the first ten bytes.
  const QByteArray tfmx("TFMX-SONG \0\1\2\3", 14);
  // The different endings give the two files different hashes, so the batch must carry two. They
  // are stored in reverse of the order expected below.
  write("amiga.zip", storedZip({{"mdat.harbour", tfmx + "one"}, {"mdat.docks", tfmx + "two"}}));
  LocalOpenJob job({abs("amiga.zip")}, LocalOpenServices::standard(&db));
  QSignalSpy rows(&job, &LocalOpenJob::rows);
  QSignalSpy done(&job, &LocalOpenJob::finished);
  ASSERT_TRUE(done.wait(30000));
  QList<TrackRecord> all;
  for (const auto& call : rows) all += call.at(0).value<QList<TrackRecord>>();
  QStringList got;
  for (const TrackRecord& t : all)
    got << QFileInfo(t.filePath).fileName() + "|" + QString::number(t.subsongIdx) + "|" +
               t.artist.value_or("-");
  EXPECT_EQ(got, QStringList({"mdat.docks|0|Kettle", "mdat.docks|1|Kettle",
                              "mdat.harbour|0|Kettle", "mdat.harbour|1|Kettle"}));
  const QList<ServerRequest> batches = server.requestsTo("/rpc/get_uade_info_batch");
  // Stops the test here if the count is wrong, since the next check reads the first element.
  ASSERT_EQ(batches.size(), 1);
  EXPECT_EQ(batches[0].json().value("p_md5s").toArray().size(), 2);
  // No request for a single file may appear, which shows that the later lookups were answered from
  // the batch.
  EXPECT_TRUE(server.requestsTo("/rpc/get_uade_info").isEmpty());
  // The shared pointer must be cleared before db is destroyed at the end of this test.
  TestAccess<QuavenDb>::setLibrary(nullptr);
  TestAccess<UadeInfoService>::reset();
}

}  // namespace
