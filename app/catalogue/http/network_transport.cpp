// The HTTP transport module (libquaven_http.so): the only code that links the network
// library. The application loads it on first use; tests and tools link it.
#include "catalogue/http_transport.h"

#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <cstring>

namespace {

using catalogue_net::HttpMethod;
using catalogue_net::HttpReply;
using catalogue_net::HttpRequest;
using catalogue_net::HttpTransport;

#define QUAVEN_SAME_CODE(ours, theirs) \
  static_assert(int(TransferError::ours) == int(QNetworkReply::theirs))
QUAVEN_SAME_CODE(None, NoError);
QUAVEN_SAME_CODE(ConnectionRefused, ConnectionRefusedError);
QUAVEN_SAME_CODE(RemoteHostClosed, RemoteHostClosedError);
QUAVEN_SAME_CODE(HostNotFound, HostNotFoundError);
QUAVEN_SAME_CODE(TemporaryNetworkFailure, TemporaryNetworkFailureError);
QUAVEN_SAME_CODE(NetworkSessionFailed, NetworkSessionFailedError);
QUAVEN_SAME_CODE(UnknownNetwork, UnknownNetworkError);
QUAVEN_SAME_CODE(ProxyConnectionRefused, ProxyConnectionRefusedError);
QUAVEN_SAME_CODE(ProxyConnectionClosed, ProxyConnectionClosedError);
QUAVEN_SAME_CODE(ProxyNotFound, ProxyNotFoundError);
QUAVEN_SAME_CODE(ProxyTimeout, ProxyTimeoutError);
#undef QUAVEN_SAME_CODE

// Keeps nothing: the only cookie the client sends is one it sets itself.
class NoCookieJar : public QNetworkCookieJar {
public:
  using QNetworkCookieJar::QNetworkCookieJar;
  QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
  bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

// A body that can be read only once: the network library resends a request whose connection
// closed before the answer, and a body it cannot rewind turns that resend into a failure.
class OneShotBody final : public QIODevice {
public:
  OneShotBody(QByteArray data, QObject* parent) : QIODevice(parent), data_(std::move(data)) {
    open(QIODevice::ReadOnly);
  }
  bool isSequential() const override { return true; }
  qint64 bytesAvailable() const override {
    return data_.size() - taken_ + QIODevice::bytesAvailable();
  }
  bool atEnd() const override { return taken_ >= data_.size() && QIODevice::bytesAvailable() == 0; }
  bool reset() override { return false; }

protected:
  qint64 readData(char* out, qint64 maxBytes) override {
    const qint64 n = std::min<qint64>(maxBytes, data_.size() - taken_);
    std::memcpy(out, data_.constData() + taken_, size_t(n));
    taken_ += n;
    return n;
  }
  qint64 writeData(const char*, qint64) override { return -1; }

private:
  QByteArray data_;
  qint64 taken_ = 0;
};

class NetworkReply final : public HttpReply {
public:
  explicit NetworkReply(QNetworkReply* reply) : reply_(reply) {
    QObject::connect(reply_, &QNetworkReply::metaDataChanged, reply_, [this] { notify(); });
    QObject::connect(reply_, &QIODevice::readyRead, reply_, [this] { notify(); });
    QObject::connect(reply_, &QNetworkReply::finished, reply_, [this] { notify(); });
  }
  ~NetworkReply() override {
    QObject::disconnect(reply_, nullptr, nullptr, nullptr);
    if (reply_->isRunning()) reply_->abort();
    // Later: this may end inside one of the reply's own signals.
    reply_->deleteLater();
  }

  void setListener(std::function<void()> changed) override { listener_ = std::move(changed); }
  bool isFinished() const override { return reply_->isFinished(); }
  bool isRunning() const override { return reply_->isRunning(); }
  std::optional<int> status() const override {
    const QVariant v = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return v.isValid() ? std::optional<int>(v.toInt()) : std::nullopt;
  }
  std::optional<qint64> contentLength() const override {
    const QVariant v = reply_->header(QNetworkRequest::ContentLengthHeader);
    return v.isValid() ? std::optional<qint64>(v.toLongLong()) : std::nullopt;
  }
  QString contentType() const override {
    return reply_->header(QNetworkRequest::ContentTypeHeader).toString();
  }
  QByteArray rawHeader(const QByteArray& name) const override { return reply_->rawHeader(name); }
  qint64 bytesAvailable() const override { return reply_->bytesAvailable(); }
  // An aborted reply is closed; reading it would only warn.
  QByteArray read(qint64 maxBytes) override {
    return reply_->isOpen() ? reply_->read(maxBytes) : QByteArray();
  }
  QByteArray readAll() override { return reply_->isOpen() ? reply_->readAll() : QByteArray(); }
  void setReadBufferSize(qint64 bytes) override { reply_->setReadBufferSize(bytes); }
  // The resend refused by a one-shot body: to the caller, the connection closed unanswered.
  TransferError error() const override {
    return reply_->error() == QNetworkReply::ContentReSendError
               ? TransferError::RemoteHostClosed
               : TransferError(int(reply_->error()));
  }
  QString errorString() const override {
    return reply_->error() == QNetworkReply::ContentReSendError
               ? QStringLiteral("Connection closed before the answer")
               : reply_->errorString();
  }
  void abort() override { reply_->abort(); }

private:
  void notify() {
    if (!listener_) return;
    // A copy: the listener may replace itself while it runs.
    const auto listener = listener_;
    listener();
  }

  QNetworkReply* reply_;
  std::function<void()> listener_;
};

class NetworkTransport final : public HttpTransport {
public:
  NetworkTransport() { nam_.setCookieJar(new NoCookieJar(&nam_)); }

  std::unique_ptr<HttpReply> send(const HttpRequest& request) override {
    QNetworkRequest r(request.url);
    for (const auto& [name, value] : request.headers) r.setRawHeader(name, value);
    r.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    r.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    QNetworkReply* reply = nullptr;
    switch (request.method) {
      case HttpMethod::Get:
        reply = nam_.get(r);
        break;
      case HttpMethod::Head:
        reply = nam_.head(r);
        break;
      case HttpMethod::Post:
        if (request.repeatable) {
          reply = nam_.post(r, request.body);
        } else {
          r.setHeader(QNetworkRequest::ContentLengthHeader, request.body.size());
          // Unbuffered, or the library would keep a copy it can rewind.
          r.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
          auto* body = new OneShotBody(request.body, nullptr);
          reply = nam_.post(r, body);
          body->setParent(reply);
        }
        break;
    }
    return std::make_unique<NetworkReply>(reply);
  }

private:
  QNetworkAccessManager nam_;
};

}  // namespace

extern "C" Q_DECL_EXPORT catalogue_net::HttpTransport* quaven_http_transport_create() {
  return new NetworkTransport;
}
