/*
 * Carries calls to the catalogue service over HTTP and turns the answers into JSON values or
 * exceptions. A call goes from rpc or post through postJson to send, which adds the token, waits
 * for the reply within a deadline and returns status, bytes and content type; parseAnswer then
 * reads the body. The optional variants repeat a call once, without the newer keys, when the
 * server answers 404. One State for the whole process holds the base address, the keys the server
 * lacks and the clock offset. It has no lock, so the calls belong on one thread.
 */
#include "catalogue/quaven_db.h"

#include "catalogue/catalogue_log.h"
#include "catalogue/catalogue_timing.h"
#include "catalogue/quaven_db_calls.h"
#include "catalogue/http_transport.h"
#include "catalogue/reply_wait.h"
#include "persistence/user_settings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringDecoder>
#include <QUrl>

#include <QDateTime>
#include <algorithm>

using namespace catalogue_net;

namespace {

// The limit for calls made through rpcAnswer; the other paths are handed their own.
constexpr qint64 kRpcTimeoutMs = 25000;
// 67108864 bytes. An answer even one byte longer makes send throw BodyTooLargeError.
constexpr qint64 kMaxAnswerBytes = 64LL << 20;  // a catalogue answer never comes near this

struct State {
  QString baseUrl;
  bool allowPlainHttp = false;
  // Parameter names that were in a body answered with 404, collected by postJsonOptional.
  QSet<QString> serverLacks;
  // Goes up each time the set gains names and is sent along with the signal.
  int serverLacksChanged = 0;
  QMap<QString, QString> collectionNames;
  // Service time minus device time. None until an answer with a readable date arrives.
  std::optional<qint64> serverClockOffsetMs;
};

// 127.0.0.0/8, ::1 and "localhost", written as a URL's host.
bool isLoopbackHost(QString host) {
  if (host == QLatin1String("localhost") || host == QLatin1String("::1")) return true;
  if (host.startsWith(QLatin1String("::ffff:"))) host = host.mid(7);
  const QStringList parts = host.split(QLatin1Char('.'));
  // Short forms such as "127.1" are refused: exactly four parts are needed.
  if (parts.size() != 4) return false;
  for (const QString& part : parts) {
    bool ok = false;
    const int value = part.toInt(&ok);
    // toInt alone would also take a sign, as in "+1", so the characters are tested as well.
    if (!ok || part.isEmpty() || part.size() > 3 || value < 0 || value > 255 ||
        !std::all_of(part.begin(), part.end(), [](QChar c) { return c.isDigit(); }))
      return false;
  }
  return parts[0] == QLatin1String("127");
}

State& state() {
  // Runs once, at the first use. A later change of the environment variable has no effect in the
  // running process.
  static State s = [] {
    State s;
    s.baseUrl = QStringLiteral(QUAVEN_CATALOGUE_BASE_URL);
    // A person may point the app at a loopback catalogue server.
    const QString override = qEnvironmentVariable("QUAVEN_CATALOGUE_BASE_URL");
    const QUrl u(override);
    // An override that is neither https nor plain http to a loopback host is ignored, and the
    // built-in address stays.
    if (!override.isEmpty() && u.isValid() &&
        (u.scheme() == QLatin1String("https") ||
         (u.scheme() == QLatin1String("http") && isLoopbackHost(u.host())))) {
      // Trailing slashes are cut because rpcUrl appends "/rpc/" with a slash of its own.
      s.baseUrl = override;
      while (s.baseUrl.endsWith(QLatin1Char('/'))) s.baseUrl.chop(1);
    }
    return s;
  }();
  return s;
}

}  // namespace

QuavenDbSignals& QuavenDbSignals::instance() {
  static QuavenDbSignals s;
  return s;
}

// Meant for log lines and messages, where a body with bad bytes must not raise a second error. The
// fallback puts replacement characters in place of bytes that are not UTF-8.
QString RpcAnswer::text() const {
  try {
    return QuavenDb::decodeBody(body, contentType);
  } catch (const CatalogueError&) {
    return QString::fromUtf8(body);
  }
}

QString QuavenDb::baseUrl() { return state().baseUrl; }

