#pragma once
// ShellHooks: process-wide callback slots through which screens of higher layers reach the
// shell's operations without including it. Empty until the shell starts; the shell (and
// the queue code it owns) fills them once and never clears them. GUI thread only.
// Slots whose operation lives elsewhere are filled by that code at start-up.

#include "catalogue/search_result.h"
#include "persistence/track_record.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QWidget;

struct ShellHooks {
  // Queue operations (filled with the queue controller's), on catalogue rows as the screens
  // hold them: the queue expands each (subsongs, an album's members) before it is an entry.
  static inline std::function<void(const SearchResult& row, bool atEnd)> onQueueAdd;
  static inline std::function<void(const QList<SearchResult>& rows, bool atEnd)> onAlbumQueueAdd;
  static inline std::function<void(const QList<SearchResult>& rows, std::optional<int> start)>
      startAlbumQueue;
  static inline std::function<void(const SearchResult& row)> playSong;
  static inline std::function<void(const QList<TrackRecord>& tracks, bool atEnd)> onLocalQueueAdd;
  static inline std::function<bool()> isPlayerBusy;
  // A queue of local tracks (library lists, playlists, favourites); none starts at the top.
  static inline std::function<void(QWidget* context, const QList<TrackRecord>& tracks,
                                   std::optional<int> startIndex)>
      startLocalQueue;
  // The add-to-playlist sheet over the context's window; the ids are asked for only when the
  // user confirms.
  static inline std::function<void(QWidget* context,
                                   std::function<QCoro::Task<QStringList>()> resolveTrackIds)>
      showAddToPlaylistSheet;
  // Seeds: featured slots ({"kind": "album" or "playlist", "id": ...}).
  static inline std::function<void(const QList<QJsonObject>& seeds)> startFeaturedRadio;
  // The player screen's download-again of the current catalogue song.
  static inline std::function<void()> redownloadCurrentTrack;
  // Navigation on the selected tab.
  static inline std::function<void(const QString& tag, const QString& category)> pushTagSearch;
  static inline std::function<void(const QString& id, const QString& title)> pushProduction;
  static inline std::function<void(const QString& name, const QString& tagId)> pushGroup;
  static inline std::function<void(const QString& title, const QString& albumId,
                                   const QString& artworkUrl, const QString& collection,
                                   const QString& platform)>
      pushAlbumScreen;
  static inline std::function<void(const SearchResult& row)> openSubsongList;
  static inline std::function<void(const QJsonObject& row)> openSubsongListForTrack;
  static inline std::function<void()> pushPresets;
  static inline std::function<void(const QStringList& paths)> openLocalPaths;
  static inline std::function<void(const SearchResult& row)> downloadAndPlayOnline;
  // The About screen's reopening of the welcome tour and of the release notes, over the
  // context's window; neither changes what is stored.
  static inline std::function<void(QWidget* context)> replayOnboarding;
  static inline std::function<void(QWidget* context)> showReleaseNotes;
  // The account page, pushed on the navigator of the context (the settings' account entry).
  static inline std::function<void(QWidget* context)> openAccountScreen;
  // The account synchroniser: a run in the background (throttled), and one run awaited.
  static inline std::function<void()> syncKick;
  static inline std::function<QCoro::Task<void>()> syncNow;
};
