#pragma once
// QuavenDb: the client of the online catalogue service, a class of static operations over
// a little static state (lack set, collection names, host cookies, pacing gate, ambient
// cancel token). It addresses remote procedures, carries the account's bearer token, maps
// errors, offers every read and write call of the screens (search, browse, artists, charts,
// library, playlists, presets) with their records, lays out the online library on disk and
// fetches files with mirrors, time limits and cancellation. Texts it returns are plain
// text; links are data, opened only through openableLink(). Everything runs on the UI event
// loop; nothing here is thread-safe.

#include "catalogue/account_records.h"
#include "catalogue/album_records.h"
#include "catalogue/archive_extraction.h"
#include "catalogue/artist_records.h"
#include "catalogue/browse_records.h"
#include "catalogue/catalogue_errors.h"
#include "catalogue/chart_records.h"
#include "catalogue/download_status.h"
#include "catalogue/fetched_file.h"
#include "catalogue/format_metadata.h"
#include "catalogue/library_records.h"
#include "catalogue/playlist_records.h"
#include "catalogue/preset_records.h"
#include "catalogue/search_records.h"
#include "catalogue/search_result.h"
#include "catalogue/song_context.h"
#include "engine/engine_types.h"
#include "platform/root_service.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QObject>
#include <QHash>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class LocalDb;
struct TrackRecord;

// Observable counter of the lack set: screens hide features the service lacks.
class QuavenDbSignals : public QObject {
  Q_OBJECT
public:
  static QuavenDbSignals& instance();
signals:
  void serverLacksChanged(int value);
};

// Raw answer of a direct request: its status and body (bounded in size).
struct RpcAnswer {
  int status = 0;
  QByteArray body;
  QString contentType;
  QString text() const;  // body decoded by the answer's charset (lenient)
};

// One reference of getSongEntries: a song and the rank of its entry.
struct SongEntryRef {
  QString songId;
  std::optional<qint64> entryRank;
};

// Named arguments of listProductions.
struct ProductionListOptions {
  bool byUsage = true;
  bool fuzzy = true;
  std::optional<QString> group;
  qint64 offset = 0;
  bool onlyWithVideo = false;
  std::optional<QString> query;
  std::optional<qint64> yearMin, yearMax;
};

// Named arguments of setLibrary.
struct LibraryWrite {
  std::optional<QString> extKey;
  std::optional<QJsonObject> extRef;
  std::optional<bool> favourite;
  bool sendValue = true;
  std::optional<qint64> subsongIndex;
};

// Filters of listPlaylists; each is sent only when set.
struct PlaylistListFilters {
  QStringList tags;
  QStringList tagCategories;  // sent only beside tags
  std::optional<QString> query;
  bool fuzzy = false;
  std::optional<QString> source;
  std::optional<QString> collection;
  QStringList collections;  // sent only without a collection
  std::optional<QString> platform;
  std::optional<QString> formatFilter;
  std::optional<qint64> yearMin, yearMax;
  std::optional<double> ratingMin;
  std::optional<QString> sortBy, sortDir;
  bool onlyMine = false;
  bool onlyPublic = false;
  std::optional<bool> excludeMine;
  std::optional<ServiceTime> since;
  qint64 offset = 0;
};

// Limits of one body transfer.
struct FetchLimits {
  qint64 capMs = 5 * 60 * 1000;       // total body time, from the response headers
  qint64 maxBytes = qint64(4) << 30;  // the body is refused beyond this size
  QString tempDir;                    // where the body is spooled; empty: system temp
  QString tempSuffix;                 // ends the spooled file's name (an extension)
};

// Byte caps of the download road: what one body may bring to disk.
inline constexpr qint64 kSongFileMaxBytes = qint64(512) << 20;
inline constexpr qint64 kArchiveMaxBytes = qint64(2) << 30;

// One archive on disk as the shared fetch hands it over: the cache file, or the fetched
// body itself (owned here) when the cache could not keep it.
struct ArchiveCopy {
  QString path;
  qint64 size = 0;
  std::optional<FetchedFile> uncached;
};

// What the engine's extractor answered (code 0: success).
using ExtractOutcome = archives::Extraction;

