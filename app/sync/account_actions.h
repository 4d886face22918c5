#pragma once
// The account's life cycle as the account and login screens drive it: reading the account
// (registering an anonymous one when the device has none), signing in with an e-mail code,
// signing out, deleting the account, unlinking the address and ending the other sessions.
// Every step that changes the account behind the local data suspends the synchroniser
// first, so that no run of the old account writes after the new one took over; the
// rebinding ends the suspension. Service failures reach the caller unless said otherwise.
// UI thread.

#include <QCoro/QCoroTask>
#include <QMap>
#include <QString>
#include <optional>

#include "catalogue/account_records.h"

class SyncService;

namespace accountactions {

// The account, or none when it cannot be reached (no token could be had, or the read
// failed). Registers an anonymous account when no token is stored; records whether the
// account has an address.
QCoro::Task<std::optional<QuavenAccount>> load();

struct SignIn {
  bool created = false;
  bool merged = false;
};
// Checks the code and makes the address's account this device's. When it is another
// account than the one before, the local data is published to it (carryLocal) or dropped.
QCoro::Task<SignIn> signIn(SyncService* sync, QString email, QString code, bool carryLocal);

// Forgets the account here and starts a new anonymous one, the local data kept unpublished.
// Never throws; false when no new account could be registered (the next load tries again).
QCoro::Task<bool> signOut(SyncService* sync);
// Deletes the account on the service (throws when that fails, changing nothing here), then
// signs out. The numbers of rows the service removed.
QCoro::Task<QMap<QString, qint64>> deleteAccount(SyncService* sync);
QCoro::Task<void> detachEmail();
QCoro::Task<void> revokeSessions();

}  // namespace accountactions
