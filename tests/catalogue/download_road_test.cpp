/*
 * Runs QuavenDb::downloadToLibrary from catalogue row to stored file against a local server. A
 * typical test programs an answer for a path, builds a row whose download_url points at it, runs
 * the task, then checks the returned path, the bytes on disk or the exception. The archive tests
 * also count requests, because a member already unpacked must be served from disk. Folder locks
 * are tested on their own at the end, with jobs that only sleep. The time scale, the download
 * display and the ambient cancel token are reached through static calls, so a test that changes
 * the scale changes it for the code under test too.
 */
#include "download_road_fixture.h"

#include <QJsonDocument>
#include <QProcess>
#include <QSaveFile>
#include <QCoro/QCoroTimer>
#include <zlib.h>

namespace {

// Song in the server's own data whose row expands to the three members of pixel-harbour.zip.
const QString kDocks = QStringLiteral("5b1f0c2e-6a3d-4c8e-9f10-1a2b3c4d5e07");

// Defaults depend on contains(), not on the value, so a row that sets collection to an empty
// string keeps it; the hostile rows need that. The fields come in by value, which leaves the
// caller's object untouched.
QJsonObject songRow(const QString& url, QJsonObject fields) {
  // A row without song_id ends up with an empty string, because toString() on the missing value
  // yields one.
  fields.insert(QStringLiteral("song_id"), fields.value(QStringLiteral("song_id")).toString());
  if (!fields.contains(QStringLiteral("collection")))
    fields.insert(QStringLiteral("collection"), QStringLiteral("modland"));
  if (!fields.contains(QStringLiteral("filename")))
    fields.insert(QStringLiteral("filename"), QStringLiteral("tune.mod"));
  // Inserted last, so it wins over any download_url among the fields.
  fields.insert(QStringLiteral("download_url"), url);
  return fields;
}

QByteArray gzip(const QByteArray& raw) {
  z_stream z{};
  // Adding 16 to MAX_WBITS makes zlib write a gzip header and trailer instead of its own; 15 + 16
  // = 31 with the usual MAX_WBITS.
  deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // deflateBound is asked after the stream is set up, since the bound depends on the chosen
  // parameters. With that much room, the single Z_FINISH call below can write the whole stream.
  QByteArray out(int(deflateBound(&z, uLong(raw.size()))) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.constData()));
  z.avail_in = uInt(raw.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  deflate(&z, Z_FINISH);
  // The buffer was sized for the worst case; total_out is what was really written. Without the
  // cut, zero bytes would trail the gzip data.
  out.resize(int(z.total_out));
  deflateEnd(&z);
  return out;
}

}  // namespace

// Catalogue names are outside input: whatever they hold, the file lands inside the online
// library, and nothing is written anywhere else.
TEST_F(DownloadRoadTest, HostileCatalogueNamesStayInsideTheOnlineLibrary) {
  server.serveBytes(QStringLiteral("/f/tune.mod"), module("signal_bloom.mod"));
  const QString u = url(QStringLiteral("/f/tune.mod"));
  // The rows all fetch the same valid module, so only the names differ. They mix dot segments,
  // dots padded with spaces, backslashes, an absolute path and an empty collection, placed in
  // different fields because the folder can come from the album, the artist or the platform.
  const QList<QJsonObject> rows = {
      songRow(u, {{"collection", ".."}, {"album_id", ".."}, {"filename", "../../../escape.mod"}}),
      songRow(u, {{"collection", "vgmrips"}, {"album_id", " .. "}, {"filename", ".."}}),
      songRow(u, {{"collection", "../.."}, {"album", ".."}, {"artist_names", QJsonArray{".."}}}),
      songRow(u, {{"collection", "."}, {"platform", "/"}, {"filename", "..\\..\\x.mod"}}),
      songRow(u, {{"collection", ""}, {"album_id", "a/../../b"}, {"filename", "/etc/passwd"}}),
      songRow(u, {{"artist_names", QJsonArray{"."}}, {"album", "..."}, {"filename", "./../."}}),
  };
  for (const QJsonObject& o : rows) {
    SCOPED_TRACE(QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString());
    const SearchResult r = row(o);
    // The artwork folder is derived from the same row, so it has to obey the same boundary as the
    // song.
    EXPECT_TRUE(QuavenDb::isInsideRoot(QuavenDb::artworkDirForResult(r), root()));
    const QString path = runTask(QuavenDb::downloadToLibrary(r));
    EXPECT_TRUE(QuavenDb::isInsideRoot(path, root())) << path.toStdString();
    EXPECT_TRUE(isFile(path));
  }
  // The loop above sees only the returned path; this walk also catches a stray file written
  // elsewhere under the home folder. The database is matched by prefix, so files whose names
  // merely extend quaven_local.db pass as well.
  for (const QString& f : filesUnderHome())
    EXPECT_TRUE(f.startsWith("documents/online/") || f.startsWith("quaven_local.db"))
        << f.toStdString();
}

