/*
 * Accepts loopback connections, collects the bytes of one request until head and body are
 * complete, logs it and turns it into an answer. Paths under /rpc/ go to a handler by procedure
 * name; other paths go to an exact entry or, failing that, to a prefix entry ending in "*".
 * Handlers only describe the answer in a ServerResponse, including its delays, stalls and cuts,
 * and a Responder then plays it out on the socket and closes it. Everything runs from the event
 * loop of the owning thread, so waits are timers and nothing blocks.
 */
#include "support/catalogue_server.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUuid>
#include <cstdio>

namespace {

// Bounds head and body together at 8 MiB; a connection that sends more is aborted without an
// answer.
constexpr qint64 kMaxRequestBytes = 8 << 20;
// Once this much waits unsent in the socket, pump() stops adding. The check comes before a chunk
// is written, so the backlog can reach just under 320 KiB (256 KiB plus one chunk).
constexpr qint64 kWriteWindow = 256 * 1024;
// Also the size of patternBlock(), which is why a generated write of up to one chunk never reads
// past the block.
constexpr qint64 kWriteChunk = 64 * 1024;

// Counts from the first call, not from system start, so only differences between two values mean
// anything. It does not jump when the wall clock is set.
qint64 monotonicMs() {
  static QElapsedTimer t = [] {
    QElapsedTimer e;
    e.start();
    return e;
  }();
  return t.elapsed();
}

// A status outside this list still gets a well-formed status line, with the filler word "Status".
QByteArray reasonOf(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 206:
      return "Partial Content";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 409:
      return "Conflict";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
  }
}

// Built once and shared by all generated bodies, so a huge download costs one chunk of memory. The
// bytes go 7, 38, 69 and so on, and repeat every 256 positions; since 64 KiB is a multiple of 256,
// whole chunks written one after another join without a seam.
const QByteArray& patternBlock() {
  static const QByteArray block = [] {
    QByteArray b(int(kWriteChunk), Qt::Uninitialized);
    for (int i = 0; i < b.size(); ++i) b[i] = char((i * 31 + 7) & 0xff);
    return b;
  }();
  return block;
}