// Held while alive: the per-folder lock under which every unpacking into a folder runs.
class FolderLockGuard {
public:
  FolderLockGuard(QString key, std::shared_ptr<void> mine);
  ~FolderLockGuard();
  FolderLockGuard(const FolderLockGuard&) = delete;
  FolderLockGuard& operator=(const FolderLockGuard&) = delete;

private:
  QString key_;
  std::shared_ptr<void> mine_;
};

// What purges tell layers above the catalogue: the artwork store and the tidying of
// companions after a delete. The root's object for the run; while none lives (a test of the
// catalogue alone) nothing is told.
class PurgeHooks : public RootService<PurgeHooks> {
public:
  virtual ~PurgeHooks() = default;
  virtual QCoro::Task<void> invalidateArtwork(QString address, QString album, QString localPath,
                                              QString albumDir) = 0;
  virtual void forgetLocalFile(const QString& path) = 0;
  virtual void bumpArtworkGeneration() = 0;
  virtual QCoro::Task<void> cleanCompanionsAfterDelete(QString dir, QString baseName,
                                                       QString root) = 0;
};

class QuavenDb {
public:
  using Headers = QMap<QString, QString>;

  // ---- configuration ----
  static QString baseUrl();
  static void log(const QString& line);

  // ---- protocol ----
  static Headers headers();
  static Headers plainHeaders();
  // Undefined QJsonValue means "nothing" (an empty or blank body).
  static QCoro::Task<QJsonValue> rpc(const QString& name, const QJsonObject& params);
  static QCoro::Task<QJsonValue> rpcOptional(const QString& name, const QJsonObject& params,
                                             const QStringList& optionalKeys);
  // The same calls, handing back the answer of a 2xx status unread (read it off the UI
  // thread when it is long); another status throws as rpc() does.
  static QCoro::Task<RpcAnswer> rpcAnswer(const QString& name, const QJsonObject& params);
  static QCoro::Task<RpcAnswer> rpcAnswerOptional(const QString& name, const QJsonObject& params,
                                                  const QStringList& optionalKeys);
  static QCoro::Task<RpcAnswer> postJsonOptional(const QString& url, const QJsonObject& body,
                                                 const QStringList& optionalKeys,
                                                 std::optional<Headers> headers = std::nullopt,
                                                 qint64 timeoutMs = 20000);
  // One POST of a JSON body; throws on time-out and transport failure, never on a status.
  static QCoro::Task<RpcAnswer> postJson(const QString& url, const QByteArray& body,
                                         const Headers& headers, qint64 timeoutMs);
  // One GET, with the same failure rules.
  static QCoro::Task<RpcAnswer> getJson(const QString& url, const Headers& headers,
                                        qint64 timeoutMs);
  static QString rpcUrl(const QString& name);
  // Whether the procedure changes the account. A call to one goes out once: when its answer
  // is lost it fails as a network error, and the caller's own checks tell whether it applied.
  static bool changesAccount(const QString& procedure);
  // How far the service's clock is ahead of this device's (ms, from the Date of the last
  // answer that carried one); none before such an answer.
  static std::optional<qint64> serverClockOffsetMs();
  static QCoro::Task<void> requireAccount();
  static bool serverLacks(const QString& name);
  static int serverLacksChanged();
  static bool isOffline(const std::exception& error);
  static bool isOffline(std::exception_ptr error);
  static std::optional<QJsonValue> rowOf(const QJsonValue& answer);
  // Charset rule of every answer; strict UTF-8 throws CatalogueTypeError.
  static QString decodeBody(const QByteArray& body, const QString& contentType);
  static QJsonValue parseJson(const QString& text);  // any JSON value; throws CatalogueTypeError
  // The JSON of an answer by the charset rule; undefined for an empty or blank body.
  static QJsonValue parseAnswer(const RpcAnswer& answer);

  // ---- account ----
  static QCoro::Task<std::optional<QString>> registerUser();
  static QCoro::Task<std::optional<QuavenAccount>> getAccount();
  static QCoro::Task<void> touchDevice();
  static QCoro::Task<void> requestLoginCode(const QString& email);
  static QCoro::Task<LoginResult> verifyLoginCode(const QString& email, const QString& code);
  static QCoro::Task<DisplayNameResult> setDisplayName(const QString& name);
  static QCoro::Task<QMap<QString, qint64>> deleteAccount();
  static QCoro::Task<void> detachEmail();
  static QCoro::Task<std::optional<QString>> revokeSessions();
  static QCoro::Task<QMap<QString, UserStateEntry>> getUserState(
      QStringList keys = {QStringLiteral("playlist_folders")});
  static QCoro::Task<std::optional<UserStateEntry>> setUserState(
      const QString& key, const QJsonValue& value, std::optional<ServiceTime> ifUnmodifiedSince);

