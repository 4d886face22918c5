#pragma once
// Steps of a full run that keep account data presentable here: the names of account songs
// this device never stored (looked up by song context, the most played first, each pair at
// most once per process), the one-time clearing of the account's old "favourites" value,
// and the healing of favourite albums whose tracks were never stored here (at most 5 per
// run). UI thread.

#include <QCoro/QCoroTask>

#include "sync/sync_context.h"

namespace accountmeta {

inline constexpr int kNameRows = 20000;
inline constexpr int kNameGroup = 6;
inline constexpr int kNameOffsetLimit = 5000;
inline constexpr int kHealPerRun = 5;

QCoro::Task<void> nameAccountTracks(SyncContext& ctx);
QCoro::Task<void> purgeFavouritesBlob(SyncContext& ctx);
QCoro::Task<void> healAlbumFavourites(SyncContext& ctx);

}  // namespace accountmeta