// The body is spooled beside its target and renamed into place only when whole: a cut,
// stalled, cancelled or HTML answer leaves nothing that a later existence check accepts.
TEST_F(DownloadRoadTest, AnInterruptedDownloadLeavesNoAcceptedFile) {
  catalogue_timing::setScale(0.01);  // the 30 s silence limit becomes 300 ms
  const QByteArray body = module("night_ferry.mod");
  // The answer is a function, so each request gets a freshly built response.
  struct Case {
    const char* name;
    std::function<ServerResponse()> answer;
  };
  const QList<Case> cases = {
      {"cut",
       [&] {
         ServerResponse r = ServerResponse::bytes(body);
         r.closeAfterBytes = body.size() / 2;
         return r;
       }},
      {"stalled",
       [&] {
         ServerResponse r = ServerResponse::bytes(body);
         r.stallAfterBytes = body.size() / 2;
         return r;
       }},
      {"html", [] { return ServerResponse::html(200, "<!DOCTYPE html><html>check</html>"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = QStringLiteral("/cut/%1.mod").arg(QLatin1String(c.name));
    // The handler refers to the loop's case, which lives in the list until the test ends;
    // serveBytes replaces the handler for this path further down.
    server.setPath(path, [&c](const ServerRequest&) { return c.answer(); });
    const SearchResult r =
        row(songRow(url(path), {{"filename", QString::fromLatin1(c.name) + ".mod"}}));
    EXPECT_ANY_THROW(runTask(QuavenDb::downloadToLibrary(r)));
    // localPath works the name out from the row alone, so it can be asked even though the download
    // failed. The retry below must return exactly this path.
    const QString target = QuavenDb::localPath(r);
    EXPECT_FALSE(QFileInfo::exists(target));
    // The next attempt gets the whole file, not a leftover.
    server.serveBytes(path, body);
    EXPECT_EQ(runTask(QuavenDb::downloadToLibrary(r)), target);
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), body);
  }
  // A transfer stopped midway (the process killed) never reached the target's name.
  server.setPath(QStringLiteral("/slow.mod"), [&](const ServerRequest&) {
    ServerResponse r = ServerResponse::bytes(body);
    r.stallAfterBytes = body.size() / 2;
    r.stallMs = -1;
    return r;
  });
  // Back at full scale the silence limit is 30 s again, far beyond the 300 ms spin, so the stalled
  // transfer is still open when it is cancelled.
  catalogue_timing::setScale(1.0);
  const SearchResult slow =
      row(songRow(url(QStringLiteral("/slow.mod")), {{"filename", "slow.mod"}}));
  // The task starts running at this call, before anyone waits for it. It is started outside any
  // token, which puts it under the ambient one that cancelAmbientDownloads cancels.
  auto running = QuavenDb::downloadToLibrary(slow);
  spinFor(300);
  EXPECT_FALSE(QFileInfo::exists(QuavenDb::localPath(slow)));
  QuavenDb::cancelAmbientDownloads();
  EXPECT_THROW(runTask(std::move(running)), DownloadCancelledException);
  EXPECT_FALSE(QFileInfo::exists(QuavenDb::localPath(slow)));
}

// All three rows say format_ext "vgm", so the file name's extension decides: a.vgz is inflated to
// its 4004 bytes, b.vgm keeps the same gzip bytes as served, and c.vgz, cut in half, is stored as
// it came instead of failing.
TEST_F(DownloadRoadTest, GzipIsInflatedOnlyForItsExtensionsAndStaysRawWhenBroken) {
  const QByteArray vgm = QByteArray("Vgm ") + QByteArray(4000, 'x');
  const QByteArray packed = gzip(vgm);
  struct Case {
    const char* file;
    QByteArray served, stored;
  };
  const QList<Case> cases = {
      {"a.vgz", packed, vgm},
      {"b.vgm", packed, packed},
      {"c.vgz", packed.left(packed.size() / 2), packed.left(packed.size() / 2)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const QString p = QStringLiteral("/gz/") + QLatin1String(c.file);
    server.serveBytes(p, c.served);
    const QString path = runTask(QuavenDb::downloadToLibrary(
        row(songRow(url(p), {{"filename", QLatin1String(c.file)}, {"format_ext", "vgm"}}))));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), c.stored);
  }
}