  // ---- play logging and reports ----
  // playedAtSecs: when the play started, for a service that keeps it (one that does not
  // takes the play as of now).
  static QCoro::Task<bool> logPlay(const QString& songId, qint64 durationMs,
                                   const QString& backend,
                                   std::optional<qint64> playedAtSecs = std::nullopt);
  static QCoro::Task<void> logPlaysExt(const QJsonArray& events);
  static QCoro::Task<void> reportSong(const QString& songId, const QString& reason,
                                      std::optional<qint64> subsongIndex, const QString& detail);
  static QCoro::Task<void> reportVideo(std::optional<QString> productionId,
                                       std::optional<QString> songId, const QString& reason,
                                       const QString& provider, const QString& videoId,
                                       const QString& detail);

  // ---- duration and size labels ----
  static QString formatDurationMs(qint64 ms);
  static std::optional<qint64> listDurationMs(const SearchResult& row);
  static std::optional<QString> albumDurationLabel(const QList<SearchResult>& rows);
  static std::optional<qint64> sumSubsongDurationsMs(const QList<std::optional<qint64>>& durations);
  static bool isContainerRow(const SearchResult& row);
  static bool isContainerFormat(const QString& ext);  // lower case: nsf, sid, vgm...

  // ---- song context and entries ----
  // These never fail: any failure gives none (logged).
  static QCoro::Task<std::optional<SongContext>> getSongContext(QString songId);
  static QCoro::Task<std::optional<SearchResult>> getSongEntry(
      QString songId, std::optional<QString> fileName = std::nullopt,
      std::optional<qint64> entryRank = std::nullopt);
  // Aligned with refs; a failed chunk of 50 leaves its entries none.
  static QCoro::Task<QList<std::optional<SearchResult>>> getSongEntries(QList<SongEntryRef> refs);
  static QCoro::Task<QList<SearchResult>> albumTracks(QString albumId, qint64 limit = 500,
                                                      qint64 offset = 0,
                                                      QString sortBy = QStringLiteral("track"));
  static QCoro::Task<QList<AlbumDetails>> fetchAlbumDetails(
      std::optional<QString> albumName, std::optional<QString> collectionSlug,
      std::optional<QString> albumId = std::nullopt,
      std::optional<QString> platformName = std::nullopt);
  static SearchResult songEntryFromJson(const QJsonObject& o);
  static SearchResult narrowedToMember(const SearchResult& row,
                                       const std::optional<QString>& wantFileName = std::nullopt);
  static QCoro::Task<SearchResult> resolveMatchedTrack(SearchResult row);
  static QCoro::Task<QList<SearchResult>> resolveMatchedTracks(QList<SearchResult> rows);
  static bool matchedAlbumNameOnly(const QString& query, const SearchResult& row);
  static bool isAlbumLevelMatch(const SearchResult& row);
  static SearchResult searchResultFromTrack(const TrackRecord& track);
  // One row per entry of the row's server track list ("tracks"); the row itself without one.
  static QList<SearchResult> subsongRowsFromServer(
      const SearchResult& row, const std::optional<QString>& extractedDir = std::nullopt);
  // Rows of one file that all show one title get " (1)", " (2)"... in list order. Taken by
  // value: a list moved in is numbered in place.
  static QList<SearchResult> numberSubsongTitles(QList<SearchResult> rows);

