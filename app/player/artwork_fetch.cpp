/*
 * Sends one GET and gathers its body as reply events arrive, until the reply finishes, the time
 * runs out or the body outgrows its cap. The answer carries whatever status came, so judging a 304
 * or 404 is left to the caller.
 */
#include "player/artwork_fetch.h"

#include "catalogue/catalogue_timing.h"
#include "catalogue/quaven_db.h"
#include "catalogue/reply_wait.h"

#include "platform/app_log.h"

using namespace catalogue_net;

bool isFetchableArtworkUrl(const QUrl& url) {
  return url.isValid() && !url.host().isEmpty() &&
         (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"));
}

QCoro::Task<std::optional<ArtworkHttpAnswer>> fetchArtwork(QUrl url, QByteArray ifModifiedSince) {
  if (!isFetchableArtworkUrl(url)) co_return std::nullopt;
  HttpRequest request{HttpMethod::Get, url, {}, {}};
  if (!ifModifiedSince.isEmpty()) request.headers.append({"If-Modified-Since", ifModifiedSince});
  ReplyPtr reply;
  try {
    reply = httpTransport().send(request);
  } catch (const TransportUnavailableError& e) {
    logLine(logCatalogue(), QStringLiteral("[artwork] ") + e.text());
    co_return std::nullopt;
  }
  // Fixed once, before the loop: each wait gets only the time left, so a server trickling bytes
  // cannot stretch the total.
  const qint64 deadline = catalogue_timing::nowMs() + catalogue_timing::scaled(kArtworkTimeoutMs);
  QByteArray body;
  for (;;) {
    const qint64 left = deadline - catalogue_timing::nowMs();
    const ReplyEvent e =
        left <= 0 ? ReplyEvent::Timeout : co_await ReplyWait(reply.get(), int(left), false);
    // Read before the event is judged, so bytes that arrive together with Finished are kept.
    body += reply->readAll();
    if (body.size() > kMaxArtworkBytes || e == ReplyEvent::Timeout) {
      reply->abort();
      co_return std::nullopt;
    }
    if (e == ReplyEvent::Finished) break;
  }
  const std::optional<int> status = reply->status();
  if (!status) co_return std::nullopt;
  // A 200 with a transfer error may hold a cut-off body; other statuses are answered even then.
  if (*status == 200 && reply->error() != TransferError::None) co_return std::nullopt;
  co_return ArtworkHttpAnswer{*status, std::move(body)};
}
