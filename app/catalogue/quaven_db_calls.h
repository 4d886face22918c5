#pragma once
// Shared pieces of the catalogue calls (not for screens): direct posts to a procedure,
// the status and shape checks of their answers, and the process-wide names of the
// collections. UI thread.

#include "catalogue/json_read.h"
#include "catalogue/quaven_db.h"
#include "catalogue/utf8_literal.h"

#include <QJsonDocument>

namespace catalogue_calls {

using catalogue::L;

// The optional parameter lists a call retries without after a 404 (older services).
inline const QStringList kCollections{QStringLiteral("p_collections")};
inline const QStringList kCollectionsPodium{QStringLiteral("p_collections"),
                                            QStringLiteral("p_podium")};

inline QByteArray compact(const QJsonObject& o) {
  return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// POSTs body to base + "/rpc/" + procedure and logs "[QuavenDb] <procedure> ← <status>".
QCoro::Task<RpcAnswer> post(QString procedure, QJsonObject body, QuavenDb::Headers headers,
                            qint64 timeoutMs);
// The parsed JSON of a 200 answer; any other status throws "<label> HTTP <status>".
QJsonValue json200(const RpcAnswer& answer, const QString& label);
// Whether the answer's body is declared UTF-8 (or declares no charset).
bool isUtf8Answer(const RpcAnswer& answer);
// The answer as a list; anything else throws "<what>: answer is not a list".
QJsonArray listOf(const QJsonValue& answer, const QString& what);
// The first row of an answer when it is an object.
std::optional<QJsonObject> firstObject(const QJsonValue& answer);

// Rows of a list answer read with `read`; a bad row is dropped and logged, a non-list throws.
template <typename T, typename Read>
QList<T> rowsOf(const QJsonValue& answer, const QString& what, Read&& read) {
  return json_read::objectsOf<T>(listOf(answer, what), what, std::forward<Read>(read));
}

// A list call: POSTs body and reads the rows of its 200 answer; other statuses throw
// "<procedure> HTTP <status>".
template <typename T, typename Read>
QCoro::Task<QList<T>> listCall(QString procedure, QJsonObject body, QuavenDb::Headers hdrs,
                               qint64 timeoutMs, Read read) {
  const RpcAnswer answer = co_await post(procedure, body, hdrs, timeoutMs);
  co_return rowsOf<T>(json200(answer, procedure), procedure, read);
}

// A list call that never fails: an empty list for another status or any failure (logged as
// "[QuavenDb] <operation> ERROR: ...").
template <typename T, typename Read>
QCoro::Task<QList<T>> listOrEmpty(QString procedure, QJsonObject body, QuavenDb::Headers hdrs,
                                  qint64 timeoutMs, QString operation, Read read) {
  try {
    const RpcAnswer answer = co_await post(procedure, body, hdrs, timeoutMs);
    if (answer.status != 200) co_return QList<T>();
    co_return rowsOf<T>(json200(answer, procedure), procedure, read);
  } catch (const std::exception& e) {
    QuavenDb::log(
        QStringLiteral("[QuavenDb] %1 ERROR: %2").arg(operation, QString::fromUtf8(e.what())));
  }
  co_return QList<T>();
}

// A page that mixes folders ("entry_type" "dir") and leaves in one list, each kept in answer
// order; gives the largest "total_count" of the rows that read.
template <typename Dir, typename Leaf>
qint64 splitTreeRows(const QJsonValue& rows, const QString& what, QList<Dir>& dirs,
                     QList<Leaf>& leaves) {
  qint64 total = 0;
  json_read::objectsOf<bool>(rows, what, [&](const QJsonObject& o) {
    const qint64 rowTotal = json_read::intOr(o, QLatin1StringView("total_count"), 0);
    if (o.value(L("entry_type")) == QJsonValue(L("dir")))
      dirs.append(Dir::fromJson(o));
    else
      leaves.append(Leaf::fromJson(o));
    total = std::max(total, rowTotal);
    return true;
  });
  return total;
}

// Optional values go into a request body only when set.
template <typename T>
void putIf(QJsonObject& body, const char* key, const std::optional<T>& v) {
  if (v) body.insert(QLatin1String(key), *v);
}
inline void putIf(QJsonObject& body, const char* key, const std::optional<qint64>& v) {
  if (v) body.insert(QLatin1String(key), double(*v));
}
inline void putText(QJsonObject& body, const char* key, const std::optional<QString>& v) {
  if (v && !v->isEmpty()) body.insert(QLatin1String(key), *v);
}
inline QJsonValue orNull(const std::optional<QString>& v) {
  return v ? QJsonValue(*v) : QJsonValue();
}

// Which filter keys a call sends (see the calls' documentation in quaven_db.h).
struct FilterKeys {
  bool query = true;              // "q" and "fuzzy"
  bool collectionsBeside = true;  // "p_collections" also beside "collection_slug"
  bool country = false;
  bool podium = true;
  bool seed = false;
  bool browse = false;  // album, artist and path filters
  bool facets = false;  // grain, artist id and name
  bool paging = true;   // sort, "lim" and "from_offset"
  QString defaultSort = QStringLiteral("relevance");
};
QJsonObject filterBody(const QString& query, qint64 limit, const CatalogueFilters& f,
                       const FilterKeys& keys);
// Posts a filter body with the optional-parameter retry; the JSON of a 200 answer.
QCoro::Task<QJsonValue> postFilter(QString procedure, QJsonObject body, QStringList optionalKeys,
                                   qint64 timeoutMs);
// The same post's answer, its status unchecked.
QCoro::Task<RpcAnswer> postFilterAnswer(QString procedure, QJsonObject body,
                                        QStringList optionalKeys, qint64 timeoutMs);
// A record of a call that never fails: the first element of a list, or the object itself,
// from a 200 answer; none for anything else, and for any failure (logged as
// "[QuavenDb] <operation> ERROR: ...").
template <typename T>
QCoro::Task<std::optional<T>> recordOrNone(QString procedure, QJsonObject body,
                                           QuavenDb::Headers hdrs, qint64 timeoutMs,
                                           QString operation) {
  try {
    const RpcAnswer answer = co_await post(procedure, body, hdrs, timeoutMs);
    if (answer.status != 200) co_return std::nullopt;
    const auto row = firstObject(json200(answer, procedure));
    if (!row) co_return std::nullopt;
    co_return T::fromJson(*row);
  } catch (const std::exception& e) {
    QuavenDb::log(
        QStringLiteral("[QuavenDb] %1 ERROR: %2").arg(operation, QString::fromUtf8(e.what())));
  }
  co_return std::nullopt;
}

// Where the service lacks "p_podium" and a podium was asked for, the client filters: rows
// without a podium place go, and with a place 1..3 asked for, rows of another place too.
template <typename Row>
QList<Row> podiumFiltered(QList<Row> rows, const std::optional<qint64>& podium) {
  if (!podium || !QuavenDb::serverLacks(QStringLiteral("p_podium"))) return rows;
  rows.removeIf([&](const Row& r) {
    return !r.compoPodium || (*podium != 0 && r.compoPodium->rank != *podium);
  });
  return rows;
}

// Whether the account holds a token, once it is loaded. Await it as a named task: gcc 12
// resumes a destroyed frame when the call sits in an if's condition.
QCoro::Task<bool> hasToken();
QMap<QString, QString>& collectionNames();

}  // namespace catalogue_calls