  // ---- search ----
  // search: reads every filter but country, artistId, artistName, albumName, pathPrefix and
  // grain; sortBy defaults to "relevance". With a podium filter that the service lacks, the
  // rows are filtered here (a page may then hold fewer rows than asked for).
  // The song rows of a 200 list answer of `procedure`: a bad row is dropped and logged;
  // another status or an answer that is not a list throws.
  static QList<SearchResult> songRows(const RpcAnswer& answer, const QString& procedure);
  static QCoro::Task<QList<SearchResult>> search(QString query, qint64 limit,
                                                 CatalogueFilters filters = {});
  // Reads country too; no podium, no seed.
  static QCoro::Task<QList<ArtistResult>> searchArtists(QString query, qint64 limit,
                                                        CatalogueFilters filters = {});
  // These two never fail (an empty list) and always ask for 50 rows.
  static QCoro::Task<QList<GroupSearchResult>> searchGroups(QString query, bool fuzzy = false,
                                                            qint64 offset = 0);
  static QCoro::Task<QList<ProductionSearchRow>> searchProductions(QString query,
                                                                   bool fuzzy = false,
                                                                   qint64 offset = 0);
  // As search, without seed.
  static QCoro::Task<QList<ArtistAlbum>> searchAlbums(QString query, qint64 limit,
                                                      CatalogueFilters filters = {});
  // Reads artistId, artistName and grain too; no paging and no sort.
  static QCoro::Task<QList<FacetCount>> searchFacets(QString query, CatalogueFilters filters = {});

  // ---- browse and collections ----
  // Reads every filter but fuzzy, country and grain; sortBy defaults to "name".
  static QCoro::Task<QList<SearchResult>> browse(qint64 limit, CatalogueFilters filters = {});
  static QCoro::Task<FolderPage> browseFolder(QString collection, QString folder, qint64 limit,
                                              std::optional<QString> query = std::nullopt,
                                              qint64 offset = 0);
  static QCoro::Task<QList<TagItem>> listTags(std::optional<QString> category, qint64 limit,
                                              std::optional<QString> query = std::nullopt,
                                              qint64 offset = 0);
  static QCoro::Task<QStringList> listTagCategories();       // most used first
  static QCoro::Task<QList<Collection>> fetchCollections();  // replaces the names map
  static QString collectionLabel(const QString& slug);
  static bool collectionHasFolderTree(const QString& slug);
  static QCoro::Task<QList<CollectionGroupRow>> listCollectionGroups(
      QString slug, std::optional<QString> query = std::nullopt, qint64 offset = 0);
  static QCoro::Task<std::optional<CollectionOverview>> getCollectionOverview(QString slug);
  static QCoro::Task<QList<Artist>> fetchArtists(QString query);  // at most 5, by name
  static QCoro::Task<std::optional<QString>> getPartyNotes(QString party);

  // ---- artists, groups and productions ----
  static QCoro::Task<QList<ArtistAlbum>> fetchArtistAlbums(
      std::optional<QString> artistName, std::optional<QString> artistId = std::nullopt,
      std::optional<QString> collectionSlug = std::nullopt);
  // The detail calls never fail: none for any failure.
  static QCoro::Task<std::optional<ArtistDetails>> getArtistDetails(
      std::optional<QString> name, std::optional<QString> artistId = std::nullopt);
  static QCoro::Task<std::optional<GroupDetails>> getGroupDetails(
      std::optional<QString> name, std::optional<QString> tagId = std::nullopt);
  static QCoro::Task<QList<ProductionSearchRow>> listProductions(
      qint64 limit, ProductionListOptions options = {});
  static QCoro::Task<QList<SearchResult>> productionTracks(qint64 productionId);
  static QCoro::Task<QList<ArtistAlbum>> getProductionAlbums(qint64 productionId);  // never fails
  static QCoro::Task<std::optional<ProductionDetails>> getProductionDetails(qint64 productionId);

  // ---- popularity, charts, competitions, featured slots, assets ----
  static QCoro::Task<QList<SearchResult>> mostPopularSongs(
      qint64 count, QString period, std::optional<QString> collectionSlug = std::nullopt,
      std::optional<QString> sortBy = std::nullopt);
  // A popularity row made into a catalogue row; none when it does not read.
  static std::optional<SearchResult> popularRowToResult(QJsonObject row);
  static QCoro::Task<QList<PopularAlbum>> mostPopularAlbums(
      std::optional<QString> collectionSlug = std::nullopt);
  static QCoro::Task<QList<PopularArtist>> mostPopularArtists(  // never fails
      std::optional<QString> collectionSlug = std::nullopt);
  static QCoro::Task<QList<RankedAlbum>> chartAlbums(QString chartPlaylistId);
  static QCoro::Task<QList<CompetitionEntry>> competitionEntries(qint64 competitionId);
  static QCoro::Task<QList<FeaturedSlot>> listFeatured(QString languageCode);
  static QCoro::Task<QList<RemoteAsset>> listAssets();  // sound fonts