void QuavenDb::setBaseUrl(const QString& url) {
  state().baseUrl = url;
  while (state().baseUrl.endsWith(QLatin1Char('/'))) state().baseUrl.chop(1);
  // This overwrites the permission for plain http, so setAllowPlainHttp has an effect only when it
  // is called after setBaseUrl.
  state().allowPlainHttp = url.startsWith(QLatin1String("http:"));
}

void QuavenDb::setAllowPlainHttp(bool allow) { state().allowPlainHttp = allow; }

void QuavenDb::log(const QString& line) { catalogue_log::line(line); }

// Any https address with a host passes. Plain http needs the permission flag, or a base address
// that is itself plain http on the same host; other schemes are refused.
bool QuavenDb::isAllowedDownloadUrl(const QUrl& url) {
  if (!url.isValid() || url.host().isEmpty()) return false;
  if (url.scheme() == QLatin1String("https")) return true;
  if (url.scheme() != QLatin1String("http")) return false;
  if (state().allowPlainHttp) return true;
  // The loopback catalogue server a person started by hand serves plain http.
  const QUrl base(state().baseUrl);
  return base.scheme() == QLatin1String("http") && url.host() == base.host();
}

// ---------------------------------------------------------------- headers and account

namespace {
const QString kAuthorization = QStringLiteral("Authorization");
}

// The empty Authorization entry is only a marker. send looks for the key, never copies the value,
// and leaves the header out when there is no token.
QuavenDb::Headers QuavenDb::headers() {
  // The token is filled in when the request goes out (send), once the account is loaded.
  return {{QStringLiteral("Content-Type"), QStringLiteral("application/json")},
          {QStringLiteral("Accept"), QStringLiteral("application/json")},
          {kAuthorization, QString()}};
}

QuavenDb::Headers QuavenDb::plainHeaders() {
  return {{QStringLiteral("Content-Type"), QStringLiteral("application/json")}};
}

// Fails before a request is made, with the same exception type as a refusal by the server. Its
// status is 0 because there was no answer.
QCoro::Task<void> QuavenDb::requireAccount() {
  QCoro::Task<bool> account = catalogue_calls::hasToken();
  if (!co_await std::move(account))
    throw QuavenRpcException(QStringLiteral("42501"), QStringLiteral("authentication required"), 0);
}

QString QuavenDb::rpcUrl(const QString& name) { return baseUrl() + QStringLiteral("/rpc/") + name; }

// Names the procedures that send marks as not repeatable. A new procedure that writes must be
// added here, or its request keeps the default of HttpRequest.
bool QuavenDb::changesAccount(const QString& procedure) {
  static const QSet<QString> writes{
      QStringLiteral("add_playlist_items"), QStringLiteral("create_playlist"),
      QStringLiteral("delete_account"),     QStringLiteral("delete_playlist"),
      QStringLiteral("detach_email"),       QStringLiteral("log_play"),
      QStringLiteral("log_plays_ext"),      QStringLiteral("log_preset_uses"),
      QStringLiteral("purge_ext_library"),  QStringLiteral("register_user"),
      QStringLiteral("reorder_playlist"),   QStringLiteral("report_song"),
      QStringLiteral("report_video"),       QStringLiteral("request_login_code"),
      QStringLiteral("revoke_sessions"),    QStringLiteral("set_display_name"),
      QStringLiteral("set_library"),        QStringLiteral("set_library_batch"),
      QStringLiteral("set_user_state"),     QStringLiteral("submit_playlist_for_review"),
      QStringLiteral("touch_device"),       QStringLiteral("update_playlist"),
      QStringLiteral("verify_login_code"),  QStringLiteral("withdraw_playlist"),
  };
  return writes.contains(procedure);
}

bool QuavenDb::serverLacks(const QString& name) { return state().serverLacks.contains(name); }
int QuavenDb::serverLacksChanged() { return state().serverLacksChanged; }

// ---------------------------------------------------------------- decoding

