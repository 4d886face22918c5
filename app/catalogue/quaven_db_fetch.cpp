#include "catalogue/utf8_literal.h"
#include "catalogue/quaven_db.h"

#include "catalogue/catalogue_timing.h"
#include "catalogue/reply_wait.h"

#include <QCoro/QCoroTimer>
#include <QDir>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QTimer>
#include <QUrl>
#include <chrono>

using namespace catalogue_net;

namespace {

constexpr qint64 kHeaderWaitMs = 45'000;
constexpr qint64 kSilenceMs = 30'000;
constexpr qint64 kProgressEveryMs = 150;
constexpr qint64 kThrottleGapMs = 2'000;
constexpr qint64 kStatusFailMs = 6'000;
constexpr int kHtmlSniffBytes = 512;
constexpr qint64 kChunk = 256 * 1024;

struct FetchState {
  QMap<QString, QString> hostCookies;
  std::shared_ptr<Completion> originGate = [] {
    auto c = std::make_shared<Completion>();
    c->done = true;
    return c;
  }();
  std::optional<qint64> lastThrottledStart;
  QString throttledDomain = QStringLiteral(QUAVEN_THROTTLED_ARCHIVE_DOMAIN);
  DownloadCancelToken::Ptr ambient;
};

FetchState& fs() {
  static FetchState s;
  return s;
}

using catalogue::L;

HttpRequest buildRequest(const QUrl& url) {
  HttpRequest request{HttpMethod::Get, url, {}, {}};
  if (const auto it = fs().hostCookies.constFind(url.host()); it != fs().hostCookies.constEnd())
    request.headers.append({"cookie", it.value().toUtf8()});
  return request;
}

QCoro::Task<void> sleepMs(int ms) { co_await QCoro::sleepFor(std::chrono::milliseconds(ms)); }

}  // namespace

// ---------------------------------------------------------------- status and tokens

DownloadCancelToken::Ptr QuavenDb::currentCancel() {
  return DownloadCancelToken::current() ? DownloadCancelToken::current() : ambientCancel();
}

DownloadCancelToken::Ptr QuavenDb::ambientCancel() {
  if (!fs().ambient) fs().ambient = DownloadCancelToken::create();
  return fs().ambient;
}

void QuavenDb::cancelAmbientDownloads() {
  auto old = ambientCancel();
  fs().ambient = DownloadCancelToken::create();
  old->cancel();
  downloadStatus().set(std::nullopt);
}

void QuavenDb::statusFail(const QString& label, const QString& error) {
  downloadStatus().set(DownloadInfo{label, std::nullopt, error, 0});
  QTimer::singleShot(catalogue_timing::scaled(kStatusFailMs), &downloadStatus(), [] {
    const auto& v = downloadStatus().value();
    if (v && v->error) downloadStatus().set(std::nullopt);
  });
}

void QuavenDb::setThrottledDomain(const QString& domain) { fs().throttledDomain = domain; }

void QuavenDb::resetState() {
  resetProtocolState();
  fs().hostCookies.clear();
  fs().originGate = std::make_shared<Completion>();
  fs().originGate->done = true;
  fs().lastThrottledStart.reset();
  fs().ambient.reset();
  downloadStatus().set(std::nullopt);
}

std::optional<QString> QuavenDb::hostCookie(const QString& host) {
  const auto it = fs().hostCookies.constFind(host);
  return it == fs().hostCookies.constEnd() ? std::nullopt : std::optional<QString>(it.value());
}

// ---------------------------------------------------------------- helpers

bool QuavenDb::isThrottledHost(const QString& url) {
  const QString domain = fs().throttledDomain.toLower();
  if (domain.isEmpty()) return false;
  return QUrl(url).host().toLower().contains(domain);
}

QString QuavenDb::cacheBusted(const QString& url) {
  return url + (url.contains(QLatin1Char('?')) ? L("&") : L("?")) + L("rcb=") +
         QString::number(catalogue_timing::epochMs());
}

bool QuavenDb::looksLikeHtml(const QByteArray& bytes) {
  const QByteArray window = bytes.left(kHtmlSniffBytes);
  if (window.isEmpty()) return false;
  const QByteArray head = window.trimmed().toLower();
  if (head.startsWith("<!doctype html") || head.startsWith("<html")) return true;
  return head.startsWith("<?xml") && window.toLower().contains("<html");
}

