/*
 * Finds the lengths and names of a SID file's subsongs by the file's MD5, from the library's cache
 * or else from the catalogue, and hands them to the library rows, the queue and the player. The
 * work is one coroutine, so the queue may be gone or another track playing after any wait; both
 * are checked before the queue and the player are touched. Cached subsongs are numbered from 1,
 * while rows, queue and player count from 0, hence the "- 1" at each handover.
 */
#include "playback/sid_tune_meta.h"

#include <QPointer>
#include <QRegularExpression>

#include "catalogue/quaven_db.h"
#include "persistence/local_db.h"
#include "platform/app_log.h"
#include "playback/player_controller.h"
#include "playback/player_engine.h"
#include "playback/queue_controller.h"

namespace {

SidSubsongCache cacheEntry(qint64 idx, std::optional<qint64> lengthMs, const StilEntry& stil) {
  SidSubsongCache e;
  e.subsongIdx = idx;
  e.lengthMs = lengthMs;
  e.stilName = stil.name;
  e.stilAuthor = stil.author;
  e.stilTitle = stil.title;
  e.stilArtist = stil.artist;
  e.stilComment = stil.comment;
  e.stilCovers = stil.covers;
  return e;
}

}  // namespace

// Compares names without regard to case: "Ann, Bob" and "bob & Cy" give "Ann, Bob, Cy". Texts
// holding only separators or blanks give none, not an empty string.
std::optional<QString> mergeArtists(const std::optional<QString>& a,
                                    const std::optional<QString>& b) {
  static const QRegularExpression split(QStringLiteral("\\s*[,;]\\s*|\\s*&\\s*"));
  QStringList kept, seen;
  for (const QString& text : {a.value_or(QString()), b.value_or(QString())}) {
    for (QString part : text.split(split)) {
      part = part.trimmed();
      if (part.isEmpty() || seen.contains(part.toLower())) continue;
      seen << part.toLower();
      kept << part;
    }
  }
  if (kept.isEmpty()) return std::nullopt;
  return kept.join(QStringLiteral(", "));
}

// The path is taken by value because the caller does not wait, and a reference could dangle after
// the first suspension. The engine is used only before that point.
QCoro::Task<void> applyLocalSidMeta(QString path, QueueController& queue, PlayerEngine& engine) {
  QPointer<QueueController> alive(&queue);
  try {
    const QString md5 = engine.sidMd5(path);
    if (md5.isEmpty()) co_return;
    LocalDb* db = QuavenDb::library();
    std::optional<QList<SidSubsongCache>> entries = co_await db->getSidInfoCache(md5);
    // No value means the tune was never cached; an empty list is a cached answer that there is
    // nothing to know, and ends the work below.
    if (!entries) {
      // Throws when no answer came: nothing is cached and the tune is asked again.
      const std::optional<SidInfo> info = co_await QuavenDb::querySidInfo(md5);
      QList<SidSubsongCache> fresh;
      std::optional<SidSubsongCache> global;
      if (info) {
        for (const SidSubsongInfo& s : info->subsongs)
          fresh << cacheEntry(s.idx, s.lengthMs, s.stil);
        // Stored beside the subsong entries, not among them, so the loops below do not meet it in
        // this run.
        if (info->globalStil) global = cacheEntry(0, std::nullopt, *info->globalStil);
      }
      // Runs also when the service does not know the tune: the empty list it stores keeps the
      // question from being asked again.
      co_await db->upsertSidInfoCache(md5, fresh, global);
      entries = fresh;
    }
    if (entries->isEmpty()) co_return;
    QHash<int, QString> titles;
    for (const SidSubsongCache& e : *entries) {
      localdb::SidTrackMeta meta;
      if (e.lengthMs) meta.durationS = *e.lengthMs / 1000.0;
      meta.title = e.stilName;
      meta.artist = e.stilAuthor;
      meta.artistToClear = e.stilArtist;
      co_await db->updateSidTrackMeta(path, e.subsongIdx - 1, meta);
      if (e.stilName && !e.stilName->isEmpty()) titles.insert(int(e.subsongIdx - 1), *e.stilName);
    }
    // Last wait is over: from here to the end nothing suspends, so one test covers all later uses
    // of the queue.
    if (!alive) co_return;
    if (!titles.isEmpty()) queue.updateQueueEntries(path, titles);
    PlayerController* controller = queue.controller();
    // The user may have moved on to another file during the waits; its label and duration must
    // stay untouched.
    if (controller->filePath() != path) co_return;
    for (const SidSubsongCache& e : *entries) {
      if (e.subsongIdx - 1 != controller->subsongIdx()) continue;
      if (e.lengthMs) controller->setKnownDuration(*e.lengthMs / 1000.0);
      // The artist already shown comes first and keeps its spelling; the cached author only adds
      // names.
      const auto artist = mergeArtists(controller->artist(), e.stilAuthor);
      controller->updateTrackLabel(artist.value_or(QString()), e.stilName.value_or(QString()));
      break;
    }
  } catch (const std::exception& e) {
    // Nobody awaits this task, so an exception let out here would reach no one.
    logLine(logPlayback(), QStringLiteral("[SID meta] error: ") + QString::fromUtf8(e.what()));
  }
}
