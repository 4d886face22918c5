#pragma once
// The clean-up of library entries whose file cannot be played on this device: they leave
// the local library, and those that this device added also leave the account, under the
// local-file keys the account knows them by. An entry that another device added (its path
// lies outside this device's own folders) is only removed here: removing it from the
// account would take it from the device that still holds its file.
//
// Stages reported, in order: "scan"; "sync" and "scan" again when the account's keys are
// pulled first; "purge" while the account is asked (only with a token and entries of this
// device); "delete"; "done". Nothing found ends after the scan with 0. A file on a drive
// that is not mounted is away, not gone, and stays. UI thread. The account synchroniser's
// purge (SyncService) is this one with its full run as the sync stage.

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <functional>

#include "persistence/orphan_purge.h"

class LocalDb;

namespace librarypurge {

using StageFn = std::function<void(const QString&)>;

struct PurgeServices {
  // A full synchronisation that stores the account's keys on the library rows; empty while
  // the device has no account synchroniser (the keys are then computed).
  std::function<QCoro::Task<void>()> syncNow;
  // Removes the keys from the account's library; the catalogue client's call when empty.
  std::function<QCoro::Task<qint64>(QStringList keys)> purgeAccount;
  // Whether an account token is held; the settings' answer when empty.
  std::function<bool()> hasToken;
};

// Whether the entry's file lies in one of this device's own folders (imports, downloads,
// opened archives): an entry this device added.
bool cameFromThisDevice(const QString& refId);
// The keys the account may hold the entry under: its stored key, else the keys computed from
// its file name and subsong (with and without its path relative to the app's folders).
QStringList accountKeysOf(const localdb::MissingLibraryEntry& entry);

// Answers the number of entries removed from the local library. The preliminary sync and
// the account call are bounded (45 s, 120 s) and their failures only logged; a failure of
// the local database propagates, with nothing removed locally.
QCoro::Task<int> purgeMissingLocalLibraryEntries(LocalDb& db, StageFn onStage = {},
                                                 PurgeServices services = {});

}  // namespace librarypurge