// Writes one answer with back-pressure, delays, stalls and trickles; closes when done.
class Responder : public QObject {
public:
  // The socket is the parent, so the object lives exactly as long as the connection can use it and
  // nobody else has to delete it. Its timers and connections end with it too.
  Responder(QTcpSocket* socket, ServerResponse response, bool headOnly)
      : QObject(socket), socket_(socket), r_(std::move(response)), headOnly_(headOnly) {
    // A generatedBytes of 0 or more takes precedence over body, even when body has content.
    bodySize_ = r_.generatedBytes >= 0 ? r_.generatedBytes : r_.body.size();
    // Each time the socket gets rid of some bytes there may be room for more. During a header
    // delay the signal is harmless, because pump() returns until started_ is set.
    connect(socket_, &QTcpSocket::bytesWritten, this, [this] { pump(); });
    if (r_.headerDelayMs > 0)
      QTimer::singleShot(r_.headerDelayMs, this, [this] { start(); });
    else
      start();
  }

private:
  // Runs once, after the header delay. It writes the whole head in one go and then hands over to
  // pump() for the body.
  void start() {
    // Comes after the delay but before any byte is written, so the client sees a connection that
    // drops without even a status line.
    if (r_.abortConnection) {
      finished_ = true;
      socket_->abort();
      return;
    }
    QByteArray head =
        "HTTP/1.1 " + QByteArray::number(r_.status) + ' ' + reasonOf(r_.status) + "\r\n";
    bool hasType = false;
    for (const auto& [name, value] : r_.headers) {
      head += name + ": " + value + "\r\n";
      hasType = hasType || name.toLower() == "content-type";
    }
    // A handler's own Content-Type wins in any letter case; the default is added only when there
    // is a body to describe.
    if (!hasType && bodySize_ > 0) head += "Content-Type: application/octet-stream\r\n";
    if (!r_.omitContentLength && r_.status != 204) {
      // For HEAD the announced length can differ from the real one. With headLength at -1 it falls
      // back to the size a GET would have, which works because bodySize_ is not cleared until
      // further down.
      const qint64 length = headOnly_ && r_.headLength >= 0 ? r_.headLength : bodySize_;
      head += "Content-Length: " + QByteArray::number(length) + "\r\n";
    }
    // HTTP dates need English day and month names, hence the C locale, and the quotes keep GMT as
    // literal text. A dateSkewMs of 3600000 dates the answer one hour ahead.
    head += "Date: " +
            QLocale::c()
                .toString(QDateTime::currentDateTimeUtc().addMSecs(r_.dateSkewMs),
                          QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"))
                .toLatin1() +
            "\r\n";
    head += "Connection: close\r\n\r\n";
    socket_->write(head);
    // Must follow the Content-Length lines above. With the size at zero, pump() skips the body and
    // goes straight to closing.
    if (headOnly_ || r_.status == 204) bodySize_ = 0;
    started_ = true;
    pump();
  }

  // Called from start(), from bytesWritten and from the pause timer, so it can be entered at any
  // point of the body and picks up at sent_. It returns when the socket is full, a pause begins or
  // the answer is over.
  void pump() {
    if (!started_ || paused_ || finished_) return;
    while (sent_ < bodySize_ && socket_->bytesToWrite() < kWriteWindow) {
      // The limits below only ever shrink n, so one write stops exactly at the nearest boundary.
      // With a body of 100000 bytes and stallAfterBytes 50000, n goes from 65536 to 50000 and the
      // stall check then fires with sent_ at 50000.
      qint64 n = std::min(kWriteChunk, bodySize_ - sent_);
      if (r_.trickleBytes > 0) n = std::min<qint64>(n, r_.trickleBytes);
      if (r_.stallAfterBytes >= 0 && !stalled_) n = std::min(n, r_.stallAfterBytes - sent_);
      if (r_.closeAfterBytes >= 0) n = std::min(n, r_.closeAfterBytes - sent_);
      // n is 0 when a stall or a cut is set at the current position, for instance closeAfterBytes
      // 0. Nothing is written then, but the checks below must still run.
      if (n > 0) {
        if (r_.generatedBytes >= 0) {
          socket_->write(patternBlock().constData(), n);
        } else {
          socket_->write(r_.body.constData() + sent_, n);
        }
        sent_ += n;
      }
      // stalled_ makes the stall happen once; without it the answer would stop again at the same
      // place after every pause. As this check precedes the cut, a stall and a cut at the same
      // byte stall first.
      if (r_.stallAfterBytes >= 0 && !stalled_ && sent_ >= r_.stallAfterBytes) {
        stalled_ = true;
        if (r_.stallMs < 0) {  // silent for good, whatever the socket reports
          // Paused with no timer to undo it, so later bytesWritten signals cannot restart the body
          // and the connection stays open until something else ends it.
          paused_ = true;
          return;
        }
        pauseFor(r_.stallMs);
        return;
      }
      if (r_.closeAfterBytes >= 0 && sent_ >= r_.closeAfterBytes) {
        finished_ = true;
        // disconnectFromHost() still sends what is queued, so the client gets exactly
        // closeAfterBytes bytes. The Content-Length already sent names the full size, which is how
        // the client can tell that the body was cut.
        socket_->disconnectFromHost();
        return;
      }
      // With trickleBytes 4 a body of 10 bytes goes out as 4, 4 and 2. The pause also follows the
      // last piece, and the connection closes when pump() runs after it.
      if (r_.trickleBytes > 0) {
        pauseFor(r_.trickleIntervalMs);
        return;
      }
    }
    // The loop also ends when the write window is full; then sent_ is still short of bodySize_ and
    // the next bytesWritten carries on.
    if (sent_ >= bodySize_) {
      finished_ = true;
      socket_->disconnectFromHost();
    }
  }

  // paused_ keeps bytesWritten from pushing out more during the wait. Having this object as the
  // timer's context means that a socket deleted meanwhile cancels the callback.
  void pauseFor(int ms) {
    paused_ = true;
    QTimer::singleShot(ms, this, [this] {
      paused_ = false;
      pump();
    });
  }

  QTcpSocket* socket_;
  ServerResponse r_;
  bool headOnly_;
  qint64 bodySize_ = 0;
  // Bytes handed to the socket, not bytes the client has received; it is also the offset of the
  // next write in body.
  qint64 sent_ = 0;
  bool started_ = false, paused_ = false, stalled_ = false, finished_ = false;
};

}  // namespace

