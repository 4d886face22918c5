#pragma once
// The library pull of every synchronisation run: the account's songs and albums since the
// library cursor, arbitrated against the changes still queued here; every 12 h (and after
// a rebinding or while an audit is pending) a reconciliation that removes the items the
// account no longer lists and looks for drift; the local track rows of account songs this
// device has never stored (at most 40 per pull, the cursor held for the rest); and the
// purge of title-shaped keys. The cursor moves only at the end of a pull that completed.
// UI thread; the database work runs on LocalDb's worker in chunks.

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

#include "sync/sync_context.h"

namespace librarypull {

// Rows applied per transaction: small enough that the worker answers the screens between.
inline constexpr int kApplyChunk = 400;
inline constexpr qint64 kReconcileEveryMs = 12LL * 3600 * 1000;

QCoro::Task<void> pullLibrary(SyncContext& ctx);

// The library kept unpublished at a sign-out was never the new account's: the items added
// before that second are left out of the removals of a reconciliation. None when the whole
// library is the account's (it was published, or dropped).
inline const QString kKeptUnpublishedKey = QStringLiteral("sync.kept_unpublished_before");
std::optional<qint64> keptUnpublishedBefore();
void setKeptUnpublishedBefore(std::optional<qint64> seconds);

}  // namespace librarypull
