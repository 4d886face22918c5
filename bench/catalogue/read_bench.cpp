// Reads a 500-row search page and a 2,000-row playlist through the catalogue client from
// the loopback server, and prints the CPU time per row of reading the answer (JSON parsing
// and the row records; the best of its rounds), the wall time per row of the whole call
// (the loopback transfer included; the median), and the process's peak memory. Goal: under
// 5 µs a row to read.

#include "bench_support.h"
#include "catalogue/json_fast.h"
#include "catalogue/quaven_db.h"
#include "support/catalogue_server.h"
#include "support/catalogue_access.h"

#include <QLoggingCategory>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <sys/resource.h>

namespace {

using catalogue_bench::statusKb;

constexpr int kRounds = 21;

// A catalogue row as search pages carry them: texts, numbers, lists, a podium now and then.
QJsonObject songRow(int i) {
  QJsonObject o{
      {QStringLiteral("song_id"),
       QStringLiteral("5b1f0c2e-6a3d-4c8e-9f10-%1").arg(i, 12, 10, QLatin1Char('0'))},
      {QStringLiteral("collection"), i % 3 ? QStringLiteral("modland") : QStringLiteral("vgmrips")},
      {QStringLiteral("title"), QStringLiteral("Tune number %1 of the harbour").arg(i)},
      {QStringLiteral("filename"), QStringLiteral("tune_%1.mod").arg(i)},
      {QStringLiteral("album"), QStringLiteral("Album %1").arg(i / 10)},
      {QStringLiteral("album_id"), QStringLiteral("album-%1").arg(i / 10)},
      {QStringLiteral("format_ext"), QStringLiteral("mod")},
      {QStringLiteral("download_url"),
       QStringLiteral("https://files.example/modland/tune_%1.mod").arg(i)},
      {QStringLiteral("file_size"), 20000 + i},
      {QStringLiteral("year"), 1990 + i % 10},
      {QStringLiteral("artist_names"),
       QJsonArray{QStringLiteral("Nova Drift"), QStringLiteral("Mira Tone")}},
      {QStringLiteral("artist_ids"),
       QJsonArray{QStringLiteral("7c2d41a0-0001"), QStringLiteral("7c2d41a0-0002")}},
      {QStringLiteral("total_count"), 5000},
      {QStringLiteral("platform"), QStringLiteral("Amiga")},
      {QStringLiteral("rating"), 3.5 + (i % 10) / 10.0},
      {QStringLiteral("popularity"), i % 97},
      {QStringLiteral("artwork_url"),
       QStringLiteral("https://images.example/albums/%1.png").arg(i / 10)},
      {QStringLiteral("track_position"), i % 10 + 1},
      {QStringLiteral("total_length_ms"), 180000 + i},
      {QStringLiteral("has_video"), i % 7 == 0}};
  if (i % 5 == 0)
    o.insert(QStringLiteral("compo_podium"),
             QJsonObject{{QStringLiteral("rank"), i % 3 + 1},
                         {QStringLiteral("competition_id"), 7},
                         {QStringLiteral("competition_name"), QStringLiteral("Amiga music")},
                         {QStringLiteral("party"), QStringLiteral("Harbour Party 1994")}});
  return o;
}

// Playlist entries: catalogue rows, some naming a subsong, some files outside the catalogue.
QJsonObject playlistRow(int i) {
  if (i % 10 == 9)
    return QJsonObject{
        {QStringLiteral("filename"), QJsonValue()},
        {QStringLiteral("track_position"), i + 1},
        {QStringLiteral("ext_ref"),
         QJsonObject{{QStringLiteral("file_name"), QStringLiteral("mine_%1.xm").arg(i)},
                     {QStringLiteral("title"), QStringLiteral("Mine %1").arg(i)},
                     {QStringLiteral("duration_s"), 61.5}}}};
  QJsonObject o = songRow(i);
  o.insert(QStringLiteral("track_position"), i + 1);
  if (i % 4 == 0) {
    o.insert(QStringLiteral("track_count"), 3);
    o.insert(QStringLiteral("tracks"),
             QJsonArray{
                 QJsonObject{{QStringLiteral("subsong"), 0},
                             {QStringLiteral("title"), QStringLiteral("A")}},
                 QJsonObject{{QStringLiteral("subsong"), 1}, {QStringLiteral("length_ms"), 90000}},
                 QJsonObject{{QStringLiteral("subsong"), 2}}});
    o.insert(QStringLiteral("ext_ref"), QJsonObject{{QStringLiteral("subsong_idx"), 1}});
  }
  return o;
}

QByteArray jsonOf(int rows, QJsonObject (*make)(int)) {
  QJsonArray a;
  for (int i = 0; i < rows; ++i) a.append(make(i));
  return QJsonDocument(a).toJson(QJsonDocument::Compact);
}

// CPU time of this thread: the machine may be shared, and reading is pure computation.
double threadCpuUs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e6 + ts.tv_nsec / 1e3;
}

