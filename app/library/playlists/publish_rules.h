#pragma once
// What decides whether a playlist may be sent for review, and the review state as the
// playlist rows show it. Pure, any thread.

#include "catalogue/playlist_records.h"
#include "persistence/playlist_entries.h"

#include <QHash>
#include <optional>

enum class PublishBlocker { needName, hasLocal, needTracks, tooManyPending };

constexpr int kMinPublishTracks = 5;
constexpr int kMaxPendingReviews = 3;

// The first rule that fails, in the order the user can act on them; none when all pass.
std::optional<PublishBlocker> publishBlocker(const QList<PlaylistEntry>& entries,
                                             const std::optional<QString>& displayName,
                                             int pendingReviews);
QString publishBlockerText(PublishBlocker blocker);

// The account's review records by account playlist id.
using PublicStates = QHash<QString, Playlist>;

// Neither pending, approved nor rejected: never submitted, or made private again.
bool reviewIsPrivate(const Playlist& record);
int pendingReviewCount(const PublicStates& states);
// The record of a backed-up playlist; none when it has no account copy or the account does
// not list it.
std::optional<Playlist> reviewOf(const std::optional<QString>& serverId,
                                 const PublicStates& states);
