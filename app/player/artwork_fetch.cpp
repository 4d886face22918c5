#include "player/artwork_fetch.h"

#include "catalogue/catalogue_timing.h"
#include "catalogue/quaven_db.h"
#include "catalogue/reply_wait.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

using namespace catalogue_net;

bool isFetchableArtworkUrl(const QUrl& url) {
  return url.isValid() && !url.host().isEmpty() &&
         (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"));
}

QCoro::Task<std::optional<ArtworkHttpAnswer>> fetchArtwork(QUrl url, QByteArray ifModifiedSince) {
  if (!isFetchableArtworkUrl(url)) co_return std::nullopt;
  QNetworkRequest request(url);
  if (!ifModifiedSince.isEmpty()) request.setRawHeader("If-Modified-Since", ifModifiedSince);
  ReplyPtr reply(QuavenDb::network().get(request));
  const qint64 deadline = catalogue_timing::nowMs() + catalogue_timing::scaled(kArtworkTimeoutMs);
  QByteArray body;
  for (;;) {
    const qint64 left = deadline - catalogue_timing::nowMs();
    const ReplyEvent e =
        left <= 0 ? ReplyEvent::Timeout : co_await ReplyWait(reply.get(), int(left), false);
    body += reply->readAll();
    if (body.size() > kMaxArtworkBytes || e == ReplyEvent::Timeout) {
      reply->abort();
      co_return std::nullopt;
    }
    if (e == ReplyEvent::Finished) break;
  }
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (!status.isValid()) co_return std::nullopt;
  if (status.toInt() == 200 && reply->error() != QNetworkReply::NoError) co_return std::nullopt;
  co_return ArtworkHttpAnswer{status.toInt(), std::move(body)};
}
