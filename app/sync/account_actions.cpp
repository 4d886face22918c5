/*
 * Runs each account change as a coroutine over the stored settings, the service calls in QuavenDb
 * and the synchroniser. A change of the account behind the local data keeps one order: suspend the
 * synchroniser, store the new id, rebind the local rows, resume. signIn() and signOut() both
 * follow it, and deleteAccount() reaches it through signOut(). Once the synchroniser is suspended,
 * an exception from the steps that follow is caught first, so that the resume still runs.
 */
#include "sync/account_actions.h"

#include "catalogue/quaven_db.h"
#include "persistence/user_settings.h"
#include "sync/sync_context.h"
#include "sync/sync_service.h"

namespace accountactions {

namespace {

// A new anonymous account after the old one was forgotten here.
QCoro::Task<bool> startAnew(SyncService* sync, UserSettings* us) {
  auto clearing = us->clearUserId();  // the id and the token
  co_await clearing;
  us->setAccountHasEmail(false);
  auto registering = QuavenDb::registerUser();
  const std::optional<QString> id = co_await registering;
  // Leaves before the rebinding: without a new id there is no account to bind the local rows to.
  if (!id || id->isEmpty()) co_return false;
  auto storing = us->setUserId(*id);
  co_await storing;
  if (sync) {
    auto rebinding = sync->rebindLocalDataToCurrentAccount(LocalDataAction::keepUnpublished);
    co_await rebinding;
  }
  co_return true;
}

}  // namespace

QCoro::Task<std::optional<QuavenAccount>> load() {
  UserSettings* us = co_await UserSettings::whenAccountLoaded();
  if (!us) co_return std::nullopt;
  if (!us->hasAuthToken()) {
    auto registering = QuavenDb::registerUser();
    if (const std::optional<QString> id = co_await registering; id && !id->isEmpty()) {
      auto storing = us->setUserId(*id);
      co_await storing;
    }
  }
  // Asked again because the registration above may have answered no id or an empty one, and then
  // nothing was stored.
  if (!us->hasAuthToken()) co_return std::nullopt;
  auto reading = QuavenDb::getAccount();
  const std::optional<QuavenAccount> account = co_await reading;
  // An account that could not be read leaves the recorded flag as it was, instead of noting that
  // it has no address.
  if (account) us->setAccountHasEmail(account->email && !account->email->isEmpty());
  co_return account;
}

QCoro::Task<SignIn> signIn(SyncService* sync, QString email, QString code, bool carryLocal) {
  UserSettings* us = co_await UserSettings::whenAccountLoaded();
  if (!us) throw std::runtime_error("no settings");
  // Taken before setUserId() overwrites it; the comparison below needs the old id to tell a change
  // of account from a new sign-in to the same one.
  const QString before = us->userId();
  if (sync) {
    auto suspending = sync->suspendForAccountChange();
    co_await suspending;
  }
  LoginResult result;
  std::exception_ptr failure;
  try {
    auto verifying = QuavenDb::verifyLoginCode(email, code);
    result = co_await verifying;
    auto storing = us->setUserId(result.userId);
    co_await storing;
    us->setAccountHasEmail(true);
  } catch (...) {
    // Held until the synchroniser has been resumed, then rethrown to the caller.
    failure = std::current_exception();
  }
  // Signing in again to account A from A rebinds nothing, and neither does a device that had no id
  // before; in both cases carryLocal has no effect.
  if (!failure && sync && !before.isEmpty() && before != result.userId) {
    try {
      auto rebinding = sync->rebindLocalDataToCurrentAccount(
          carryLocal ? LocalDataAction::publish : LocalDataAction::drop);
      const int queued = co_await rebinding;
      syncLog(QStringLiteral("[AccountScreen] signed in to another account: %1 item(s) queued")
                  .arg(queued));
    } catch (...) {
      failure = std::current_exception();
    }
  }
  if (sync) sync->resumeAfterAccountChange();
  if (failure) std::rethrow_exception(failure);
  co_return SignIn{result.created, result.merged};
}

QCoro::Task<bool> signOut(SyncService* sync) {
  UserSettings* us = co_await UserSettings::whenAccountLoaded();
  if (!us) co_return false;
  if (sync) {
    auto suspending = sync->suspendForAccountChange();
    co_await suspending;
  }
  bool ok = false;
  try {
    ok = co_await startAnew(sync, us);
  } catch (...) {
    syncLog(QStringLiteral("[AccountScreen] sign-out: ") + syncErrorText(std::current_exception()));
  }
  if (sync) sync->resumeAfterAccountChange();
  co_return ok;
}

QCoro::Task<QMap<QString, qint64>> deleteAccount(SyncService* sync) {
  auto deleting = QuavenDb::deleteAccount();
  const QMap<QString, qint64> removed = co_await deleting;
  QStringList parts;
  for (auto it = removed.begin(); it != removed.end(); ++it)
    parts << QStringLiteral("%1: %2").arg(it.key()).arg(it.value());
  syncLog(QStringLiteral("[AccountScreen] account deleted, removed={%1}").arg(parts.join(QStringLiteral(", "))));
  // The sign-out's answer is dropped: the service has deleted the account by now, and the caller
  // is owed the row counts either way.
  auto signingOut = signOut(sync);
  co_await signingOut;
  co_return removed;
}

QCoro::Task<void> detachEmail() {
  UserSettings* us = co_await UserSettings::whenAccountLoaded();
  if (!us || !us->hasAuthToken()) co_return;
  auto detaching = QuavenDb::detachEmail();
  co_await detaching;
  us->setAccountHasEmail(false);
}

QCoro::Task<void> revokeSessions() {
  UserSettings* us = co_await UserSettings::whenAccountLoaded();
  auto revoking = QuavenDb::revokeSessions();
  const std::optional<QString> id = co_await revoking;
  // Without an id in the answer the stored one stays in use.
  if (us && id && !id->isEmpty()) {
    auto storing = us->setUserId(*id);
    co_await storing;
  }
}

}  // namespace accountactions
