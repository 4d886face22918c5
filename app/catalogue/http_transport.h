#pragma once
// The catalogue's HTTP transport as an interface: its implementation, the only code that
// links the network library, is a module of its own (libquaven_http.so) loaded on first
// use, so a start never maps the network stack before the first frame. UI thread.

#include "catalogue/catalogue_errors.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace catalogue_net {

enum class HttpMethod { Get, Head, Post };

struct HttpRequest {
  HttpMethod method = HttpMethod::Get;
  QUrl url;
  QList<QPair<QByteArray, QByteArray>> headers;
  QByteArray body;  // Post only
  // False for a request that changes something: when its connection closes before the answer,
  // the transfer fails (RemoteHostClosed) rather than going out again, as it may have been
  // applied already.
  bool repeatable = true;
};

// One transfer in flight. Destroying it aborts a transfer still running.
class HttpReply {
public:
  virtual ~HttpReply() = default;
  // Called on every change: headers arrived, body data arrived, the transfer ended. One
  // listener at a time; it may replace or clear itself.
  virtual void setListener(std::function<void()> changed) = 0;
  virtual bool isFinished() const = 0;
  virtual bool isRunning() const = 0;
  virtual std::optional<int> status() const = 0;  // none before the headers or on failure
  virtual std::optional<qint64> contentLength() const = 0;
  virtual QString contentType() const = 0;
  virtual QByteArray rawHeader(const QByteArray& name) const = 0;
  virtual qint64 bytesAvailable() const = 0;
  virtual QByteArray read(qint64 maxBytes) = 0;
  virtual QByteArray readAll() = 0;
  // Bounds what the transport buffers ahead of the reader (back-pressure); 0: unbounded.
  virtual void setReadBufferSize(qint64 bytes) = 0;
  virtual TransferError error() const = 0;
  virtual QString errorString() const = 0;
  virtual void abort() = 0;
};

// Cookies are neither stored nor sent by the transport: callers set the one they mean.
class HttpTransport {
public:
  virtual ~HttpTransport() = default;
  virtual std::unique_ptr<HttpReply> send(const HttpRequest& request) = 0;
};

// The process's transport, loaded on first use; a missing module throws
// TransportUnavailableError, each time it is asked for. UI thread.
HttpTransport& httpTransport();
// Maps the module ahead of its first use, so that the UI thread does not wait for the
// dynamic loader then. Any thread.
void preloadHttpTransport();

}  // namespace catalogue_net

// The entry point of the transport module.
extern "C" catalogue_net::HttpTransport* quaven_http_transport_create();