// ---------------------------------------------------------------- request and response

QJsonObject ServerRequest::json() const { return QJsonDocument::fromJson(body).object(); }

// QJsonDocument takes only an object or an array at the top level, so the value is wrapped in an
// array and the two brackets are cut off again: 5 becomes [5] and then 5, and null becomes null.
// That lets a procedure answer with a bare number, string or boolean.
ServerResponse ServerResponse::json(const QJsonValue& v, int status) {
  ServerResponse r;
  r.status = status;
  const QByteArray wrapped = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
  r.body = wrapped.mid(1, wrapped.size() - 2);
  r.headers.append(
      qMakePair(QByteArray("Content-Type"), QByteArray("application/json; charset=utf-8")));
  return r;
}

ServerResponse ServerResponse::error(int status, const QString& code, const QString& message) {
  return json(QJsonObject{{QStringLiteral("code"), code}, {QStringLiteral("message"), message}},
              status);
}

ServerResponse ServerResponse::html(int status, const QByteArray& page) {
  ServerResponse r;
  r.status = status;
  r.body = page;
  r.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/html; charset=utf-8")));
  return r;
}

// Has neither body nor type. The Responder announces a length of 0 for it, except with status 204,
// where it leaves the length out.
ServerResponse ServerResponse::empty(int status) {
  ServerResponse r;
  r.status = status;
  return r;
}

ServerResponse ServerResponse::bytes(const QByteArray& body, const QByteArray& contentType) {
  ServerResponse r;
  r.body = body;
  r.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray(contentType)));
  return r;
}

// Leaves body empty; the size alone tells the Responder to stream pattern bytes.
ServerResponse ServerResponse::generated(qint64 size) {
  ServerResponse r;
  r.generatedBytes = size;
  r.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/octet-stream")));
  return r;
}

// ---------------------------------------------------------------- server

CatalogueServer::CatalogueServer(QObject* parent) : QObject(parent) {
  // Registration replaces an earlier handler of the same name, so where two installers share a
  // name the later one wins, and a test can override any of them after construction.
  installAccountHandlers(*this);
  installSongHandlers(*this);
  installSearchHandlers(*this);
  installBrowseHandlers(*this);
  installArtistHandlers(*this);
  installChartHandlers(*this);
  installLibraryHandlers(*this);
  installPlaylistHandlers(*this);
  installPresetHandlers(*this);
  installArtworkHandlers(*this);
  // A prefix entry, used only when no exact path matches, which is what lets setFault() and
  // serveBytes() take over single files.
  setPath(QStringLiteral("/files/*"), [this](const ServerRequest& req) {
    const QByteArray body = data_.file(req.path);
    // An empty result counts as not found, so a file without content cannot be served this way.
    return body.isEmpty() ? ServerResponse::html(404, "<html>no</html>")
                          : ServerResponse::bytes(body);
  });
}

CatalogueServer::~CatalogueServer() = default;

