#pragma once
// The one HTTP read of artwork: a GET with a total time limit and a size cap, shared by the
// store's downloads and revalidations and by the direct display of a remote picture.
// Only http and https addresses with a host are fetched. UI thread.

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QUrl>
#include <optional>

struct ArtworkHttpAnswer {
  int status = 0;
  QByteArray body;
};

inline constexpr qint64 kArtworkTimeoutMs = 30'000;     // nominal; scaled by the client's clock
inline constexpr qint64 kMaxArtworkBytes = 32LL << 20;  // no cover comes near this

bool isFetchableArtworkUrl(const QUrl& url);

// None on time-out, transport failure (a 200 cut short included), an oversized body or an
// address that is not fetched.
QCoro::Task<std::optional<ArtworkHttpAnswer>> fetchArtwork(QUrl url,
                                                           QByteArray ifModifiedSince = {});