  // ---- library and history ----
  // Without a stored token, userSongs, userAlbums, userLibraryIds and purgeExtLibrary return
  // their empty result without a call. `since` is inclusive and keeps its microseconds.
  static QCoro::Task<std::optional<ServiceTime>> setLibrary(QString itemId, QString itemType,
                                                            bool value, LibraryWrite write = {});
  static QCoro::Task<LibraryBatchResult> setLibraryBatch(QJsonArray items);
  static QCoro::Task<QList<UserLibrarySong>> userSongs(
      std::optional<ServiceTime> since = std::nullopt);
  static QCoro::Task<QList<UserLibraryAlbum>> userAlbums(
      std::optional<ServiceTime> since = std::nullopt);
  static QCoro::Task<QList<LibraryIdRow>> userLibraryIds();
  static QCoro::Task<QList<UserPlayStat>> userPlayStats(
      std::optional<ServiceTime> since = std::nullopt);
  static QCoro::Task<QList<UserPlayEvent>> userPlayHistory(
      qint64 offset, std::optional<ServiceTime> since = std::nullopt);  // pages of 1000
  static QCoro::Task<QList<ExtPlayEvent>> userExtPlayHistory();
  static QCoro::Task<qint64> purgeExtLibrary(QStringList extKeys);  // chunks of 500

  // ---- playlists ----
  static QCoro::Task<QList<Playlist>> userPlaylists();
  static QCoro::Task<QList<Playlist>> listPlaylists(qint64 limit, PlaylistListFilters filters = {});
  static QCoro::Task<QList<SearchResult>> playlistTracks(QString playlistId);
  // The rows of a get_playlist_tracks answer as playlistTracks gives them.
  static QList<SearchResult> playlistTrackRows(const RpcAnswer& answer);
  static QCoro::Task<Playlist> createPlaylist(QString name, std::optional<QString> description,
                                              QList<PlaylistItemPayload> items);
  // The conditional writes: a stale lastSeen gives a result with `conflict` set, not an error.
  static QCoro::Task<PlaylistWriteResult> updatePlaylist(QString playlistId, QString name,
                                                         std::optional<QString> description,
                                                         std::optional<ServiceTime> lastSeen);
  static QCoro::Task<PlaylistWriteResult> addPlaylistItems(QString playlistId,
                                                           QList<PlaylistItemPayload> items,
                                                           std::optional<ServiceTime> lastSeen);
  static QCoro::Task<PlaylistWriteResult> reorderPlaylist(QString playlistId,
                                                          QList<PlaylistItemPayload> items,
                                                          std::optional<ServiceTime> lastSeen);
  static QCoro::Task<void> deletePlaylist(QString playlistId);
  static QCoro::Task<Playlist> submitPlaylistForReview(QString playlistId);
  static QCoro::Task<Playlist> withdrawPlaylist(QString playlistId);

  // ---- presets ----
  static QCoro::Task<PresetBrowsePage> browsePresets(QString folder, QString pack,
                                                     qint64 offset = 0,
                                                     std::optional<QString> q = std::nullopt);
  static QCoro::Task<QList<PresetPack>> listPresetPacks();
  static QCoro::Task<QList<PresetPlaylistInfo>> listPresetPlaylists();
  static QCoro::Task<QList<PresetInfo>> getPresetPlaylistItems(QString playlistId);
  static QCoro::Task<QList<PresetInfo>> mostPopularPresets(qint64 days);
  static QCoro::Task<qint64> logPresetUses(QStringList presetIds);  // the first 500

