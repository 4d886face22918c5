// Downloads a 200 MB body from the loopback catalogue server and prints the throughput
// and how much the process's peak memory grew (the body must stream to disk).

#include "bench_support.h"
#include "catalogue/quaven_db.h"
#include "support/catalogue_server.h"
#include "support/catalogue_access.h"

#include <QLoggingCategory>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

namespace {

using catalogue_bench::statusKb;

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const qint64 size = (argc > 1 ? QByteArray(argv[1]).toLongLong() : 200) << 20;
  CatalogueServer server;
  if (!server.listen()) return 1;
  server.setPath(QStringLiteral("/big.bin"),
                 [size](const ServerRequest&) { return ServerResponse::generated(size); });
  TestAccess<QuavenDb>::setBaseUrl(server.baseUrl());
  QLoggingCategory::setFilterRules(QStringLiteral("quaven.catalogue=false"));
  QTemporaryDir spool;
  FetchLimits limits;
  limits.tempDir = spool.path();

  // Warm the network stack so its one-time allocations do not count as growth.
  server.serveBytes(QStringLiteral("/warm"), "w");
  if (!catalogue_bench::await(QuavenDb::fetchBytes(server.baseUrl() + QStringLiteral("/warm"),
                                                   QStringLiteral("warm"), limits),
                              "catalogue_download_bench"))
    return 1;

  const qint64 rssBefore = statusKb("VmRSS:");
  QElapsedTimer timer;
  timer.start();
  const auto fetched =
      catalogue_bench::await(QuavenDb::fetchBytes(server.baseUrl() + QStringLiteral("/big.bin"),
                                                  QStringLiteral("bench"), limits),
                             "catalogue_download_bench");
  if (!fetched) return 1;
  const FetchedFile& body = *fetched;
  const double seconds = timer.nsecsElapsed() / 1e9;
  const qint64 peak = statusKb("VmHWM:");
  const double growthMb = (peak - rssBefore) / 1024.0;
  std::printf(
      "catalogue_download_bench: %lld bytes in %.2f s = %.1f MB/s; peak memory growth %.1f MB "
      "(goal < 32 MB)\n",
      static_cast<long long>(body.size()), seconds, body.size() / 1048576.0 / seconds, growthMb);
  return body.size() == size ? 0 : 1;
}
