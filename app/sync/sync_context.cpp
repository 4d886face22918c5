/*
 * Answers the questions a run's steps ask about the rate-limit pause, the account epoch and the
 * token, and turns caught failures into log text.
 */
#include "sync/sync_context.h"

#include "persistence/user_settings.h"
#include "platform/app_log.h"
#include "sync/sync_clock.h"

bool SyncContext::rateLimited() const {
  // The pause lapses by itself: with an end at 5000 it holds at 4999 and is over at 5000, though
  // the value stays set.
  return state->rateLimitedUntilMs && nowMs() < *state->rateLimitedUntilMs;
}

bool SyncContext::current() const { return state->accountEpoch == epoch; }

void SyncContext::ensureCurrent() const {
  if (!current()) throw SyncCancelled();
}

qint64 SyncContext::nowMs() const { return clock->nowMs(); }

void syncLog(const QString& line) { logLine(logSync(), line); }

QString syncErrorText(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("unknown error");
  }
}

bool syncHasToken() {
  const UserSettings* s = UserSettings::instance();
  return s && s->isAccountLoaded() && s->hasAuthToken();
}