// ---------------------------------------------------------------- fetching

QCoro::Task<FetchedFile> QuavenDb::fetchBytesMirror(std::optional<QString> mirror, QString url,
                                                    QString label, FetchLimits limits) {
  // Taken now: after the first suspension the token is no longer current.
  const auto token =
      DownloadCancelToken::current() ? DownloadCancelToken::current() : ambientCancel();
  if (mirror && !mirror->isEmpty() && *mirror != url) {
    QString failure;
    try {
      co_return co_await fetchBytes(*mirror, label, limits, token);
    } catch (const DownloadCancelledException&) {
      throw;
    } catch (const std::exception& e) {
      failure = QString::fromUtf8(e.what());
    }
    log(QStringLiteral("[mirror] %1 failed (%2) \u2192 origin").arg(*mirror, failure));
  }
  co_return co_await fetchBytes(url, label, limits, token);
}

QCoro::Task<FetchedFile> QuavenDb::fetchBytes(QString url, QString label, FetchLimits limits,
                                              DownloadCancelToken::Ptr token) {
  if (!token)
    token = DownloadCancelToken::current() ? DownloadCancelToken::current() : ambientCancel();
  log(QStringLiteral("[fetch] %1 \u2190 %2").arg(label, url));
  if (!isThrottledHost(url)) co_return co_await fetchBytesRaw(url, label, limits, token);

  // One request at a time to the paced host, in call order, starts at least 2 s apart.
  auto previous = fs().originGate;
  auto mine = std::make_shared<Completion>();
  fs().originGate = mine;
  co_await CompletionWait(previous);
  std::exception_ptr failure;
  std::optional<FetchedFile> result;
  try {
    if (fs().lastThrottledStart) {
      const qint64 since = catalogue_timing::nowMs() - *fs().lastThrottledStart;
      const qint64 gap = catalogue_timing::scaled(kThrottleGapMs);
      if (since < gap) co_await sleepMs(int(gap - since));
    }
    fs().lastThrottledStart = catalogue_timing::nowMs();
    result = co_await fetchBytesRaw(url, label, limits, token);
  } catch (...) {
    failure = std::current_exception();
  }
  mine->complete();
  if (failure) std::rethrow_exception(failure);
  co_return std::move(*result);
}

