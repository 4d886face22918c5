// LocalDb's asynchronous layer over the listening statistics (the SQL is in
// listening_stats).
#include "persistence/local_db.h"

using namespace localdb;

// The localdb:: prefix is required: inside the member, the bare name would find statsOverview of
// LocalDb itself. This is no coroutine, so w dies at the return, which is why it is moved into
// call.
QCoro::Task<StatsOverview> LocalDb::statsOverview(StatsWindow w, bool merged) {
  return call(localdb::statsOverview, std::move(w), merged);
}
QCoro::Task<QList<TrackStat>> LocalDb::statsTopTracks(StatsWindow w, int limit,
                                                      std::optional<QString> artist, bool merged) {
  return call(localdb::statsTopTracks, std::move(w), limit, std::move(artist), merged);
}
QCoro::Task<QList<GroupStat>> LocalDb::statsTopAlbums(StatsWindow w, int limit, bool merged) {
  return call(localdb::statsTopAlbums, std::move(w), limit, merged);
}
QCoro::Task<QList<GroupStat>> LocalDb::statsTopArtists(StatsWindow w, int limit, bool merged) {
  return call(localdb::statsTopArtists, std::move(w), limit, merged);
}
// Engines, formats and collections take no row limit, unlike tracks, albums and artists, so a
// caller that wants a short list must cut it.
QCoro::Task<QList<KeyStat>> LocalDb::statsTopEngines(StatsWindow w, bool merged) {
  return call(localdb::statsTopEngines, std::move(w), merged);
}
QCoro::Task<QList<KeyStat>> LocalDb::statsTopFormats(StatsWindow w, bool merged) {
  return call(localdb::statsTopFormats, std::move(w), merged);
}
QCoro::Task<QList<KeyStat>> LocalDb::statsTopCollections(StatsWindow w, bool merged) {
  return call(localdb::statsTopCollections, std::move(w), merged);
}
// byMonth stands before the window here, as it does in the query function; the other statistics
// take the window first.
QCoro::Task<QList<StatsPoint>> LocalDb::statsTimeline(bool byMonth, StatsWindow w, bool merged) {
  return call(localdb::statsTimeline, byMonth, std::move(w), merged);
}
QCoro::Task<QStringList> LocalDb::statsMonths(bool merged) {
  return call(localdb::statsMonths, merged);
}
