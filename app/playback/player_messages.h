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
inline const QString kFilesMissingSkipped = QStringLiteral("playbackFilesMissingSkipped");
inline const QString kFormatUnsupported = QStringLiteral("playbackFormatUnsupported");
inline const QString kFileGone = QStringLiteral("playbackFileGone");
inline const QString kTrackNotInArchive = QStringLiteral("playbackTrackNotInArchive");
inline const QString kSourceTimeout = QStringLiteral("playbackSourceTimeout");
inline const QString kSearchDownloading = QStringLiteral("searchDownloading");
inline const QString kSearchDownloadingAlbum = QStringLiteral("searchDownloadingAlbum");
inline const QString kDownloadsCancel = QStringLiteral("downloadsCancel");
inline const QString kAddingToQueue = QStringLiteral("shellAddingToQueue");
inline const QString kAddingNext = QStringLiteral("shellAddingNext");
inline const QString kTrackQueuedAtEnd = QStringLiteral("shellTrackQueuedAtEnd");
inline const QString kTrackQueuedNext = QStringLiteral("shellTrackQueuedNext");
inline const QString kAlbumQueuedAtEnd = QStringLiteral("shellAlbumQueuedAtEnd");
inline const QString kAlbumQueuedNext = QStringLiteral("shellAlbumQueuedNext");
inline const QString kAlbumLoadFailed = QStringLiteral("homeAlbumLoadFailed");
inline const QString kRadioUnavailable = QStringLiteral("featuredRadioUnavailable");
inline const QString kRedownloadUnavailable = QStringLiteral("playerRedownloadUnavailable");
inline const QString kServerUnreachable = QStringLiteral("playbackServerUnreachable");
inline const QString kDownloadCut = QStringLiteral("playbackDownloadCut");
inline const QString kServerError = QStringLiteral("playbackServerError");
inline const QString kDownloadFailedNamed = QStringLiteral("playbackDownloadFailed");
inline const QString kFileTooLarge = QStringLiteral("playbackFileTooLarge");

// Each key with the number of arguments the core passes.
struct KeyUse {
  const QString* key;
  int argCount;
};
inline const KeyUse kAll[] = {
    {&kQueueLimitReached, 1},   {&kDownloadFailedSkipping, 1}, {&kNetworkUnavailable, 0},
    {&kFileMissing, 1},         {&kFormatUnsupported, 2},      {&kFileGone, 1},
    {&kTrackNotInArchive, 1},   {&kSourceTimeout, 1},          {&kSearchDownloading, 0},
    {&kSearchDownloadingAlbum, 0}, {&kDownloadsCancel, 0},     {&kAddingToQueue, 0},
    {&kAddingNext, 0},          {&kTrackQueuedAtEnd, 1},       {&kTrackQueuedNext, 1},
    {&kAlbumQueuedAtEnd, 0},    {&kAlbumQueuedNext, 0},        {&kAlbumLoadFailed, 0},
    {&kRedownloadUnavailable, 0}, {&kServerUnreachable, 0},    {&kDownloadCut, 0},
    {&kServerError, 0},         {&kDownloadFailedNamed, 1},    {&kFileTooLarge, 1},
    {&kFilesMissingSkipped, 1}, {&kRadioUnavailable, 0}};
}  // namespace playermsg

// The text of a message key with its arguments (integer parameters read from their
// decimal text) in the given language, or the current one; empty for an unknown key or a
// wrong number of arguments (logged).
QString renderPlayerMessage(const QString& key, const QStringList& args);
QString renderPlayerMessage(const AppLocalizations& texts, const QString& key,
                            const QStringList& args);