QCoro::Task<FetchedFile> QuavenDb::fetchBytesRaw(QString url, QString label, FetchLimits limits,
                                                 DownloadCancelToken::Ptr token,
                                                 bool retriedChallenge) {
  if (!token)
    token = DownloadCancelToken::current() ? DownloadCancelToken::current() : ambientCancel();
  token->throwIfCancelled(label);
  const QUrl parsed(url);
  if (!isAllowedDownloadUrl(parsed))
    throw UnsafeTargetError(L("refused address: ") + parsed.toDisplayString());

  quint64 published =
      downloadStatus().set(DownloadInfo{label, std::nullopt, std::nullopt, 0})->serial;
  ReplyPtr reply;
  // The listener aborts whichever request is in flight; the reply pointer changes on retry.
  auto replySlot = std::make_shared<HttpReply*>(nullptr);
  const quint64 listener = token->registerListener([replySlot] {
    if (*replySlot && (*replySlot)->isRunning()) (*replySlot)->abort();
  });
  const QString host = parsed.host();
  std::exception_ptr failure;
  std::optional<FetchedFile> out;
  bool retryChallenge = false;
  try {
    // Headers: two waits of 45 s each.
    ReplyEvent e = ReplyEvent::Timeout;
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (attempt == 1) {
        token->throwIfCancelled(label);
        log(QStringLiteral("[fetch] %1: pas de r\u00e9ponse en 45s \u2014 seconde tentative")
                .arg(host));
      }
      reply = httpTransport().send(buildRequest(parsed));
      reply->setReadBufferSize(kChunk * 4);  // back-pressure: memory stays bounded
      *replySlot = reply.get();
      e = co_await ReplyWait(reply.get(), catalogue_timing::scaled(kHeaderWaitMs), true);
      if (e != ReplyEvent::Timeout) break;
    }
    if (e == ReplyEvent::Timeout) throw DownloadTimeoutException(host, url);
    token->throwIfCancelled(label);
    const std::optional<int> status = reply->status();
    if (!status) throw CatalogueNetworkError(reply->error(), reply->errorString());
    if (*status != 200) throw DownloadHttpException(*status, url);

    static const QRegularExpression verified(QStringLiteral("(verified=[^;]+)"));
    const QByteArray setCookie = reply->rawHeader("set-cookie");
    if (const auto m = verified.match(QString::fromLatin1(setCookie)); m.hasMatch())
      fs().hostCookies.insert(host, m.captured(1));

    const std::optional<qint64> total = reply->contentLength();
    if (total && *total > limits.maxBytes)
      throw BodyTooLargeError(QStringLiteral("%1: %2 bytes exceed the cap").arg(label).arg(*total));
    const qint64 start = catalogue_timing::nowMs();
    const qint64 deadline = start + catalogue_timing::scaled(limits.capMs);
    qint64 lastPublished = start;

    const QString dir = limits.tempDir.isEmpty() ? QDir::tempPath() : limits.tempDir;
    QDir().mkpath(dir);
    auto file =
        std::make_unique<QTemporaryFile>(dir + L("/.quaven-fetch-XXXXXX") + limits.tempSuffix);
    if (!file->open()) throw CatalogueError(L("cannot create a temporary file in ") + dir);
    qint64 received = 0;
    QByteArray chunk;
    for (;;) {
      const ReplyEvent ev =
          co_await ReplyWait(reply.get(), catalogue_timing::scaled(kSilenceMs), false);
      if (ev == ReplyEvent::Timeout) throw CatalogueTimeoutError(L("No stream event"));
      while (!(chunk = reply->read(kChunk)).isEmpty()) {
        if (token->isCancelled()) throw DownloadCancelledException(label);
        received += chunk.size();
        if (received > limits.maxBytes)
          throw BodyTooLargeError(
              QStringLiteral("%1: body exceeds %2 bytes").arg(label).arg(limits.maxBytes));
        if (file->write(chunk) != chunk.size())
          throw CatalogueError(L("cannot write the temporary file"));
        const qint64 now = catalogue_timing::nowMs();
        if (now > deadline)
          throw CatalogueTimeoutError(
              QStringLiteral("download exceeded %1 min").arg(limits.capMs / 60000));
        if (now - lastPublished > catalogue_timing::scaled(kProgressEveryMs)) {
          std::optional<double> fraction;
          if (total && *total > 0) fraction = double(received) / double(*total);
          published = downloadStatus().set(DownloadInfo{label, fraction, std::nullopt, 0})->serial;
          lastPublished = now;
        }
      }
      if (ev == ReplyEvent::Finished) break;
    }
    if (token->isCancelled()) throw DownloadCancelledException(label);
    if (reply->error() != TransferError::None)
      throw CatalogueNetworkError(reply->error(), reply->errorString());
    // A connection that closes early ends the body without an error of its own.
    if (total && received != *total)
      throw CatalogueNetworkError(
          TransferError::RemoteHostClosed,
          QStringLiteral("body ended after %1 of %2 bytes").arg(received).arg(*total));
    file->flush();
    file->seek(0);
    const QByteArray head = file->read(kHtmlSniffBytes);
    file->close();
    out = FetchedFile(std::move(file));
    retryChallenge = !retriedChallenge && looksLikeHtml(head) && fs().hostCookies.contains(host);
  } catch (...) {
    failure = std::current_exception();
  }
  token->unregisterListener(listener);
  *replySlot = nullptr;
  reply.reset();
  if (failure) {
    if (downloadStatus().holds(published)) downloadStatus().set(std::nullopt);
    bool cancelledAlready = false;
    try {
      std::rethrow_exception(failure);
    } catch (const DownloadCancelledException&) {
      cancelledAlready = true;
    } catch (...) {
    }
    if (token->isCancelled() && !cancelledAlready) throw DownloadCancelledException(label);
    std::rethrow_exception(failure);
  }
  if (retryChallenge) co_return co_await fetchBytesRaw(url, label, limits, token, true);
  co_return std::move(*out);
}
