// Faults of the loopback catalogue's sync procedures, switched on per procedure: rate limits,
// rows refused for now, connections dropped after the change was applied, slow answers.
#include "support/catalogue_server.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <memory>

namespace {

// The brackets let a bare value such as 5 be parsed as an array element. An empty or unreadable
// body gives null.
QJsonValue answerValue(const QByteArray& body) {
  const QJsonDocument doc = QJsonDocument::fromJson("[" + body + "]");
  return doc.array().isEmpty() ? QJsonValue() : doc.array().at(0);
}

// Carries the same code as the rows refused by rejectingBatch, so a client can treat a refused
// call and a refused row alike.
ServerResponse tryAgain() {
  return ServerResponse::error(409, QStringLiteral("40001"), QStringLiteral("try again later"));
}

// A batch whose every fourth row is refused for now: those rows are not applied; the
// answer names them at their place in the batch sent.
ServerHandler rejectingBatch(ServerHandler inner, std::shared_ptr<int> count) {
  return [inner, count](const ServerRequest& req) {
    QJsonObject p = req.json();
    const QJsonArray items = p.value(QStringLiteral("p_items")).toArray();
    QJsonArray kept;
    QList<qsizetype> keptAt, refusedAt;
    for (qsizetype i = 0; i < items.size(); ++i) {
      // The count runs on across requests. After a batch of three rows, the first row of the next
      // batch is the fourth and is refused.
      if (++*count % 4 == 0) {
        refusedAt.append(i);
      } else {
        kept.append(items[i]);
        keptAt.append(i);
      }
    }
    p.insert(QStringLiteral("p_items"), kept);
    ServerRequest forwarded = req;
    // The inner handler reads its items from the body, so the shortened batch has to be written
    // back there.
    forwarded.body = QJsonDocument(p).toJson(QJsonDocument::Compact);
    const ServerResponse answer = inner(forwarded);
    // A failed call is passed on as it is, without the list of held-back rows.
    if (answer.status != 200) return answer;
    QJsonObject result = answerValue(answer.body).toArray().at(0).toObject();
    QJsonArray rejected;
    for (const QJsonValue& r : result.value(QStringLiteral("rejected")).toArray()) {
      QJsonObject o = r.toObject();
      // The inner handler numbers the shortened batch, so its index is mapped back. If row 1 of
      // three was held back, keptAt is [0, 2] and the inner index 1 becomes 2.
      o.insert(QStringLiteral("index"), keptAt.value(o.value(QStringLiteral("index")).toInt()));
      rejected.append(o);
    }
    for (qsizetype i : refusedAt)
      rejected.append(QJsonObject{{QStringLiteral("index"), i}, {QStringLiteral("code"), QStringLiteral("40001")}});
    result.insert(QStringLiteral("rejected"), rejected);
    return ServerResponse::json(QJsonArray{result});
  };
}

}  // namespace

bool CatalogueServer::setSyncFault(const QString& kind, const QString& target) {
  // The target is a procedure name or "*", with an optional argument after the first colon, as in
  // "set_library:500".
  QString name = target.section(QLatin1Char(':'), 0, 0);
  const QString arg = target.section(QLatin1Char(':'), 1);
  const QStringList names = name == QLatin1String("*") ? rpcNames() : QStringList{name};
  if (names.isEmpty() || (name != QLatin1String("*") && !rpc_.contains(name))) return false;
  // Names and kind are both checked before the loop, so a false result leaves every handler as it
  // was.
  if (kind != QLatin1String("ratelimit") && kind != QLatin1String("reject") &&
      kind != QLatin1String("drop") && kind != QLatin1String("slow"))
    return false;
  // Only "slow" uses the argument, as milliseconds; text that is not a number gives 0.
  const int slowMs = arg.isEmpty() ? 8000 : arg.toInt();
  for (const QString& procedure : names) {
    // The handler registered now becomes the inner one, so a second fault on the same procedure
    // wraps the first.
    const ServerHandler inner = rpcHandler(procedure);
    // Each procedure has its own counter, even under "*", and the shared pointer keeps it common
    // to all copies of the handler.
    auto count = std::make_shared<int>(0);
    ServerHandler wrapped;
    if (kind == QLatin1String("ratelimit")) {
      wrapped = [inner, count](const ServerRequest& req) {
        // The third call is refused before the inner handler runs, so it changes nothing.
        if (++*count % 3 == 0)
          return ServerResponse::error(429, QStringLiteral("53300"), QStringLiteral("rate limited"));
        return inner(req);
      };
    } else if (kind == QLatin1String("reject")) {
      wrapped = procedure == QLatin1String("set_library_batch")
                    ? rejectingBatch(inner, count)
                    : ServerHandler([inner, count](const ServerRequest& req) {
                        return ++*count % 4 == 0 ? tryAgain() : inner(req);
                      });
    } else if (kind == QLatin1String("drop")) {
      wrapped = [inner, count](const ServerRequest& req) {
        // The inner handler must run first: the change is then applied although the client never
        // gets the answer.
        ServerResponse r = inner(req);
        if (++*count % 3 == 0) r.abortConnection = true;
        return r;
      };
    } else {
      wrapped = [inner, slowMs](const ServerRequest& req) {
        ServerResponse r = inner(req);
        // Adding, not assigning, lets a delay already set on the answer count as well.
        r.headerDelayMs += slowMs;
        return r;
      };
    }
    setRpc(procedure, wrapped);
  }
  return true;
}