  // ---- online library layout ----
  static QString sanitize(const QString& name);
  // A sanitised segment that can never climb or vanish: "", "." and ".." become "_".
  static QString safeSegment(const QString& name);
  static bool collectionIsAlbumGrain(const QString& slug);
  static QString albumKey(const SearchResult& row);
  static std::optional<QString> archiveStem(const SearchResult& row);
  static QStringList dirSegments(const SearchResult& row);
  static QString withFallbackExt(const SearchResult& row, const QString& name);
  static bool isArchiveExtension(const QString& ext);  // lower case, without the dot
  static QString effectiveFilename(const SearchResult& row);
  static QStringList fileSegments(const QString& name);
  static QString localPath(const SearchResult& row);
  static QString artworkDirForResult(const SearchResult& row);
  static QString onlineLibraryDir();
  static QString baseDir();
  // True when path, resolved, lies strictly inside root. Writers check before each write.
  static bool isInsideRoot(const QString& path, const QString& root);
  static void ensureInsideRoot(const QString& path, const QString& root);  // UnsafeTargetError
  // Inside the application's data, documents or cache folder (reads the disk).
  static bool isInsideApplicationFolders(const QString& path);
  // The row's local path when it names a file the row may be played and kept from: a
  // catalogue song is taken only from the application's own folders (reads the disk).
  static std::optional<QString> ownLocalFile(const SearchResult& row);

  // ---- download status and cancellation ----
  static DownloadStatus& downloadStatus() { return DownloadStatus::instance(); }
  static DownloadCancelToken::Ptr ambientCancel();
  // The token of the download this code runs for, else the ambient one.
  static DownloadCancelToken::Ptr currentCancel();
  static void cancelAmbientDownloads();
  static void statusFail(const QString& label, const QString& error);

  // ---- byte fetching ----
  // Bodies are spooled to a temporary file; commit it into place with FetchedFile::commitTo.
  static QCoro::Task<FetchedFile> fetchBytesMirror(std::optional<QString> mirror, QString url,
                                                   QString label, FetchLimits limits = {});
  static QCoro::Task<FetchedFile> fetchBytes(QString url, QString label, FetchLimits limits = {},
                                             DownloadCancelToken::Ptr token = nullptr);
  static QCoro::Task<FetchedFile> fetchBytesRaw(QString url, QString label, FetchLimits limits,
                                                DownloadCancelToken::Ptr token,
                                                bool retriedChallenge = false);
  static bool isThrottledHost(const QString& url);
  static QString cacheBusted(const QString& url);
  static bool looksLikeHtml(const QByteArray& head);
  static bool isAllowedDownloadUrl(const QUrl& url);
  static std::optional<QString> hostCookie(const QString& host);

  // ---- song file download ----
  // The local path of a row's file: a copy on disk, a download of the same source in flight,
  // or a new download (direct file, archive member, album archive). With force the local
  // copy and the mirror are ignored and the request is cache-busted.
  static QCoro::Task<QString> downloadToLibrary(SearchResult row, bool force = false);
  static QCoro::Task<QString> downloadToLibraryImpl(SearchResult row, bool force);
  static bool isOverrideUrl(const std::optional<QString>& url);
  static bool rowLooksStaleAgainstOverride(const std::optional<QString>& url,
                                           const QString& fileName);
  static QCoro::Task<SearchResult> preferRecordedOverride(SearchResult row);
  static QCoro::Task<void> purgeIfSourceUrlChanged(SearchResult row);
  static QCoro::Task<void> verifySourceInBackground(SearchResult row);
  // The library database the download road reads and writes (LocalDb::instance()).
  static LocalDb* library();

  // ---- album archives ----
  static QString rsnLocalPath(const SearchResult& row);
  // Fetches an album's archive once and unpacks it into the album folder: a ZIP gives the
  // rows in its playlist's order (none when it holds no playlist), a RAR body is kept whole
  // as the album's RSN set and gives one subsong row of it per row, recorded in the library.
  static QCoro::Task<std::optional<QList<SearchResult>>> downloadAndExtractZip(
      QString zipUrl, QList<SearchResult> rows, std::optional<QString> mirror,
      std::optional<QString> albumId = std::nullopt, bool force = false);
  // The rows in the order the playlist's entry lines name them (whole file name, else base
  // name, any case); a row named twice is listed once, rows not named follow in their order.
  static QList<SearchResult> applyM3uOrder(const QString& text, const QList<SearchResult>& rows);

