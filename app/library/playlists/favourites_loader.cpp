/*
 * Runs a reload as a chain of awaited sources: load the records, find the missing files, publish
 * both with changed(), then ask for titles file by file. The work goes through the functions in
 * Sources, so the loader itself touches neither database nor engine, and standard() supplies the
 * usual set. Each await can outlive the loader or be overtaken by a newer reload, so state is
 * written only after both have been checked.
 */
#include "library/playlists/favourites_loader.h"

#include "catalogue/off_thread.h"
#include "catalogue/quaven_db.h"
#include "engine/quaven_audio.h"
#include "persistence/library_identity.h"
#include "persistence/local_db.h"

#include <QFileInfo>
#include <QPointer>

namespace {

// Tries the sources in turn and stops at the first that yields a title, even if it covers only
// some of the subsongs. The group must not be empty, as its first record supplies the album.
QCoro::Task<QHash<qint64, QString>> standardTitles(QString path, QList<TrackRecord> group) {
  QHash<qint64, QString> titles;
  const TrackRecord& first = group.first();
  if (first.albumId && !first.albumId->isEmpty()) {
    try {
      auto request = QuavenDb::albumTracks(*first.albumId, 500, 0, QStringLiteral("position"));
      const QList<SearchResult> rows = co_await request;
      if (!rows.isEmpty())
        for (const SearchResult& r : QuavenDb::subsongRowsFromServer(rows.first()))
          if (r.title && !r.title->isEmpty()) titles.insert(r.subsongIdx, *r.title);
    } catch (...) {
      // The next source may still know.
    }
    if (!titles.isEmpty()) co_return titles;
  }
  static const QStringList sidExts = {QStringLiteral("sid"), QStringLiteral("psid"),
                                      QStringLiteral("rsid"), QStringLiteral("mus")};
  if (sidExts.contains(QFileInfo(path).suffix().toLower())) {
    // The engine reads the file: off this thread, through the pool thread's own binding.
    auto identify = [path] { return QuavenAudio::instance().sidMd5(path); };
    const QString md5 = co_await offThread(std::move(identify));
    if (!md5.isEmpty()) {
      auto request = QuavenDb::getSidInfo(md5);
      const std::optional<SidInfo> info = co_await request;
      if (info)
        for (const TrackRecord& r : group)
          if (const auto sub = info->subsongAt(r.subsongIdx))
            if (sub->stil.title && !sub->stil.title->isEmpty())
              titles.insert(r.subsongIdx, *sub->stil.title);
    }
    if (!titles.isEmpty()) co_return titles;
  }
  // Last source: the file itself. The result may still be empty, and enrich() then leaves the
  // titles as they are.
  auto probe = [path] { return QuavenAudio::instance().probeSubsongs(path); };
  for (const SubsongInfo& s : co_await offThread(std::move(probe)))
    if (s.title && !s.title->isEmpty()) titles.insert(s.sub, *s.title);
  co_return titles;
}

}  // namespace

FavouritesLoader::Sources FavouritesLoader::standard(LocalDb* db) {
  Sources s;
  // The load function can be called after the database object is gone; the guard then turns the
  // call into an empty list.
  QPointer<LocalDb> guard(db);
  s.load = [guard]() -> QCoro::Task<QList<TrackRecord>> {
    if (!guard) co_return {};
    auto request = guard->getFavorites(
        [](const QString& path) { return QuavenAudio::instance().probeSubsongCount(path); });
    co_return co_await request;
  };
  s.missingFiles = [](QList<TrackRecord> list) {
    return LibraryPresence::shared().missingLocalTrackFiles(std::move(list));
  };
  s.titles = standardTitles;
  return s;
}

FavouritesLoader::FavouritesLoader(Sources sources, QObject* parent)
    : QObject(parent), sources_(std::move(sources)) {}

QCoro::Task<void> FavouritesLoader::reload() {
  const quint64 generation = ++generation_;
  QPointer<FavouritesLoader> self(this);
  auto loading = sources_.load();
  QList<TrackRecord> list = co_await loading;
  if (!self) co_return;
  auto checking = sources_.missingFiles(list);
  QSet<QString> missing = co_await checking;
  if (!self || generation != generation_) co_return;
  // enrich() edits its own copy, so readers of tracks() keep a complete list while titles are
  // still being fetched.
  tracks_ = list;
  missing_ = std::move(missing);
  loading_ = false;
  emit changed();
  co_await enrich(std::move(list), generation);
}

QCoro::Task<void> FavouritesLoader::enrich(QList<TrackRecord> list, quint64 generation) {
  QHash<QString, QList<int>> groups;
  QStringList order;
  for (int i = 0; i < list.size(); ++i) {
    // Records with an id have a track row and keep their title. The rest are grouped by file, so
    // three subsongs of one file cost one titles call, and order keeps the files in list order.
    if (!list[i].id.isEmpty()) continue;
    if (!groups.contains(list[i].filePath)) order.append(list[i].filePath);
    groups[list[i].filePath].append(i);
  }
  if (order.isEmpty()) co_return;
  QPointer<FavouritesLoader> self(this);
  bool changedAny = false;
  for (const QString& path : order) {
    QList<TrackRecord> group;
    for (int i : groups.value(path)) group.append(list[i]);
    auto asking = sources_.titles(path, group);
    const QHash<qint64, QString> titles = co_await asking;
    if (!self || generation != generation_) co_return;
    for (int i : groups.value(path)) {
      const auto it = titles.constFind(list[i].subsongIdx);
      // An equal title does not count as a change, which avoids a second changed() with nothing
      // new in it.
      if (it == titles.cend() || list[i].title == *it) continue;
      TrackRecord::Changes c;
      c.title = *it;
      list[i] = list[i].copyWith(c);
      changedAny = true;
    }
  }
  if (!changedAny || !self || generation != generation_) co_return;
  tracks_ = std::move(list);
  emit changed();
}