// Covers both outcomes of a bot check: a page that yields to the cookie gives the song, and a page
// that stays HTML becomes a failure.
TEST_F(DownloadRoadTest, AnHtmlBotPageIsAnsweredOnceThenRefusedAsGone) {
  server.setBotCheck(QStringLiteral("/files/songs/signal_bloom.mod"));
  const SearchResult r = SearchResult::fromJson(server.data().songRow(
      *server.data().song(QStringLiteral("5b1f0c2e-6a3d-4c8e-9f10-1a2b3c4d5e01")),
      server.baseUrl()));
  const QString path = runTask(QuavenDb::downloadToLibrary(r));
  EXPECT_TRUE(isFile(path)) << "the verified cookie lets the second request through";

  server.setPath(QStringLiteral("/page.mod"), [](const ServerRequest&) {
    return ServerResponse::html(200, "<!DOCTYPE html><html>still a page</html>");
  });
  const auto e = expectThrow<DownloadHttpException>(QuavenDb::downloadToLibrary(
      row(songRow(url(QStringLiteral("/page.mod")), {{"filename", "page.mod"}}))));
  ASSERT_TRUE(e);
  // The server answered 200; the 404 is the download's own verdict on an HTML body, so callers
  // treat the song as missing.
  EXPECT_EQ(e->status(), 404);
  ASSERT_TRUE(QuavenDb::downloadStatus().value());
  EXPECT_TRUE(QuavenDb::downloadStatus().value()->error.has_value()) << "shown for 6 s";
}

// Two members of one album archive asked for together: one transfer, one unpacking, and the
// second finds its member on disk once the first released the folder.
TEST_F(DownloadRoadTest, TwoMembersOfOneArchiveShareOneFetch) {
  const SearchResult album =
      SearchResult::fromJson(server.data().songRow(*server.data().song(kDocks), server.baseUrl()));
  const QList<SearchResult> members = QuavenDb::subsongRowsFromServer(album);
  ASSERT_EQ(members.size(), 3);
  // Both tasks are started before either is waited for, so the second request arrives while the
  // first still holds the folder. Waiting for the first in between would only test the copy on
  // disk.
  auto a = QuavenDb::downloadToLibrary(members[0]);
  auto b = QuavenDb::downloadToLibrary(members[1]);
  const QString first = runTask(std::move(a));
  const QString second = runTask(std::move(b));
  EXPECT_TRUE(first.endsWith(QStringLiteral("/01 Title.mod")));
  EXPECT_TRUE(second.endsWith(QStringLiteral("/02 Docks.mod")));
  EXPECT_TRUE(isFile(first) && isFile(second));
  int gets = 0;
  // The log can hold other methods for the same address, so only GETs count as transfers.
  for (const ServerRequest& q :
       server.requestsTo(QStringLiteral("/files/albums/pixel-harbour.zip")))
    gets += q.method == "GET";
  EXPECT_EQ(gets, 1);
  EXPECT_FALSE(QuavenDb::folderLockHeld(QFileInfo(first).absolutePath()));

  // Played again: from disk, without a request.
  server.clearLog();
  // The third member was never asked for before. It is on disk because the first fetch unpacked
  // the whole archive.
  EXPECT_EQ(runTask(QuavenDb::downloadToLibrary(members[2])).section('/', -1),
            QStringLiteral("03 Finale.mod"));
  EXPECT_EQ(runTask(QuavenDb::downloadToLibrary(members[0])), first);
  EXPECT_TRUE(server.requestsTo(QStringLiteral("/files/albums/pixel-harbour.zip")).isEmpty());
}