// With port 0 the system picks a free port, which port() then reports. Only a failure on IPv4
// makes the call fail.
bool CatalogueServer::listen(quint16 port) {
  auto* v4 = new QTcpServer(this);
  if (!v4->listen(QHostAddress::LocalHost, port)) return false;
  // The IPv4 server has to be the first entry, since port() reads the front one.
  servers_.push_back(v4);
  connect(v4, &QTcpServer::newConnection, this, [this, v4] { onConnection(v4); });
  // "localhost" may resolve to ::1 first; answer there too when the stack has it.
  auto* v6 = new QTcpServer(this);
  // Asks for the port IPv4 actually got, not the argument, which may be 0. Both addresses must
  // share a port because baseUrl() knows only one.
  if (v6->listen(QHostAddress::LocalHostIPv6, v4->serverPort())) {
    servers_.push_back(v6);
    connect(v6, &QTcpServer::newConnection, this, [this, v6] { onConnection(v6); });
  } else {
    delete v6;
  }
  return true;
}

quint16 CatalogueServer::port() const {
  return servers_.empty() ? 0 : servers_.front()->serverPort();
}

// The host goes in as given, so an IPv6 address needs its brackets: "[::1]". Before a successful
// listen() the port in the result is 0.
QString CatalogueServer::baseUrl(const QString& host) const {
  return QStringLiteral("http://%1:%2").arg(host).arg(port());
}

void CatalogueServer::setRpc(const QString& name, ServerHandler handler) {
  rpc_.insert(name, std::move(handler));
}
void CatalogueServer::removeRpc(const QString& name) { rpc_.remove(name); }
// A path ending in "*" matches by prefix in dispatch(); any other must equal the request path
// without its query.
void CatalogueServer::setPath(const QString& path, ServerHandler handler) {
  paths_.insert(path, std::move(handler));
}
void CatalogueServer::serveBytes(const QString& path, const QByteArray& body) {
  setPath(path, [body](const ServerRequest&) { return ServerResponse::bytes(body); });
}
void CatalogueServer::setKnownParams(const QString& name, const QStringList& keys) {
  knownParams_.insert(name, keys);
}
void CatalogueServer::setBotCheck(const QString& path, bool on) {
  if (on)
    botChecked_.insert(path);
  else
    botChecked_.remove(path);
}

// Matches the path exactly, ignoring the query, and keeps the order of arrival.
QList<ServerRequest> CatalogueServer::requestsTo(const QString& path) const {
  QList<ServerRequest> out;
  for (const ServerRequest& r : log_)
    if (r.path == path) out.append(r);
  return out;
}

void CatalogueServer::loadCanned(const QString& dir) {
  const QDir root(dir);
  for (const QFileInfo& f : root.entryInfoList({QStringLiteral("*.json")}, QDir::Files)) {
    QFile file(f.absoluteFilePath());
    // An unreadable file is skipped, leaving the handler that already answers for that procedure.
    if (!file.open(QIODevice::ReadOnly)) continue;
    const QByteArray body = file.readAll();
    // The procedure name is the file name without its last suffix. The content is captured here,
    // so editing the file later has no effect until it is loaded again, unlike the files below,
    // which are read on each request.
    setRpc(f.completeBaseName(), [body](const ServerRequest&) {
      ServerResponse r = ServerResponse::bytes(body, "application/json; charset=utf-8");
      return r;
    });
  }
  const QString files = QDir(root.absoluteFilePath(QStringLiteral("files"))).canonicalPath();
  // canonicalPath() is empty when the folder does not exist; the data set's own handler then stays
  // in place.
  if (files.isEmpty()) return;
  setPath(QStringLiteral("/files/*"), [this, files](const ServerRequest& req) {
    const QString wanted =
        QDir::cleanPath(files + QLatin1Char('/') + req.path.mid(QStringLiteral("/files/").size()));
    // Resolves links and is empty for a missing file. The comparison below includes the trailing
    // slash so that a sibling such as "files-old" does not pass for "files". A path that ends up
    // elsewhere falls through to the data set.
    const QString real = QFileInfo(wanted).canonicalFilePath();
    QFile f(real);
    if (!real.isEmpty() && real.startsWith(files + QLatin1Char('/')) && f.open(QIODevice::ReadOnly))
      return ServerResponse::bytes(f.readAll());
    const QByteArray body = data_.file(req.path);  // not canned: the data set's file
    return body.isEmpty() ? ServerResponse::html(404, "<html>no</html>")
                          : ServerResponse::bytes(body);
  });
}