  // ---- PSF albums ----
  static bool isPsfArchiveAlbum(const QList<SearchResult>& rows);
  static QCoro::Task<bool> isPsfAlbumDownloaded(QList<SearchResult> rows);
  // Fetches and unpacks the album's archive unless its files are present (or force), then
  // gives the rows in playlist order, or one row per track file for a one-row album.
  static QCoro::Task<QList<SearchResult>> downloadPsfAlbum(QList<SearchResult> rows,
                                                           bool force = false);
  // The side files a row lists (a mini file's library), fetched next to its main file.
  static QCoro::Task<void> ensureAuxFiles(SearchResult row, QString mainPath);
  static QString auxRelativePath(const QString& name);
  static QStringList psfTagArtists(const QString& path);  // reads the disk
  // Lower-case base name -> title, from the "# %TITLE%" lines of a tag playlist.
  static QHash<QString, QString> parseTagsM3uTitles(const QString& text);
  // Folders of earlier copies of an album: for each stored track of the song (id prefix up to
  // "#", then "#"), the nearest folder above it named like the album, else its own folder.
  static QCoro::Task<QStringList> albumCopyDirs(QString songId, QSet<QString> albumNames);
  static QString albumDirOfPath(const QString& path, const QSet<QString>& albumNames);

  // ---- container albums and subsong rows ----
  // A container's rows: the server's track list (its album extracted, stale extractions
  // wiped), else the file probed after download.
  static QCoro::Task<QList<SearchResult>> expandContainerAlbum(SearchResult row,
                                                               bool force = false);
  static QCoro::Task<QList<SubsongInfo>> probeContainerFile(QString path);
  // The subsongs of an archive whose members lie unpacked beside it; reads the disk.
  static QList<SubsongInfo> probeArchive(const QString& archivePath);
  static QCoro::Task<QList<SearchResult>> dropNoSoundSubsongs(QList<SearchResult> rows);
  static qsizetype topEntryIndex(const QList<SearchResult>& rows, const SearchResult& from);
  static QCoro::Task<void> materializeAlbumTracks(QString albumName, QList<SearchResult> rows,
                                                  std::optional<QString> albumId = std::nullopt);

  // ---- archive fetch and cache ----
  static QString archiveKeyForUrl(const QString& url);
  // The cache's folder, directly in the online library; no download lands in it.
  static inline const QString kArchiveCacheFolder = QStringLiteral("_archive_cache");
  static QString archiveCacheDir();
  static QString archiveCacheName(const QString& key, const QString& url);
  static QString archiveCachePath(const QString& key, const QString& url);
  // The cache file when it is younger than 10 minutes; an older one is deleted.
  static std::optional<QString> archiveCacheRead(const QString& key, const QString& url);
  static void archiveCacheDrop(const QString& key, const QString& url);
  static void sweepArchiveCache();
  static void purgeArchiveCache();
  static QCoro::Task<ArchiveCopy> fetchArchiveShared(std::optional<QString> mirror, QString url,
                                                     bool bustCache, qint64 expectedSize,
                                                     QString label, qint64 capMs = 5 * 60 * 1000);
  static QCoro::Task<FetchedFile> fetchArchiveVerified(std::optional<QString> mirror, QString url,
                                                       qint64 capMs, qint64 expectedSize,
                                                       QString label);
  static QCoro::Task<qint64> remoteSize(QString url);  // -1 when unknown
  static void rememberArchiveSize(const QString& key, qint64 realSize, qint64 catalogueSize,
                                  const QString& label);
  // Jobs on one folder run one after another in call order; the guard ends this one.
  static QCoro::Task<std::shared_ptr<FolderLockGuard>> lockFolder(QString dir);
  static bool folderLockHeld(const QString& dir);

  // ---- archive member extraction ----
  // Unpacks through the engine in a worker process of its own; a worker still running after
  // 120 s is stopped and waited for before this returns (-1, "archive extraction timed out").
  static QCoro::Task<ExtractOutcome> extractArchiveOffThread(QString archivePath, QString destDir);
  static QCoro::Task<QString> downloadAndExtractSingle(SearchResult row, bool bustCache);
  // Unpacks a fetched archive into dir; an HTML page or an extraction error throws, an
  // archive refused as too large FileTooLargeException (naming the member refused, else the
  // wanted one).
  static QCoro::Task<void> unpackFetchedArchive(QString archivePath, QString dir, QString url,
                                                QString wanted);
  // Throws for an extraction that failed: FileTooLargeException when the engine refused it as
  // too large, else a plain error "<what> failed (rc=<code>): <error>[ — <url>]".
  static void throwIfExtractionFailed(const ExtractOutcome& rc, const QString& what,
                                      const QString& wanted, const QString& url = {});
  // The scans below read the disk: callers run them off the UI thread.
  static std::optional<QString> findExtractedAudio(const QString& dir, const QString& want,
                                                   const std::optional<QString>& preferStem,
                                                   bool uniqueOnly = false);
  static std::optional<QString> findByStem(const QString& dir, const QString& fileName);
  static bool dirHoldsPlayableFile(const QString& dir);
  static bool isTrackerSourceOnly(const QString& path, const QString& ext);
  static int formatTier(const QString& ext);

