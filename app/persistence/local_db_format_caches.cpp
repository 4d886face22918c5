// LocalDb's asynchronous layer over the format metadata caches, which never notify (the
// SQL is in format_caches).
#include "persistence/local_db.h"

using namespace localdb;

// The localdb:: prefix is needed in these methods: inside the class the unqualified name finds the
// member itself, despite the using directive.
QCoro::Task<std::optional<UadeInfo>> LocalDb::getUadeCache(QString md5) {
  return call(localdb::getUadeCache, std::move(md5));
}
QCoro::Task<void> LocalDb::upsertUadeCache(QString md5, UadeInfo info) {
  // nowSeconds() runs here on the calling thread, so the time passed is that of the request, not
  // of the worker reaching it.
  return call(localdb::upsertUadeCache, std::move(md5), std::move(info), nowSeconds());
}
QCoro::Task<std::optional<QList<SidSubsongCache>>> LocalDb::getSidInfoCache(QString md5) {
  return call(localdb::getSidInfoCache, std::move(md5));
}
QCoro::Task<std::optional<SidSubsongCache>> LocalDb::getSidGlobalStilCache(QString md5) {
  return call(localdb::getSidGlobalStilCache, std::move(md5));
}
QCoro::Task<void> LocalDb::upsertSidInfoCache(QString md5, QList<SidSubsongCache> subsongs,
                                              std::optional<SidSubsongCache> global) {
  // Subsongs and the optional global entry travel in one request, so no other request to the
  // worker can run between them.
  return call(localdb::upsertSidInfoCache, std::move(md5), std::move(subsongs), std::move(global),
              nowSeconds());
}
QCoro::Task<std::optional<SapInfoCache>> LocalDb::getSapInfoCache(QString md5) {
  return call(localdb::getSapInfoCache, std::move(md5));
}
QCoro::Task<void> LocalDb::upsertSapInfoCache(QString md5, SapInfoCache info) {
  return call(localdb::upsertSapInfoCache, std::move(md5), std::move(info), nowSeconds());
}
QCoro::Task<void> LocalDb::updateSidTrackMeta(QString filePath, qint64 subsongIdx,
                                              SidTrackMeta meta) {
  // A named local, not a call inside the co_await: gcc 12 would never destroy the copies of
  // filePath and meta.
  auto request = call(localdb::updateSidTrackMeta, filePath, subsongIdx, meta);
  co_await request;
}