namespace {
enum class Charset { Utf8, Ascii, Latin1 };

// The charset parameter selects UTF-8, ISO-8859-1 or US-ASCII; JSON without one is UTF-8,
// anything else without a known one ISO-8859-1.
Charset charsetOf(const QString& contentType) {
  // If the parameter appears more than once, the last one counts.
  QString charset;
  for (const QString& part : contentType.split(QLatin1Char(';'))) {
    const QString p = part.trimmed();
    if (p.startsWith(QLatin1String("charset="), Qt::CaseInsensitive))
      charset = p.mid(8).remove(QLatin1Char('"')).trimmed().toLower();
  }
  if (charset == QLatin1String("utf-8") || charset == QLatin1String("utf8")) return Charset::Utf8;
  if (charset == QLatin1String("us-ascii") || charset == QLatin1String("ascii"))
    return Charset::Ascii;
  if (charset == QLatin1String("iso-8859-1") || charset == QLatin1String("latin1"))
    return Charset::Latin1;
  const QString mime = contentType.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
  // "application/json" alone gives UTF-8, and "text/html" gives ISO-8859-1. JSON that names a
  // charset not known here also gives ISO-8859-1.
  return charset.isEmpty() && mime == QLatin1String("application/json") ? Charset::Utf8
                                                                        : Charset::Latin1;
}

bool isUtf8(const QString& contentType) { return charsetOf(contentType) == Charset::Utf8; }
}  // namespace

QString QuavenDb::decodeBody(const QByteArray& body, const QString& contentType) {
  switch (charsetOf(contentType)) {
    case Charset::Utf8: {
      // Stateless makes a sequence cut off at the end of the body an error instead of keeping it
      // for a next piece.
      QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
      // The conversion runs when the result is assigned to a QString, so hasError tells something
      // only after this line.
      QString text = decoder.decode(body);
      if (decoder.hasError()) throw CatalogueTypeError(QStringLiteral("malformed UTF-8 in answer"));
      return text;
    }
    case Charset::Ascii:
      for (char c : body)
        if (static_cast<unsigned char>(c) > 0x7f)
          throw CatalogueTypeError(QStringLiteral("non-ASCII byte in answer"));
      break;
    case Charset::Latin1:
      break;
  }
  // Each byte maps to one character here, so this step cannot fail. ASCII was checked above and
  // reads the same.
  return QString::fromLatin1(body);
}

QJsonValue QuavenDb::parseJson(const QString& text) {
  // QJsonDocument takes only arrays and objects at the top; wrap to accept any value.
  QJsonParseError err{};
  const QJsonDocument doc =
      QJsonDocument::fromJson((QStringLiteral("[") + text + QStringLiteral("\n]")).toUtf8(), &err);
  // The size test refuses "1,2", which becomes a valid list of two once wrapped. Empty text gives
  // a list of none and is refused too, so parseAnswer tests for it first.
  if (err.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1)
    throw CatalogueTypeError(QStringLiteral("answer is not JSON: %1")
                                 .arg(err.error != QJsonParseError::NoError
                                          ? err.errorString()
                                          : QStringLiteral("not one value")));
  return doc.array().at(0);
}

QJsonValue QuavenDb::parseAnswer(const RpcAnswer& answer) {
  // Lists and objects in UTF-8, the usual answer, are parsed from the bytes themselves:
  // decoding to UTF-16 and back would double the work of reading a long page.
  const QByteArray& body = answer.body;
  // Finds the first character that is not white space. Plain values such as a number or null, and
  // bodies in another charset, take the slower way through decodeBody.
  qsizetype start = 0;
  while (start < body.size() && QChar::isSpace(uchar(body[start]))) ++start;
  if (start < body.size() && (body[start] == '[' || body[start] == '{') &&
      isUtf8(answer.contentType)) {
    // Checked up front so that bad bytes give the same error as in decodeBody.
    if (!QUtf8StringView(body).isValidUtf8())
      throw CatalogueTypeError(QStringLiteral("malformed UTF-8 in answer"));
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &err);
    if (err.error != QJsonParseError::NoError)
      throw CatalogueTypeError(QStringLiteral("answer is not JSON: %1").arg(err.errorString()));
    return doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
  }
  const QString text = decodeBody(body, answer.contentType).trimmed();
  // An empty body is no error: it gives Undefined, which differs from a JSON null.
  return text.isEmpty() ? QJsonValue(QJsonValue::Undefined) : parseJson(text);
}

// Only Undefined means no row; a row that is JSON null is still returned as a value.
std::optional<QJsonValue> QuavenDb::rowOf(const QJsonValue& answer) {
  const QJsonValue row = json_read::firstRow(answer);
  return row.isUndefined() ? std::nullopt : std::optional<QJsonValue>(row);
}

// ---------------------------------------------------------------- transport

