// The account's library membership, the library read back, play statistics and history.
#include "catalogue/off_thread.h"
#include "catalogue/quaven_db_calls.h"

#include <QJsonArray>

using namespace catalogue_calls;
using json_read::objectsOf;

namespace {

constexpr int kPurgeChunk = 500;

// Without a time the key is left out altogether rather than sent as null.
QJsonObject sinceParams(const std::optional<ServiceTime>& since) {
  QJsonObject p;
  if (since) p.insert(L("p_since"), since->toIso());
  return p;
}

const QStringList kSince{QStringLiteral("p_since")};

// The rows of a list answer, read on the worker pool: a library of thousands of songs is
// megabytes of JSON that the UI thread must not spend its frames on.
template <typename T, typename Read>
QCoro::Task<QList<T>> rowsOffThread(RpcAnswer answer, QString what, Read read) {
  // The job runs on another thread, so it owns what it uses: the answer is moved in to avoid
  // copying a large body, the label and reader are copied. Parsing happens inside the job as well,
  // not just the building of rows.
  auto job = [answer = std::move(answer), what, read] {
    return objectsOf<T>(QuavenDb::parseAnswer(answer), what, read);
  };
  co_return co_await offThread(std::move(job));
}

// A purge count: an integer as is, anything else by its text; 0 when that does not parse.
qint64 countOf(const QJsonValue& v) {
  // JSON numbers arrive as doubles, so a whole number is recognised by being equal to its integer
  // part: 12.0 is taken here, 2.5 goes on to the text route.
  if (v.isDouble() && v.toDouble() == double(json_read::integerPart(v.toDouble())))
    return json_read::integerPart(v.toDouble());
  bool ok = false;
  const qint64 n = json_read::asText(v).value_or(QString()).trimmed().toLongLong(&ok);
  return ok ? n : 0;
}

}  // namespace

QCoro::Task<std::optional<ServiceTime>> QuavenDb::setLibrary(QString itemId, QString itemType,
                                                             bool value, LibraryWrite w) {
  QJsonObject p;
  // The id is sent in its catalogue form where it has one, otherwise as given. An empty id is left
  // out, which leaves the external key and reference to name the item.
  if (!itemId.isEmpty()) p.insert(L("p_item_id"), catalogueSongId(itemId).value_or(itemId));
  p.insert(L("p_item_type"), itemType);
  // Left out unless asked for, so a write can carry the favourite flag, for example, without
  // stating a membership value.
  if (w.sendValue) p.insert(L("p_value"), value);
  putIf(p, "p_favourite", w.favourite);
  putIf(p, "p_subsong_index", w.subsongIndex);
  putText(p, "p_ext_key", w.extKey);
  putIf(p, "p_ext_ref", w.extRef);
  const auto row = firstObject(co_await rpc(L("set_library"), p));
  // An answer without a row gives no time, so callers must not take a missing time for a failed
  // request.
  if (!row) co_return std::nullopt;
  co_return json_read::optTime(*row, QLatin1StringView("updated_at"));
}

QCoro::Task<LibraryBatchResult> QuavenDb::setLibraryBatch(QJsonArray items) {
  QJsonObject p;
  p.insert(L("p_items"), items);
  co_return LibraryBatchResult::fromAnswer(co_await rpc(L("set_library_batch"), p));
}

QCoro::Task<QList<UserLibrarySong>> QuavenDb::userSongs(std::optional<ServiceTime> since) {
  QCoro::Task<bool> account = hasToken();
  // Without a token no request is made, so an empty list does not prove that the account's library
  // is empty.
  if (!co_await std::move(account)) co_return {};
  RpcAnswer answer = co_await rpcAnswerOptional(L("user_songs"), sinceParams(since), kSince);
  co_return co_await rowsOffThread<UserLibrarySong>(
      std::move(answer), L("user_songs"), [](const QJsonObject& o) { return UserLibrarySong::fromJson(o); });
}

QCoro::Task<QList<UserLibraryAlbum>> QuavenDb::userAlbums(std::optional<ServiceTime> since) {
  QCoro::Task<bool> account = hasToken();
  if (!co_await std::move(account)) co_return {};
  RpcAnswer answer = co_await rpcAnswerOptional(L("user_albums"), sinceParams(since), kSince);
  co_return co_await rowsOffThread<UserLibraryAlbum>(
      std::move(answer), L("user_albums"), [](const QJsonObject& o) { return UserLibraryAlbum::fromJson(o); });
}

QCoro::Task<QList<LibraryIdRow>> QuavenDb::userLibraryIds() {
  QCoro::Task<bool> account = hasToken();
  if (!co_await std::move(account)) co_return {};
  // Sends no p_since: the answer is the full list of ids, not the changes after some time.
  RpcAnswer answer = co_await rpcAnswer(L("user_library_ids"), QJsonObject());
  co_return co_await rowsOffThread<LibraryIdRow>(
      std::move(answer), L("user_library_ids"), [](const QJsonObject& o) { return LibraryIdRow::fromJson(o); });
}

QCoro::Task<QList<UserPlayStat>> QuavenDb::userPlayStats(std::optional<ServiceTime> since) {
  // Unlike the song and album lists, this has no token check of its own and reads its rows without
  // handing them to the worker pool.
  const QJsonValue answer = co_await rpc(L("user_play_stats"), sinceParams(since));
  co_return objectsOf<UserPlayStat>(answer, L("user_play_stats"), UserPlayStat::fromJson);
}

QCoro::Task<QList<UserPlayEvent>> QuavenDb::userPlayHistory(qint64 offset,
                                                            std::optional<ServiceTime> since) {
  QJsonObject p = sinceParams(since);
  // Asks for one page of up to 1000 events. The caller walks the history by raising the offset: 0,
  // 1000, 2000.
  p.insert(L("p_limit"), 1000);
  p.insert(L("p_offset"), double(offset));
  RpcAnswer answer = co_await rpcAnswer(L("user_play_history"), p);
  co_return co_await rowsOffThread<UserPlayEvent>(
      std::move(answer), L("user_play_history"), [](const QJsonObject& o) { return UserPlayEvent::fromJson(o); });
}

QCoro::Task<QList<ExtPlayEvent>> QuavenDb::userExtPlayHistory() {
  const QJsonValue answer = co_await rpc(L("user_ext_play_history"), QJsonObject());
  co_return objectsOf<ExtPlayEvent>(answer, L("user_ext_play_history"), ExtPlayEvent::fromJson);
}

QCoro::Task<qint64> QuavenDb::purgeExtLibrary(QStringList extKeys) {
  if (extKeys.isEmpty()) co_return 0;
  QCoro::Task<bool> account = hasToken();
  if (!co_await std::move(account)) co_return 0;
  qint64 removed = 0;
  // Keys go out in slices, each its own request: 1200 keys make calls of 500, 500 and 200, as mid
  // stops at the end of the list. If a call throws, the slices before it have already been sent
  // and their count is lost with the exception.
  for (qsizetype start = 0; start < extKeys.size(); start += kPurgeChunk) {
    QJsonObject p;
    p.insert(L("p_ext_keys"), QJsonArray::fromStringList(extKeys.mid(start, kPurgeChunk)));
    removed += countOf(json_read::firstRow(co_await rpc(L("purge_ext_library"), p)));
  }
  co_return removed;
}