bool CatalogueServer::setFault(const QString& fault) {
  const QString kind = fault.section(QLatin1Char(':'), 0, 0);
  // Takes everything after the first colon, so a target may contain colons itself:
  // "html:/files/a:b" gives the kind html and the target /files/a:b.
  const QString target = fault.section(QLatin1Char(':'), 1);
  if (target.isEmpty()) return false;
  // Reads the data set directly instead of going through paths_. A fault can therefore replace the
  // handler of a path and still get at the original bytes, and it uses those even when a canned
  // file covers the same path.
  const auto fileOf = [this](const QString& path) { return data_.file(path); };
  if (kind == QLatin1String("truncate")) {
    setPath(target, [fileOf, target](const ServerRequest&) {
      ServerResponse r = ServerResponse::bytes(fileOf(target));
      // Cuts at half while the full length is announced: a file of 101 bytes is closed after 50.
      r.closeAfterBytes = r.body.size() / 2;
      return r;
    });
  } else if (kind == QLatin1String("empty")) {
    setPath(target, [](const ServerRequest&) { return ServerResponse::bytes(QByteArray()); });
  } else if (kind == QLatin1String("short")) {
    setPath(target, [fileOf, target](const ServerRequest&) {
      // Here the body itself is halved, so the announced length agrees with it and the transfer
      // looks complete.
      return ServerResponse::bytes(fileOf(target).left(fileOf(target).size() / 2));
    });
  } else if (kind == QLatin1String("html")) {
    setPath(target, [](const ServerRequest&) {
      return ServerResponse::html(200,
                                  "<!DOCTYPE html><html><body>Checking your browser</body></html>");
    });
  } else if (kind == QLatin1String("bot")) {
    setBotCheck(target);
  } else if (kind == QLatin1String("404")) {
    setPath(target,
            [](const ServerRequest&) { return ServerResponse::html(404, "<html>gone</html>"); });
  } else if (kind == QLatin1String("stall-headers")) {
    setPath(target, [fileOf, target](const ServerRequest&) {
      ServerResponse r = ServerResponse::bytes(fileOf(target));
      r.headerDelayMs = 200'000;
      return r;
    });
  } else if (kind == QLatin1String("stall-body")) {
    setPath(target, [fileOf, target](const ServerRequest&) {
      ServerResponse r = ServerResponse::bytes(fileOf(target));
      // stallMs keeps its default of -1, so the silence after the first half has no end.
      r.stallAfterBytes = r.body.size() / 2;
      return r;
    });
  } else if (kind == QLatin1String("moved")) {
    // For this kind the target is a song id, not a path, and an unknown id is refused before
    // anything is changed.
    const QJsonObject* song = data_.song(target);
    if (!song) return false;
    const QString file = song->value(QStringLiteral("filename")).toString();
    setPath(QStringLiteral("/files/songs/") + file,
            [](const ServerRequest&) { return ServerResponse::html(404, "<html>gone</html>"); });
    // Serves the bytes stored under the old address. This works although that address now answers
    // 404, because fileOf bypasses the registered handlers.
    setPath(QStringLiteral("/files/moved/") + file, [fileOf, file](const ServerRequest&) {
      return ServerResponse::bytes(fileOf(QStringLiteral("/files/songs/") + file));
    });
    data_.movedSongs.insert(target);
  } else {
    // Kinds not handled above are tried as sync faults, and that result decides whether the fault
    // is known.
    return setSyncFault(kind, target);
  }
  return true;
}