QCoro::Task<RpcAnswer> QuavenDb::postJson(const QString& url, const QByteArray& body,
                                          const Headers& hdrs, qint64 timeoutMs) {
  // The pointer chooses the method: a body means POST, and the null pointer in getJson means GET.
  co_return co_await send(url, &body, hdrs, timeoutMs);
}

QCoro::Task<RpcAnswer> QuavenDb::getJson(const QString& url, const Headers& hdrs,
                                         qint64 timeoutMs) {
  co_return co_await send(url, nullptr, hdrs, timeoutMs);
}

// Carries one request from start to end. An HTTP status of any kind is returned as an answer, 404
// and 500 included; exceptions stand for a timeout, an oversized body or no HTTP answer at all.
QCoro::Task<RpcAnswer> QuavenDb::send(const QString& url, const QByteArray* body,
                                      const Headers& hdrs, qint64 timeoutMs) {
  HttpRequest request{body ? HttpMethod::Post : HttpMethod::Get, QUrl(url), {}, {}};
  if (body) request.body = *body;
  // An empty name gives the bare prefix, and the rest of the address after it is the procedure
  // name to look up.
  const QString rpcPrefix = rpcUrl(QString());
  if (body && url.startsWith(rpcPrefix) && changesAccount(url.mid(rpcPrefix.size())))
    request.repeatable = false;
  const bool authorized = hdrs.contains(kAuthorization);
  for (auto it = hdrs.begin(); it != hdrs.end(); ++it)
    if (it.key() != kAuthorization)
      request.headers.append({it.key().toUtf8(), it.value().toUtf8()});
  // Taken after the copies above: the caller's arguments may be gone once this waits.
  if (authorized) {
    const UserSettings* s = co_await UserSettings::whenAccountLoaded();
    // Without a token the request still goes out, just without the header. Calls that need an
    // account check it beforehand.
    if (s && s->hasAuthToken())
      request.headers.append({kAuthorization.toUtf8(), ("Bearer " + s->authToken()).toUtf8()});
  }
  ReplyPtr reply = httpTransport().send(request);
  // One deadline covers the whole answer, not each piece. It starts after the wait for the
  // account, so a slow load does not use it up.
  const qint64 deadline = catalogue_timing::nowMs() + catalogue_timing::scaled(timeoutMs);
  QByteArray received;
  for (;;) {
    const qint64 left = deadline - catalogue_timing::nowMs();
    const ReplyEvent e =
        left <= 0 ? ReplyEvent::Timeout : co_await ReplyWait(reply.get(), int(left), false);
    // Room for the whole answer once its length is known: a large answer grown piece by
    // piece is copied again at every growth, on this thread.
    if (received.isEmpty())
      if (const std::optional<qint64> length = reply->contentLength(); length && *length > 0)
        received.reserve(std::min<qint64>(*length, kMaxAnswerBytes + 1));
    // Read before the event is looked at, because the finishing event can come with bytes that
    // have not been read yet.
    received += reply->readAll();
    // Tested after each piece, so an oversized answer is given up while it is still arriving.
    if (received.size() > kMaxAnswerBytes)
      throw BodyTooLargeError(
          QStringLiteral("answer of %1 exceeds %2 bytes").arg(url).arg(kMaxAnswerBytes));
    if (e == ReplyEvent::Finished) break;
    if (e == ReplyEvent::Timeout)
      throw CatalogueTimeoutError(
          QStringLiteral("TimeoutException after %1 ms: %2").arg(timeoutMs).arg(QUrl(url).path()));
  }
  const std::optional<int> status = reply->status();
  // No status means that no HTTP answer came, so the transport's own error is passed on for
  // isOffline to judge.
  if (!status) throw CatalogueNetworkError(reply->error(), reply->errorString());
  // The service's clock against this device's, from the answer's date (whole seconds).
  if (const QByteArray date = reply->rawHeader("Date"); !date.isEmpty()) {
    const QDateTime at = QDateTime::fromString(QString::fromLatin1(date), Qt::RFC2822Date);
    // Service time 12:00:05 against device time 12:00:00 gives 5000. A date that cannot be read
    // leaves the earlier offset in place.
    if (at.isValid()) state().serverClockOffsetMs = at.toMSecsSinceEpoch() - catalogue_timing::epochMs();
  }
  co_return RpcAnswer{*status, received, reply->contentType()};
}

