#pragma once
// CatalogueServer: a small HTTP/1.1 server of our own on the loopback interface that
// speaks the catalogue service's protocol. Every procedure the client calls has a handler
// answering from a small data set (CatalogueData) with per-account state, so that the
// server started by hand is a stand-in catalogue. Tests replace handlers per procedure or
// file path, read the log of every request and switch faults on (delays, stalls, trickles,
// missing lengths, error codes, HTML pages, the bot check, parameters the service lacks).
// Canned answers from a folder may be laid over the data set. Lives on the thread that
// created it (the test's event loop); one connection per request, closed after the answer.

#include "support/catalogue_data.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QTcpServer;
class QTcpSocket;

struct ServerRequest {
  QByteArray method;
  QString path;  // without the query
  QString query;
  QString host;  // Host header without the port: tells 127.0.0.1 from localhost
  QMap<QByteArray, QByteArray> headers;  // lower-case names
  QByteArray body;
  qint64 atMs = 0;  // monotonic time the request was complete

  QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
  QJsonObject json() const;
};

struct ServerResponse {
  int status = 200;
  QList<QPair<QByteArray, QByteArray>> headers;
  QByteArray body;
  qint64 generatedBytes = -1;      // >= 0: stream this many pattern bytes instead of body
  int headerDelayMs = 0;           // wait before anything is written
  bool omitContentLength = false;  // the body ends when the connection closes
  qint64 headLength = -1;          // Content-Length a HEAD announces; -1: the body's
  qint64 stallAfterBytes = -1;     // stop after this many body bytes...
  int stallMs = -1;                // ...for this long (-1: forever)
  qint64 closeAfterBytes = -1;     // >= 0: close after this many body bytes (a cut body)
  int trickleBytes = 0;            // > 0: write this many bytes per trickleIntervalMs
  int trickleIntervalMs = 0;
  bool abortConnection = false;    // the connection drops without an answer
  qint64 dateSkewMs = 0;           // set by the server: how far its Date header is off

  static ServerResponse json(const QJsonValue& v, int status = 200);
  static ServerResponse error(int status, const QString& code, const QString& message);
  static ServerResponse html(int status, const QByteArray& page);
  static ServerResponse empty(int status);
  static ServerResponse bytes(const QByteArray& body,
                              const QByteArray& contentType = "application/octet-stream");
  static ServerResponse generated(qint64 size);
  ServerResponse& withHeader(const QByteArray& name, const QByteArray& value) {
    headers.append({name, value});
    return *this;
  }
};

using ServerHandler = std::function<ServerResponse(const ServerRequest&)>;

class CatalogueServer : public QObject {
  Q_OBJECT
public:
  explicit CatalogueServer(QObject* parent = nullptr);
  ~CatalogueServer() override;

  bool listen(quint16 port = 0);  // 127.0.0.1 (and ::1 on the same port when possible)
  quint16 port() const;
  QString baseUrl(const QString& host = QStringLiteral("127.0.0.1")) const;

  void setRpc(const QString& name, ServerHandler handler);  // POST /rpc/<name>
  void removeRpc(const QString& name);
  ServerHandler rpcHandler(const QString& name) const { return rpc_.value(name); }
  QStringList rpcNames() const { return rpc_.keys(); }
  void setPath(const QString& path, ServerHandler handler);  // GET and HEAD
  void serveBytes(const QString& path, const QByteArray& body);
  // Body keys outside this list make the procedure answer 404, as a service that lacks them.
  void setKnownParams(const QString& name, const QStringList& keys);
  void removeKnownParams(const QString& name) { knownParams_.remove(name); }
  // A path behind the bot check: an HTML page and a verified= cookie until the cookie returns.
  void setBotCheck(const QString& path, bool on = true);
  void setHeadAllowed(bool allowed) { headAllowed_ = allowed; }
  // Every answer waits this long before its first byte, as a distant service would.
  void setLatencyMs(int ms) { latencyMs_ = ms; }
  // Answers are dated this far from this machine's clock (a service whose clock differs).
  void setClockSkewMs(qint64 ms) { clockSkewMs_ = ms; }
  // Keeps the accounts, their playlists and sessions in this file across restarts.
  bool setStateFile(const QString& path);
  void loadCanned(const QString& dir);  // <dir>/<procedure>.json, <dir>/files/**
  // A fault of the files a person can switch on from the command line ("kind:target"):
  // truncate:PATH (half the announced body, then the connection closes), empty:PATH (status
  // 200 and no body), short:PATH (status 200, half the body, its length announced), html:PATH (a page
  // with status 200), bot:PATH (the bot check), 404:PATH, stall-headers:PATH (no headers
  // for 200 s), stall-body:PATH (half the body, then silence), moved:SONG_ID (its file
  // answers 404 while its context names the file's new address). False for an unknown kind.
  bool setFault(const QString& fault);
  // Faults of the sync procedures ("kind:procedure", "*" for every procedure): ratelimit
  // (every third call answers 429 "53300"), reject (every fourth row of a library write is
  // refused for now, "40001"), drop (every third call is applied, then its connection drops
  // unanswered), slow[:MS] (each answer waits MS, 8000 by default). False for another kind.
  bool setSyncFault(const QString& kind, const QString& target);

  QList<ServerRequest> requests() const { return log_; }
  QList<ServerRequest> requestsTo(const QString& path) const;
  void clearLog() { log_.clear(); }

  // Service state kept by the built-in handlers.
  CatalogueData& data() { return data_; }
  QString userForToken(const QString& token) const { return tokens_.value(token); }
  QString userOf(const ServerRequest& request) const;  // empty without a known token
  QString newToken(const QString& user);
  void dropTokensOf(const QString& user);
  static QString tokenOf(const ServerRequest& request);
  static QString originOf(const ServerRequest& request);  // "http://host:port" of the request
  // The code every login takes; empty: a random code per request, written to stderr.
  QString loginCode = QStringLiteral("123456");
  QMap<QString, QString> loginCodes;  // lower-case address -> code of its last request
  QString takenDisplayName = QStringLiteral("taken");
  static QString botCookieValue() { return QStringLiteral("verified=ok-1f2e"); }

private:
  void onConnection(QTcpServer* server);
  void onReadable(QTcpSocket* socket);
  ServerResponse dispatch(const ServerRequest& request);

  std::vector<QTcpServer*> servers_;
  QMap<QString, ServerHandler> rpc_;
  QMap<QString, ServerHandler> paths_;
  QMap<QString, QStringList> knownParams_;
  QSet<QString> botChecked_;
  bool headAllowed_ = true;
  int latencyMs_ = 0;
  QList<ServerRequest> log_;
  QMap<QTcpSocket*, QByteArray> buffers_;
  QMap<QString, QString> tokens_;  // token -> user id
  CatalogueData data_;
  qint64 clockSkewMs_ = 0;
  QString stateFile_;
  void saveState();
  bool loadState();
};

// 401 "42501" for a procedure that needs an account.
ServerResponse unauthorised();
// Songs by the filters of search and browse, sorted and paged, as search and browse answer.
ServerHandler songSearch(CatalogueData* data);