// The scheme is matched with this exact spelling; with any other header, or none, the token is
// empty and userOf() finds no account.
QString CatalogueServer::tokenOf(const ServerRequest& request) {
  const QByteArray auth = request.header("authorization");
  return auth.startsWith("Bearer ") ? QString::fromUtf8(auth.mid(7)) : QString();
}

QString CatalogueServer::userOf(const ServerRequest& request) const {
  const QString token = tokenOf(request);
  return token.isEmpty() ? QString() : tokens_.value(token);
}

QString CatalogueServer::newToken(const QString& user) {
  const QString token = QStringLiteral("tok-%1").arg(QUuid::createUuid().toString(QUuid::Id128));
  tokens_.insert(token, user);
  return token;
}

// erase() returns the following entry, so the loop advances by itself only when nothing was
// removed. Ends all sessions of the user at once.
void CatalogueServer::dropTokensOf(const QString& user) {
  for (auto it = tokens_.begin(); it != tokens_.end();)
    it = it.value() == user ? tokens_.erase(it) : std::next(it);
}

// Keeps the port, unlike ServerRequest::host, so that addresses built from it lead back to the
// name and port the client used.
QString CatalogueServer::originOf(const ServerRequest& request) {
  return QStringLiteral("http://") + QString::fromLatin1(request.header("host"));
}

ServerResponse unauthorised() {
  return ServerResponse::error(401, QStringLiteral("42501"),
                               QStringLiteral("authentication required"));
}

void CatalogueServer::onConnection(QTcpServer* server) {
  // One signal may stand for several waiting connections, so the queue is emptied each time.
  while (QTcpSocket* socket = server->nextPendingConnection()) {
    socket->setParent(this);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
    // The buffer is keyed by the socket pointer and must go before the socket does, or a new
    // socket at the same address could inherit old bytes. Deleting the socket also deletes its
    // Responder.
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
      buffers_.remove(socket);
      socket->deleteLater();
    });
    connect(socket, &QTcpSocket::errorOccurred, this,
            [socket](QAbstractSocket::SocketError) { socket->abort(); });
  }
}

// Runs whenever bytes arrive and parses from the start of the buffer each time, returning early
// until the request is complete. Nothing is logged or dispatched before that point.
void CatalogueServer::onReadable(QTcpSocket* socket) {
  QByteArray& buf = buffers_[socket];
  // After the answer the buffer was removed, so the lookup above yields a fresh null one. Together
  // with the flag this makes anything sent after the first request go unread.
  if (buf.isNull() && socket->property("answered").toBool()) return;
  buf += socket->readAll();
  if (buf.size() > kMaxRequestBytes) {
    socket->abort();
    return;
  }
  const int end = buf.indexOf("\r\n\r\n");
  if (end < 0) return;
  ServerRequest req;
  // Splitting at the line feed leaves a carriage return on each line, which trimmed() removes
  // below.
  const QList<QByteArray> lines = buf.left(end).split('\n');
  const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
  req.method = first.value(0);
  const QByteArray target = first.value(1);
  const int q = target.indexOf('?');
  // "GET /files/a?x=1 HTTP/1.1" gives the path /files/a and the query x=1. Percent escapes stay as
  // sent, so handlers are matched against the raw form.
  req.path = QString::fromUtf8(q < 0 ? target : target.left(q));
  req.query = q < 0 ? QString() : QString::fromUtf8(target.mid(q + 1));
  for (int i = 1; i < lines.size(); ++i) {
    const int colon = lines[i].indexOf(':');
    // Lines without a name before the colon are dropped. Names are stored in lower case, and when
    // a header is repeated the last value wins.
    if (colon > 0)
      req.headers.insert(lines[i].left(colon).trimmed().toLower(),
                         lines[i].mid(colon + 1).trimmed());
  }
  const qint64 length = req.header("content-length").toLongLong();
  // The 4 is the blank line that ends the head. With end at 100 and a Content-Length of 20 the
  // request is complete at 124 bytes; a missing length counts as 0.
  if (buf.size() < end + 4 + length) return;
  req.body = buf.mid(end + 4, length);
  // Strips the port: "[::1]:8080" becomes ::1 and "localhost:8080" becomes localhost. The bracket
  // case has to come first because an IPv6 address contains colons of its own.
  QByteArray host = req.header("host");
  if (host.startsWith('['))
    host = host.mid(1, host.indexOf(']') - 1);
  else if (host.contains(':'))
    host = host.left(host.lastIndexOf(':'));
  req.host = QString::fromLatin1(host);
  req.atMs = monotonicMs();
  // buf refers to the entry removed here and must not be used from this line on; req holds its own
  // copies.
  buffers_.remove(socket);
  socket->setProperty("answered", true);
  // Logged before dispatch, so requests that end in an error or a dropped connection are on record
  // too, and a handler finds its own request in the log.
  log_.append(req);
  const bool head = req.method == "HEAD";
  ServerResponse response = (head && !headAllowed_) ? ServerResponse::empty(405) : dispatch(req);
  // Added to the handler's own delay, not put in its place, so a stalled answer stays stalled
  // under any latency.
  response.headerDelayMs += latencyMs_;
  response.dateSkewMs = clockSkewMs_;
  // Saved before the answer starts, so a call whose connection then drops has still been applied
  // and kept.
  if (!stateFile_.isEmpty() && req.path.startsWith(QLatin1String("/rpc/"))) saveState();
  // Not stored anywhere, since the socket owns it. A HEAD request has run the same handler as a
  // GET, and the Responder holds back the body.
  new Responder(socket, std::move(response), head);
}

