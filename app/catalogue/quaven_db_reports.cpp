/*
 * Sends plays and problem reports to the catalogue service as JSON calls. A call builds its
 * parameter object, leaves out values that are not known and posts it through the shared
 * transport. logPlay tells the caller whether the service accepted the play, while the other calls
 * return nothing. Both report calls wait for ClientInfo to load before they read the device
 * fields. logPlay and the reports turn standard exceptions into a log line, whereas logPlaysExt
 * lets the errors of rpc reach its caller.
 */
#include "catalogue/utf8_literal.h"
#include "catalogue/quaven_db.h"
#include "catalogue/quaven_db_calls.h"

#include "catalogue/client_info.h"
#include "persistence/user_settings.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>

using catalogue_calls::compact;

namespace {
using catalogue::L;
QString orEmpty(const std::optional<QString>& s) { return s.value_or(QString()); }
}  // namespace

QCoro::Task<bool> QuavenDb::logPlay(const QString& songId, qint64 durationMs,
                                    const QString& backend, std::optional<qint64> playedAtSecs) {
  // Without an id nothing is sent. The result is false, as for a refused or failed call, so only
  // the log line tells a skip from a failure.
  const auto id = playLogSongId(songId);
  if (!id) {
    log(L("[QuavenDb] logPlay skipped (no catalogue id): ") + songId);
    co_return false;
  }
  log(QStringLiteral("[QuavenDb] logPlay \u2192 songId=%1 durationMs=%2").arg(*id).arg(durationMs));
  QJsonObject p;
  p.insert(L("p_song_id"), *id);
  p.insert(L("p_duration_ms"), double(durationMs));
  if (!backend.isEmpty()) p.insert(L("p_backend"), backend);
  // The play's own start: the history that comes back then names the same instant as the
  // local play event, and the two are one play.
  if (playedAtSecs)
    p.insert(L("p_played_at"),
             QDateTime::fromSecsSinceEpoch(*playedAtSecs, Qt::UTC).toString(Qt::ISODate));
  QString error;
  try {
    // If the server answers 404 while this key was sent, the same play is posted once more without
    // it and so loses its start time. When playedAtSecs is absent the key is not in the body and
    // there is no second post.
    const QStringList optional{L("p_played_at")};
    const RpcAnswer answer =
        co_await postJsonOptional(rpcUrl(L("log_play")), p, optional, headers(), 20000);
    log(QStringLiteral("[QuavenDb] logPlay \u2190 %1 %2").arg(answer.status).arg(answer.text()));
    // The whole 2xx range counts as accepted, so 204 gives true and 404 gives false.
    co_return answer.status >= 200 && answer.status <= 299;
  } catch (const std::exception& e) {
    error = QString::fromUtf8(e.what());
  }
  log(L("[QuavenDb] logPlay ERROR: ") + error);
  co_return false;
}

QCoro::Task<void> QuavenDb::logPlaysExt(const QJsonArray& events) {
  if (events.isEmpty()) co_return;
  QJsonObject p;
  // The events are copied into the body before the first wait, because the caller's list may be
  // gone once this coroutine is suspended.
  p.insert(L("p_events"), events);
  QCoro::Task<bool> account = catalogue_calls::hasToken();
  // Without a token the events are not sent, and nothing here keeps them for a later try.
  if (!co_await std::move(account)) co_return;
  co_await rpc(L("log_plays_ext"), p);
}

QCoro::Task<void> QuavenDb::reportSong(const QString& songId, const QString& reason,
                                       std::optional<qint64> subsongIndex, const QString& detail) {
  QString error;
  try {
    ClientInfo& info = ClientInfo::instance();
    co_await info.ensureLoaded();
    QJsonObject p;
    // An id that catalogueSongId cannot map is sent as it came, so the report still goes out.
    // reportVideo skips the call in that case.
    p.insert(L("p_song_id"), catalogueSongId(songId).value_or(songId));
    p.insert(L("p_reason"), reason);
    // A missing index and index 0 both leave the key out; an index of 3 is sent as 3.
    if (subsongIndex.value_or(0) > 0) p.insert(L("p_subsong_index"), double(*subsongIndex));
    if (!detail.isEmpty()) p.insert(L("p_detail"), detail);
    // The pairs point at the optional fields, so one loop can test each and insert only those that
    // have a value.
    for (auto [key, value] :
         {std::pair{"p_app_version", &info.appVersion}, std::pair{"p_app_build", &info.appBuild},
          std::pair{"p_os_name", &info.osName}, std::pair{"p_os_version", &info.osVersion},
          std::pair{"p_device", &info.device}})
      if (*value) p.insert(QLatin1String(key), **value);
    log(QStringLiteral("[QuavenDb] reportSong \u2192 songId=%1 reason=%2 sub=%3 %4/%5 %6")
            .arg(songId, reason, subsongIndex ? QString::number(*subsongIndex) : L("null"),
                 orEmpty(info.osName), orEmpty(info.osVersion), orEmpty(info.device)));
    const RpcAnswer answer =
        co_await postJson(rpcUrl(L("report_song")), compact(p), headers(), 20000);
    log(QStringLiteral("[QuavenDb] reportSong \u2190 %1 %2").arg(answer.status).arg(answer.text()));
    co_return;
  } catch (const std::exception& e) {
    error = QString::fromUtf8(e.what());
  }
  log(L("[QuavenDb] reportSong ERROR: ") + error);
}

QCoro::Task<void> QuavenDb::reportVideo(std::optional<QString> productionId,
                                        std::optional<QString> songId, const QString& reason,
                                        const QString& provider, const QString& videoId,
                                        const QString& detail) {
  // A production id takes precedence: when both ids are given, the song is not looked up and only
  // p_production_id is sent.
  const std::optional<QString> song = productionId ? std::nullopt : catalogueSongId(songId);
  if (!productionId && !song) {
    log(L("[QuavenDb] reportVideo SKIP \u2014 no production nor song id"));
    co_return;
  }
  QString error;
  try {
    ClientInfo& info = ClientInfo::instance();
    co_await info.ensureLoaded();
    QJsonObject p;
    if (productionId) p.insert(L("p_production_id"), *productionId);
    if (song) p.insert(L("p_song_id"), *song);
    p.insert(L("p_reason"), reason);
    if (!provider.isEmpty()) p.insert(L("p_provider"), provider);
    if (!videoId.isEmpty()) p.insert(L("p_video_id"), videoId);
    if (!detail.isEmpty()) p.insert(L("p_detail"), detail);
    for (auto [key, value] :
         {std::pair{"p_app_version", &info.appVersion}, std::pair{"p_os_name", &info.osName},
          std::pair{"p_os_version", &info.osVersion}, std::pair{"p_device", &info.device}})
      if (*value) p.insert(QLatin1String(key), **value);
    log(QStringLiteral(
            "[QuavenDb] reportVideo \u2192 prod=%1 song=%2 reason=%3 provider=%4 video=%5")
            .arg(productionId.value_or(L("null")), song.value_or(L("null")), reason, provider,
                 videoId));
    const RpcAnswer answer =
        co_await postJson(rpcUrl(L("report_video")), compact(p), headers(), 20000);
    log(QStringLiteral("[QuavenDb] reportVideo \u2190 %1 %2")
            .arg(answer.status)
            .arg(answer.text()));
    // The status is logged but not checked, so a refused report ends the same way as an accepted
    // one.
    co_return;
  } catch (const std::exception& e) {
    error = QString::fromUtf8(e.what());
  }
  log(L("[QuavenDb] reportVideo ERROR: ") + error);
}
