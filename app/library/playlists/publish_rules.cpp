/*
 * Tests a playlist against the publishing rules one by one, stops at the first that fails and can
 * turn that result into a message. The remaining helpers read review records that the caller
 * passes in, and pendingReviewCount yields a count that publishBlocker can take.
 */
#include "library/playlists/publish_rules.h"

#include "l10n/app_localizations.h"

std::optional<PublishBlocker> publishBlocker(const QList<PlaylistEntry>& entries,
                                             const std::optional<QString>& displayName,
                                             int pendingReviews) {
  // A missing name and an empty one count the same.
  if (!displayName || displayName->isEmpty()) return PublishBlocker::needName;
  int catalogue = 0;
  for (const PlaylistEntry& e : entries) {
    // Returns before the count is judged, so two catalogue tracks and one local track report
    // hasLocal, not needTracks.
    if (!e.songId || e.songId->isEmpty()) return PublishBlocker::hasLocal;
    ++catalogue;
  }
  // Four tracks fail and five pass; an empty playlist ends here too.
  if (catalogue < kMinPublishTracks) return PublishBlocker::needTracks;
  if (pendingReviews >= kMaxPendingReviews) return PublishBlocker::tooManyPending;
  return std::nullopt;
}

QString publishBlockerText(PublishBlocker blocker) {
  const AppLocalizations& t = l10n();
  switch (blocker) {
    case PublishBlocker::needName:
      return t.playlistPublishNeedName();
    case PublishBlocker::hasLocal:
      return t.playlistPublishHasLocal();
    case PublishBlocker::needTracks:
      return t.playlistPublishNeedTracks();
    case PublishBlocker::tooManyPending:
      return t.playlistPublishTooManyPending();
  }
  return {};
}

bool reviewIsPrivate(const Playlist& record) {
  return !record.isPendingReview() && !record.isApproved() && !record.isReviewRejected();
}

int pendingReviewCount(const PublicStates& states) {
  int n = 0;
  for (const Playlist& p : states)
    if (p.isPendingReview()) ++n;
  return n;
}

std::optional<Playlist> reviewOf(const std::optional<QString>& serverId,
                                 const PublicStates& states) {
  if (!serverId || serverId->isEmpty()) return std::nullopt;
  // A lookup by value would return a default record for an unknown id; the iterator keeps "not
  // listed" apart.
  const auto it = states.constFind(*serverId);
  if (it == states.cend()) return std::nullopt;
  return *it;
}
