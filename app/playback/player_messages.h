#pragma once
// The player core's user messages: the core names each message by its text key and its
// arguments (so that it stays free of widgets and languages); renderPlayerMessage turns
// them into the current language's text. Every key the core emits is listed here, so
// that a missing or mistyped key is caught by the tests, not by a user. Stateless; call
// rendering on the GUI thread (the current language lives there).

#include <QString>
#include <QStringList>

class AppLocalizations;

namespace playermsg {
inline const QString kQueueLimitReached = QStringLiteral("queueLimitReached");
inline const QString kDownloadFailedSkipping = QStringLiteral("shellDownloadFailedSkipping");
inline const QString kNetworkUnavailable = QStringLiteral("shellNetworkUnavailable");
inline const QString kFileMissing = QStringLiteral("playbackFileMissing");
inline const QString kFormatUnsupported = QStringLiteral("playbackFormatUnsupported");
inline const QString kTrackQueuedAtEnd = QStringLiteral("shellTrackQueuedAtEnd");
inline const QString kTrackQueuedNext = QStringLiteral("shellTrackQueuedNext");
inline const QString kAlbumQueuedAtEnd = QStringLiteral("shellAlbumQueuedAtEnd");
inline const QString kAlbumQueuedNext = QStringLiteral("shellAlbumQueuedNext");

// Each key with the number of arguments the core passes.
struct KeyUse {
  const QString* key;
  int argCount;
};
inline const KeyUse kAll[] = {
    {&kQueueLimitReached, 1}, {&kDownloadFailedSkipping, 1}, {&kNetworkUnavailable, 0},
    {&kFileMissing, 1},       {&kFormatUnsupported, 2},      {&kTrackQueuedAtEnd, 1},
    {&kTrackQueuedNext, 1},   {&kAlbumQueuedAtEnd, 0},       {&kAlbumQueuedNext, 0}};
}  // namespace playermsg

// The text of a message key with its arguments (integer parameters read from their
// decimal text) in the given language, or the current one; empty for an unknown key or a
// wrong number of arguments (logged).
QString renderPlayerMessage(const QString& key, const QStringList& args);
QString renderPlayerMessage(const AppLocalizations& texts, const QString& key,
                            const QStringList& args);