QCoro::Task<QJsonValue> QuavenDb::rpc(const QString& name, const QJsonObject& params) {
  const RpcAnswer answer = co_await rpcAnswer(name, params);
  co_return parseAnswer(answer);
}

// Returns only 2xx answers. Any other status is thrown as QuavenRpcException with a code, a
// message and the status.
QCoro::Task<RpcAnswer> QuavenDb::rpcAnswer(const QString& name, const QJsonObject& params) {
  const RpcAnswer answer = co_await postJson(
      rpcUrl(name), QJsonDocument(params).toJson(QJsonDocument::Compact), headers(), kRpcTimeoutMs);
  log(QStringLiteral("[QuavenDb] %1 \u2190 %2").arg(name).arg(answer.status));
  if (answer.status >= 200 && answer.status <= 299) co_return answer;
  // Starting values for a body that cannot be used: a plain text answer with status 400 gives code
  // "400" and the text as message. A JSON object replaces them with its own "code" and "message".
  QString code = QString::number(answer.status);
  QString message = answer.text();
  try {
    const QJsonValue v = parseJson(message);
    if (v.isObject()) {
      const QJsonObject o = v.toObject();
      if (o.contains(QLatin1String("code"))) {
        // Jumps to the catch below, so a code that is not text also keeps the whole body as the
        // message.
        if (!o.value(QLatin1String("code")).isString()) throw 0;
        code = o.value(QLatin1String("code")).toString();
      }
      if (o.contains(QLatin1String("message")) && o.value(QLatin1String("message")).isString())
        message = o.value(QLatin1String("message")).toString();
    }
  } catch (...) {
    // not JSON, or a code of another kind: keep what is set so far
  }
  throw QuavenRpcException(code, message, answer.status);
}

QCoro::Task<QJsonValue> QuavenDb::rpcOptional(const QString& name, const QJsonObject& params,
                                              const QStringList& optionalKeys) {
  const RpcAnswer answer = co_await rpcAnswerOptional(name, params, optionalKeys);
  co_return parseAnswer(answer);
}

QCoro::Task<RpcAnswer> QuavenDb::rpcAnswerOptional(const QString& name, const QJsonObject& params,
                                                   const QStringList& optionalKeys) {
  // Kept outside the try because a coroutine may not co_await inside a catch block; the second
  // call has to come after it.
  std::optional<QJsonObject> stripped;
  try {
    co_return co_await rpcAnswer(name, params);
  } catch (const QuavenRpcException& e) {
    if (e.status() != 404) throw;
    QJsonObject copy = params;
    for (const QString& k : optionalKeys) copy.remove(k);
    // None of the optional keys was in the parameters, so a second call would be the same. The
    // first error goes on to the caller.
    if (copy.size() == params.size()) throw;
    stripped = copy;
  }
  log(QStringLiteral("[QuavenDb] %1: server has no %2 yet")
          .arg(name, optionalKeys.join(QLatin1Char('/'))));
  co_return co_await rpcAnswer(name, *stripped);
}

// Unlike rpcAnswerOptional, this returns the answer whatever its status and remembers the dropped
// keys, so other code can ask serverLacks.
QCoro::Task<RpcAnswer> QuavenDb::postJsonOptional(const QString& url, const QJsonObject& body,
                                                  const QStringList& optionalKeys,
                                                  std::optional<Headers> hdrs, qint64 timeoutMs) {
  const Headers h = hdrs ? *hdrs : plainHeaders();
  RpcAnswer answer =
      co_await postJson(url, QJsonDocument(body).toJson(QJsonDocument::Compact), h, timeoutMs);
  // Only keys that are in the body count. If there are none, a 404 has another cause and is
  // returned as it is.
  QStringList dropped;
  for (const QString& k : optionalKeys)
    if (body.contains(k)) dropped.append(k);
  if (answer.status != 404 || dropped.isEmpty()) co_return answer;
  QJsonObject copy = body;
  for (const QString& k : dropped) copy.remove(k);
  bool grew = false;
  for (const QString& k : dropped)
    if (!state().serverLacks.contains(k)) {
      // The 404 does not say which key is unknown, so each dropped key is recorded.
      state().serverLacks.insert(k);
      grew = true;
    }
  // Emitted after the set is filled and the count raised, so a listener that asks serverLacks
  // finds the new names. A repeated 404 for known keys stays quiet.
  if (grew) emit QuavenDbSignals::instance().serverLacksChanged(++state().serverLacksChanged);
  log(QStringLiteral("[QuavenDb] %1: server lacks %2 \u2014 retrying without")
          .arg(QUrl(url).path().section(QLatin1Char('/'), -1),
               optionalKeys.join(QLatin1Char('/'))));
  co_return co_await postJson(url, QJsonDocument(copy).toJson(QJsonDocument::Compact), h,
                              timeoutMs);
}