// The rows name a member the archive lacks. "song.xm" finds Disk 1/song.mod by base name, although
// song.txt shares it; "tune.xm" matches no name and falls back to rank; "Disk 2/intro.mod" fails
// instead of accepting song.mod; and an archive without any music reports its contents.
TEST_F(DownloadRoadTest, ArchiveTriageWhenTheMemberIsNotWhereTheRowSays) {
  const QByteArray mod = module("coastline.mod");
  server.serveBytes(QStringLiteral("/a/set.zip"),
                    storedZip({{"Disk 1/song.mod", mod}, {"song.txt", QByteArray(300, 'a')}}));
  server.serveBytes(QStringLiteral("/a/notes.zip"),
                    storedZip({{"readme.txt", "hello"}, {"cover.jpg", QByteArray(900, 'j')}}));
  const QString set = url(QStringLiteral("/a/set.zip"));
  struct Case {
    QString archive, filename, format;
    // A check receives the path or the error, whichever the download produced; the other one is
    // empty.
    std::function<void(const QString& path, const std::exception_ptr&)> check;
  };
  const QList<Case> cases = {
      {set, "song.xm", "xm",
       [](const QString& p, const std::exception_ptr&) {
         EXPECT_TRUE(p.endsWith("Disk 1/song.mod"));
       }},
      {set, "tune.xm", "xm",
       [](const QString& p, const std::exception_ptr&) {
         EXPECT_TRUE(p.endsWith("song.mod")) << "by rank";
       }},
      {set, "Disk 2/intro.mod", "mod",
       [](const QString&, const std::exception_ptr& e) {
         try {
           std::rethrow_exception(e);
         } catch (const CatalogueError& err) {
           EXPECT_TRUE(err.text().startsWith("Extraction produced nothing at the advertised path"));
         }
       }},
      {url(QStringLiteral("/a/notes.zip")), "tune.mod", "mod",
       [](const QString&, const std::exception_ptr& e) {
         try {
           std::rethrow_exception(e);
         } catch (const FormatUnsupportedException& err) {
           EXPECT_EQ(err.fileName(), QStringLiteral("tune.mod"));
           EXPECT_EQ(err.ext(), QStringLiteral("mod"));
           // The members are listed by name, not in archive order: readme.txt was stored first.
           EXPECT_EQ(err.detail(),
                     QStringLiteral("archive holds no supported format (cover.jpg, readme.txt)"));
         }
       }},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filename.toStdString());
    const SearchResult r = row(songRow(c.archive, {{"filename", c.filename},
                                                   {"format_ext", c.format},
                                                   {"album", QStringLiteral("Set %1").arg(++n)}}));
    QString path;
    std::exception_ptr error;
    try {
      path = runTask(QuavenDb::downloadToLibrary(r));
    } catch (...) {
      // Kept as a pointer so the check can rethrow it and catch the type that its case expects.
      error = std::current_exception();
    }
    c.check(path, error);
  }
}

TEST_F(DownloadRoadTest, FolderLocksRunJobsInCallOrderAndForgetTheFolderAfterwards) {
  const QString dir = root() + QStringLiteral("/modland/album");
  QStringList order;
  // The lock is a local of the coroutine, so it is held across the sleep and released only after "
  // out" has been recorded.
  auto job = [&](QString name, int ms) -> QCoro::Task<void> {
    const auto lock = co_await QuavenDb::lockFolder(dir);
    order << name + QStringLiteral(" in");
    co_await QCoro::sleepFor(std::chrono::milliseconds(ms));
    order << name + QStringLiteral(" out");
  };
  // The first job sleeps longest. Without the lock, b and c would enter during its 60 ms and leave
  // before it.
  auto a = job(QStringLiteral("a"), 60);
  auto b = job(QStringLiteral("b"), 10);
  auto c = job(QStringLiteral("c"), 10);
  // Waited for in another order than started, to show that the order of the calls decides and not
  // the order of the waits.
  runTask(std::move(c));
  runTask(std::move(a));
  runTask(std::move(b));
  EXPECT_EQ(order, (QStringList{"a in", "a out", "b in", "b out", "c in", "c out"}));
  EXPECT_FALSE(QuavenDb::folderLockHeld(dir));
}