  // ---- source refresh, replacement and purge ----
  static QCoro::Task<std::optional<SearchResult>> refreshSongSource(SearchResult row,
                                                                    QString failedUrl);
  static QCoro::Task<std::optional<SearchResult>> resolveReplacement(
      FormatUnsupportedException failure, SearchResult row);
  static QCoro::Task<void> purgeSongDownload(SearchResult first, SearchResult second,
                                             QString songId);
  static QCoro::Task<void> purgeBeforeRedownload(SearchResult row, std::optional<QString> oldPath,
                                                 std::optional<QString> artworkUrl = std::nullopt);
  static QCoro::Task<void> purgeAlbumDirBeforeRedownload(QString dir);
  static QCoro::Task<void> wipeAlbumDirs(QStringList dirs, bool keepArtwork = true,
                                         bool keepUserState = false);
  static QCoro::Task<void> deleteLocalTrack(QString path);
  static QCoro::Task<void> deleteLocalAlbumDir(QString dir);
  static QCoro::Task<void> deleteOnlineLibrary();
  static QCoro::Task<QPair<qint64, qint64>> localAudioFootprint();  // (files, bytes)
  static QCoro::Task<bool> isContainerDownloaded(SearchResult row);
  // A folder a purge may empty: an album or archive folder strictly inside the online
  // library (never a collection, an artist and platform folder or the archive cache).
  static bool isPurgeableAlbumFolder(const QString& dir);
  // A file or folder a delete may remove: inside the online library or the imports.
  static bool isDeletableDownload(const QString& path);

  // ---- format metadata by MD5 (only the Content-Type header, no token) ----
  static QCoro::Task<std::optional<UadeInfo>> getUadeInfo(QString md5);  // throws on non-200
  static QCoro::Task<QHash<QString, UadeInfo>> getUadeInfoBatch(QStringList md5s);
  static QCoro::Task<std::optional<SapInfo>> getSapInfo(QString md5);  // none on any failure
  static QCoro::Task<std::optional<SidInfo>> getSidInfo(QString md5);  // none on any failure
  // As above, but a lookup that got no answer (offline, time-out) throws: the caller must
  // not remember it as a tune the service does not know.
  static QCoro::Task<std::optional<SapInfo>> querySapInfo(QString md5);
  static QCoro::Task<std::optional<SidInfo>> querySidInfo(QString md5);

  // ---- local and opened archives ----
  static QCoro::Task<std::optional<QString>> openedArchiveForCacheKey(QString key);
  static QCoro::Task<bool> reExtractForMissingLocalPath(QString path);
  static QCoro::Task<QList<SearchResult>> ensureAlbumExtracted(QList<SearchResult> rows);
  static QCoro::Task<qint64> archiveSubsongIndex(qint64 current, QString path, QString onlineId);
  // The opened-files folder the shell names at start-up; empty: none.
  static void setOpenedFilesDir(const QString& dir);

private:
  template <class> friend struct TestAccess;
  // Points the client at a loopback server: also allows plain http for downloads.
  static void setBaseUrl(const QString& url);
  static void setAllowPlainHttp(bool allow);
  static void setThrottledDomain(const QString& domain);
  static void setDocumentsDir(const QString& dir);
  static void setLibrary(LocalDb* db);
  // Lack set, collection names, cookies, pacing gate, ambient token.
  static void resetState();
  static void resetProtocolState();
  static QCoro::Task<RpcAnswer> send(const QString& url, const QByteArray* body,
                                     const Headers& headers, qint64 timeoutMs);
};