// ---------------------------------------------------------------- offline test

bool QuavenDb::isOffline(const std::exception& error) {
  // The typed error is judged first. A network error of another kind is not final and goes on to
  // the text test below.
  if (const auto* n = dynamic_cast<const CatalogueNetworkError*>(&error)) {
    switch (n->error()) {
      case TransferError::ConnectionRefused:
      case TransferError::RemoteHostClosed:
      case TransferError::HostNotFound:
      case TransferError::TemporaryNetworkFailure:
      case TransferError::NetworkSessionFailed:
      case TransferError::UnknownNetwork:
      case TransferError::ProxyConnectionRefused:
      case TransferError::ProxyConnectionClosed:
      case TransferError::ProxyNotFound:
      case TransferError::ProxyTimeout:
        return true;
      default:
        break;
    }
  }
  // A timeout does not count as offline. This stands before the text test so that the wording of
  // its message cannot decide otherwise.
  if (dynamic_cast<const CatalogueTimeoutError*>(&error)) return false;
  const QString text = QString::fromUtf8(error.what());
  for (const char* marker : {"SocketException", "Failed host lookup", "Network is unreachable",
                             "Connection refused", "Connection closed", "Connection timed out"})
    if (text.contains(QLatin1String(marker))) return true;
  return false;
}

// Rethrows the stored exception to get at its type. A null pointer and exceptions not derived from
// std::exception give false.
bool QuavenDb::isOffline(std::exception_ptr error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return isOffline(e);
  } catch (...) {
  }
  return false;
}

// ---------------------------------------------------------------- shared pieces of the calls

namespace catalogue_calls {

// Returns the answer with any status; checking it is left to the caller, usually through json200.
QCoro::Task<RpcAnswer> post(QString procedure, QJsonObject body, QuavenDb::Headers hdrs,
                            qint64 timeoutMs) {
  const RpcAnswer answer =
      co_await QuavenDb::postJson(QuavenDb::rpcUrl(procedure), compact(body), hdrs, timeoutMs);
  QuavenDb::log(QStringLiteral("[QuavenDb] %1 \u2190 %2").arg(procedure).arg(answer.status));
  co_return answer;
}

QJsonValue json200(const RpcAnswer& answer, const QString& label) {
  // Exactly 200 is needed here, while rpcAnswer takes the whole 2xx range: a 204 throws.
  if (answer.status != 200) throw CatalogueHttpError(label, answer.status);
  return QuavenDb::parseAnswer(answer);
}

bool isUtf8Answer(const RpcAnswer& answer) { return isUtf8(answer.contentType); }

QJsonArray listOf(const QJsonValue& answer, const QString& what) {
  // Null, a single object and an empty body are all refused; an empty list passes.
  if (!answer.isArray()) throw CatalogueTypeError(what + QStringLiteral(": answer is not a list"));
  return answer.toArray();
}

std::optional<QJsonObject> firstObject(const QJsonValue& answer) {
  const QJsonValue row = json_read::firstRow(answer);
  // A first row that is null or a plain value counts as none.
  return row.isObject() ? std::optional<QJsonObject>(row.toObject()) : std::nullopt;
}

// Waits until the account is loaded, so an early call does not take a token still to come for a
// missing one.
QCoro::Task<bool> hasToken() {
  const UserSettings* s = co_await UserSettings::whenAccountLoaded();
  co_return s && s->hasAuthToken();
}

QMap<QString, QString>& collectionNames() { return state().collectionNames; }

}  // namespace catalogue_calls

// Forgets what was learned from a server. The base address and the plain http permission stay, no
// signal is sent, and the change count is kept so that it goes on rising.
void QuavenDb::resetProtocolState() {
  state().serverLacks.clear();
  state().collectionNames.clear();
  state().serverClockOffsetMs.reset();
}

std::optional<qint64> QuavenDb::serverClockOffsetMs() { return state().serverClockOffsetMs; }