// Pages this thread faulted in so far. Reading a long list touches megabytes: where the
// allocator hands back pages it had returned to the system, each is faulted in again, and
// on a loaded virtual machine that cost more than the reading itself.
long minorFaults() {
  rusage ru{};
  getrusage(RUSAGE_THREAD, &ru);
  return ru.ru_minflt;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Figures {
  double readUsPerRow;
  double parseUsPerRow;  // of which the JSON parser's
  double callUsPerRow;
  double faultsPerRound;  // median, while reading
};

// Reading alone: what the client does with the bytes once they are in (parse, rows). The
// JSON parsing's share is timed apart, on the same bytes.
Figures measure(const QByteArray& body, int rows,
                const std::function<QList<SearchResult>(const RpcAnswer&)>& readRows,
                const std::function<qsizetype()>& call) {
  std::vector<double> reads, parses, calls, faults;
  const RpcAnswer answer{200, body, QStringLiteral("application/json; charset=utf-8")};
  for (int round = 0; round < kRounds; ++round) {
    double start = threadCpuUs();
    {
      json_fast::Document doc;
      if (!doc.parse(body))
        std::fprintf(stderr, "catalogue_read_bench: the answer did not parse\n");
    }
    parses.push_back((threadCpuUs() - start) / rows);
    const long faultsBefore = minorFaults();
    start = threadCpuUs();
    const QList<SearchResult> read = readRows(answer);  // freed after the clock stops
    const qsizetype n = read.size();
    reads.push_back((threadCpuUs() - start) / rows);
    faults.push_back(double(minorFaults() - faultsBefore));
    if (n != rows)
      std::fprintf(stderr, "catalogue_read_bench: read %lld of %d rows\n", (long long)n, rows);
    QElapsedTimer t;
    t.start();
    if (call() != rows) std::fprintf(stderr, "catalogue_read_bench: the call gave a short list\n");
    calls.push_back(t.nsecsElapsed() / 1000.0 / rows);
  }
  // Reading is pure computation: its best round is the figure least touched by other work on
  // a shared machine. The call waits on the network, so its median is given.
  return {*std::min_element(reads.begin(), reads.end()),
          *std::min_element(parses.begin(), parses.end()), median(calls), median(faults)};
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QLoggingCategory::setFilterRules(QStringLiteral("quaven.catalogue=false"));
  CatalogueServer server;
  if (!server.listen()) return 1;
  TestAccess<QuavenDb>::setBaseUrl(server.baseUrl());
  const QByteArray page = jsonOf(500, songRow);
  const QByteArray playlist = jsonOf(2000, playlistRow);
  const auto serve = [&server](const char* name, const QByteArray& body) {
    server.setRpc(QString::fromLatin1(name), [body](const ServerRequest&) {
      return ServerResponse::bytes(body, "application/json; charset=utf-8");
    });
  };
  serve("search_music", page);
  serve("get_playlist_tracks", playlist);
  catalogue_bench::await(QuavenDb::search(QString(), 500),
                         "catalogue_read_bench");  // warm the network stack

  const qint64 rssBefore = statusKb("VmRSS:");
  const Figures search = measure(
      page, 500,
      [](const RpcAnswer& answer) {
        return QuavenDb::songRows(answer, QStringLiteral("search_music"));
      },
      [] {
        return catalogue_bench::await(QuavenDb::search(QString(), 500), "catalogue_read_bench")
            .value_or(QList<SearchResult>())
            .size();
      });
  const Figures tracks = measure(playlist, 2000, QuavenDb::playlistTrackRows, [] {
    return catalogue_bench::await(QuavenDb::playlistTracks(QStringLiteral("p")),
                                  "catalogue_read_bench")
        .value_or(QList<SearchResult>())
        .size();
  });
  const qint64 peak = statusKb("VmHWM:");
  std::printf(
      "catalogue_read_bench: search page of 500 rows: %.2f us a row to read, best of %d (goal < "
      "5; %.2f of it parsing JSON), %.2f us a row for the whole call; %.0f page faults a read\n"
      "catalogue_read_bench: playlist of 2000 rows: %.2f us a row to read, best of %d (goal < 5; "
      "%.2f of it parsing JSON), %.2f us a row for the whole call; %.0f page faults a read\n"
      "catalogue_read_bench: peak memory %.1f MB (%.1f MB above the start; answers of %.0f KB and "
      "%.0f KB)\n",
      search.readUsPerRow, kRounds, search.parseUsPerRow, search.callUsPerRow,
      search.faultsPerRound, tracks.readUsPerRow, kRounds, tracks.parseUsPerRow,
      tracks.callUsPerRow, tracks.faultsPerRound, peak / 1024.0, (peak - rssBefore) / 1024.0,
      page.size() / 1024.0, playlist.size() / 1024.0);
  return 0;
}