ServerResponse CatalogueServer::dispatch(const ServerRequest& req) {
  if (req.path.startsWith(QLatin1String("/rpc/"))) {
    const QString name = req.path.mid(5);
    if (!rpc_.contains(name))
      return ServerResponse::error(
          404, QStringLiteral("PGRST202"),
          QStringLiteral("Could not find the function public.%1").arg(name));
    // Only procedures with a registered list are checked. A single unlisted key refuses the whole
    // call before its handler runs, while a listed key that is absent is no error.
    if (knownParams_.contains(name)) {
      const QJsonObject p = req.json();
      for (auto it = p.begin(); it != p.end(); ++it)
        if (!knownParams_[name].contains(it.key()))
          return ServerResponse::error(
              404, QStringLiteral("PGRST202"),
              QStringLiteral("Could not find the function public.%1(%2)").arg(name, it.key()));
    }
    ServerResponse answer = rpc_[name](req);
    // Addresses of the data set point at the server the request reached.
    answer.body.replace("{origin}", originOf(req).toUtf8());
    return answer;
  }
  // An exact entry always beats a prefix entry, whichever was registered first.
  ServerHandler handler = paths_.value(req.path);
  if (!handler) {
    for (auto it = paths_.begin(); it != paths_.end() && !handler; ++it)
      if (it.key().endsWith(QLatin1Char('*')) && req.path.startsWith(it.key().chopped(1)))
        handler = it.value();
  }
  if (!handler)
    return ServerResponse::html(404, "<!DOCTYPE html><html><body>Not Found</body></html>");
  // Looks up the exact request path, and only after a handler was found, so an unknown path is
  // still a 404. The page comes with status 200 and sets the cookie; the handler runs once a
  // request brings that cookie back.
  if (botChecked_.contains(req.path) && !req.header("cookie").contains(botCookieValue().toUtf8())) {
    return ServerResponse::html(
               200, "<!DOCTYPE html>\n<html><body>Checking your browser\xe2\x80\xa6</body></html>")
        .withHeader("Set-Cookie", botCookieValue().toUtf8() + "; Path=/; HttpOnly");
  }
  return handler(req);
}
