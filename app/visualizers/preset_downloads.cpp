/*
 * Streams a download into a file and unpacks archives off the calling thread, as two coroutines
 * that a cancel token can stop. Both pick their token before they first suspend and register a
 * listener on it: the download's aborts the reply, the extraction's sets a flag that the job
 * watches. Failures are held in an exception_ptr until the listener is unregistered, since a catch
 * block cannot co_await and the cleanup must run after success and failure alike. Only then is the
 * error rethrown, and a cancel takes precedence over the error it caused in the transfer.
 */
#include "visualizers/preset_downloads.h"

#include "catalogue/archive_extraction.h"
#include "catalogue/catalogue_errors.h"
#include "catalogue/catalogue_timing.h"
#include "catalogue/download_status.h"
#include "catalogue/http_transport.h"
#include "catalogue/off_thread.h"
#include "catalogue/quaven_db.h"
#include "catalogue/reply_wait.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>

#include <atomic>
#include <memory>

using namespace catalogue_net;

namespace preset_downloads {

namespace {
constexpr qint64 kChunk = 256 * 1024;
}  // namespace

bool isSha256Hex(const QString& text) {
  if (text.size() != 64) return false;
  for (const QChar c : text)
    if (!c.isDigit() && !(c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f')))
      return false;
  return true;
}

QCoro::Task<void> downloadToFile(QString url, QString target, std::optional<qint64> expectedSize,
                                 std::function<void(double)> progress,
                                 std::optional<QString> sha256Hex, DownloadCancelToken::Ptr given) {
  // Taken now: after the first suspension no token is current any more.
  const DownloadCancelToken::Ptr token = given ? given : DownloadCancelToken::current();
  // This check and the address check throw before a listener is registered or a request sent, so
  // they need no cleanup.
  if (token) token->throwIfCancelled(url);
  const QUrl parsed(url);
  if (!QuavenDb::isAllowedDownloadUrl(parsed))
    throw UnsafeTargetError(QStringLiteral("refused address: ") + parsed.toDisplayString());

  ReplyPtr reply;
  // The listener is registered before the reply exists, so it gets a shared slot instead of the
  // pointer. While the slot is null, a cancel finds nothing to abort, and the check after the
  // first wait catches it.
  auto replySlot = std::make_shared<HttpReply*>(nullptr);
  const quint64 listener = token ? token->registerListener([replySlot] {
    if (*replySlot && (*replySlot)->isRunning()) (*replySlot)->abort();
  })
                                 : 0;
  std::exception_ptr failure;
  try {
    HttpRequest request{HttpMethod::Get, parsed, {}, {}};
    reply = httpTransport().send(request);
    // The reply is asked to hold at most 1 MiB (4 x 256 KiB) unread, so memory use does not grow
    // with the file.
    reply->setReadBufferSize(kChunk * 4);
    *replySlot = reply.get();
    const ReplyEvent head =
        co_await ReplyWait(reply.get(), catalogue_timing::scaled(kHeadWaitMs), true);
    // Tested before the timeout and the status, because an aborted reply also ends the wait and
    // would look like a network error.
    if (token && token->isCancelled()) throw DownloadCancelledException(url);
    if (head == ReplyEvent::Timeout) throw DownloadTimeoutException(parsed.host(), url);
    const std::optional<int> status = reply->status();
    if (!status) throw CatalogueNetworkError(reply->error(), reply->errorString());
    if (*status != 200)
      throw CatalogueError(QStringLiteral("HTTP %1 on %2").arg(*status).arg(url));
    const std::optional<qint64> length = reply->contentLength();
    // 0 stands for an unknown size, for which progress is not called.
    const qint64 total = length ? *length : expectedSize.value_or(0);

    if (!QDir().mkpath(QFileInfo(target).absolutePath()))
      throw CatalogueError(QStringLiteral("cannot create the folder of ") + target);
    // Writes go to a temporary file. Any throw before commit destroys this object, which discards
    // that file and leaves an existing target as it was.
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly)) throw CatalogueError(QStringLiteral("cannot write ") + target);
    QCryptographicHash digest(QCryptographicHash::Sha256);
    qint64 received = 0;
    for (;;) {
      // The limit applies to each silence, not to the whole transfer: a slow body may take as long
      // as it likes while data keeps coming.
      const ReplyEvent ev =
          co_await ReplyWait(reply.get(), catalogue_timing::scaled(kSilenceMs), false);
      if (token && token->isCancelled()) throw DownloadCancelledException(url);
      if (ev == ReplyEvent::Timeout) throw CatalogueTimeoutError(QStringLiteral("no data for 30 s from ") + url);
      QByteArray chunk;
      while (!(chunk = reply->read(kChunk)).isEmpty()) {
        if (file.write(chunk) != chunk.size()) throw CatalogueError(QStringLiteral("cannot write ") + target);
        if (sha256Hex) digest.addData(chunk);
        received += chunk.size();
        // 262144 of 1048576 bytes report 0.25. The clamp matters when expectedSize is too low:
        // 1200 bytes received of 1000 expected give 1.0, not 1.2.
        if (progress && total > 0) progress(std::clamp(double(received) / double(total), 0.0, 1.0));
      }
      // Tested after the read loop, so that bytes arriving together with the end of the reply are
      // still written.
      if (ev == ReplyEvent::Finished) break;
    }
    if (reply->error() != TransferError::None)
      throw CatalogueNetworkError(reply->error(), reply->errorString());
    // Only the length the response declared is enforced: 900 bytes of a declared 1000 fail here,
    // while a differing expectedSize is tolerated.
    if (length && received != *length)
      throw CatalogueNetworkError(
          TransferError::RemoteHostClosed,
          QStringLiteral("body ended after %1 of %2 bytes").arg(received).arg(*length));
    // toHex gives lowercase digits, so the expected text is lowered before comparing.
    if (sha256Hex && QString::fromLatin1(digest.result().toHex()) != sha256Hex->toLower()) {
      file.cancelWriting();
      throw CatalogueError(QStringLiteral("sha256 mismatch on ") + url);
    }
    if (!file.commit()) throw CatalogueError(QStringLiteral("cannot write ") + target);
  } catch (...) {
    failure = std::current_exception();
  }
  if (token) token->unregisterListener(listener);
  *replySlot = nullptr;
  // Destroyed only after the listener is gone and the slot cleared, so a late cancel cannot reach
  // a dead reply.
  reply.reset();
  // A committed file counts as success, even if the token has been cancelled since.
  if (!failure) co_return;
  // A cancel that surfaced as a closed connection is reported as the cancel it was.
  if (token && token->isCancelled()) {
    // Rethrown just to learn its type: a cancel exception passes on unchanged, any other failure
    // is replaced by one.
    try {
      std::rethrow_exception(failure);
    } catch (const DownloadCancelledException&) {
      throw;
    } catch (...) {
      throw DownloadCancelledException(url);
    }
  }
  std::rethrow_exception(failure);
}

QCoro::Task<QString> extractToStaging(QString archivePath, QString parentDir,
                                      DownloadCancelToken::Ptr given) {
  const DownloadCancelToken::Ptr token = given ? given : DownloadCancelToken::current();
  // Shared with the job, which holds its own reference, so the flag outlives this coroutine if the
  // job does.
  auto cancel = std::make_shared<std::atomic_bool>(false);
  const quint64 listener = token ? token->registerListener([cancel] { *cancel = true; }) : 0;
  auto job = [archivePath, parentDir, cancel] {
    return archives::extractToStaging(archivePath, parentDir,
                                      std::chrono::milliseconds(kExtractDeadlineMs), cancel.get());
  };
  archives::Extraction result;
  std::exception_ptr failure;
  try {
    result = co_await offThread(std::move(job));
  } catch (...) {
    failure = std::current_exception();
  }
  if (token) token->unregisterListener(listener);
  if (failure) std::rethrow_exception(failure);
  // The unpacking may have finished before the flag was noticed, so a finished staging folder is
  // removed here, off this thread; the caller gets an exception and never learns its path. Tested
  // before the result code, so a cancelled run is not reported as a failed extraction.
  if (token && token->isCancelled()) {
    if (!result.staging.isEmpty()) {
      auto drop = [staging = result.staging] { QDir(staging).removeRecursively(); };
      co_await offThread(std::move(drop));
    }
    throw DownloadCancelledException(archivePath);
  }
  if (result.code != 0)
    throw CatalogueError(QStringLiteral("extract failed (rc=%1): %2").arg(result.code).arg(result.error));
  co_return result.staging;
}

}  // namespace preset_downloads
