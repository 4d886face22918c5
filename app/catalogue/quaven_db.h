#pragma once
// QuavenDb: the client of the online catalogue service, a class of static operations over
// a little static state (lack set, host cookies, pacing gate, ambient cancel token). It
// addresses remote procedures, carries the account's bearer token, maps errors, lays out
// the online library on disk and fetches files with mirrors, time limits and
// cancellation. Everything runs on the UI event loop; nothing here is thread-safe.

#include "catalogue/account_records.h"
#include "catalogue/catalogue_errors.h"
#include "catalogue/download_status.h"
#include "catalogue/fetched_file.h"
#include "catalogue/search_result.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QNetworkAccessManager;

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

// Limits of one body transfer.
struct FetchLimits {
  qint64 capMs = 5 * 60 * 1000;       // total body time, from the response headers
  qint64 maxBytes = qint64(4) << 30;  // the body is refused beyond this size
  QString tempDir;                    // where the body is spooled; empty: system temp
};

class QuavenDb {
public:
  using Headers = QMap<QString, QString>;

  // ---- configuration ----
  static QString baseUrl();
  // Points the client at a loopback server: also allows plain http for downloads.
  static void setBaseUrlForTests(const QString& url);
  static void setAllowPlainHttpForTests(bool allow);
  static void setThrottledDomainForTests(const QString& domain);
  static void setDocumentsDirForTests(const QString& dir);
  static void setLogSink(std::function<void(const QString&)> sink);  // nullptr: stderr
  static void resetStateForTests();  // lack set, cookies, pacing gate, ambient token
  static QNetworkAccessManager& network();
  static void log(const QString& line);

  // ---- protocol ----
  static Headers headers();
  static Headers plainHeaders();
  // Undefined QJsonValue means "nothing" (an empty or blank body).
  static QCoro::Task<QJsonValue> rpc(const QString& name, const QJsonObject& params);
  static QCoro::Task<QJsonValue> rpcOptional(const QString& name, const QJsonObject& params,
                                             const QStringList& optionalKeys);
  static QCoro::Task<RpcAnswer> postJsonOptional(const QString& url, const QJsonObject& body,
                                                 const QStringList& optionalKeys,
                                                 std::optional<Headers> headers = std::nullopt,
                                                 qint64 timeoutMs = 20000);
  // One POST of a JSON body; throws on time-out and transport failure, never on a status.
  static QCoro::Task<RpcAnswer> postJson(const QString& url, const QByteArray& body,
                                         const Headers& headers, qint64 timeoutMs);
  static QString rpcUrl(const QString& name);
  static void requireAccount();
  static bool serverLacks(const QString& name);
  static int serverLacksChanged();
  static bool isOffline(const std::exception& error);
  static bool isOffline(std::exception_ptr error);
  static std::optional<QJsonValue> rowOf(const QJsonValue& answer);
  // Charset rule of every answer; strict UTF-8 throws CatalogueTypeError.
  static QString decodeBody(const QByteArray& body, const QString& contentType);
  static QJsonValue parseJson(const QString& text);  // any JSON value; throws CatalogueTypeError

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
  static QCoro::Task<bool> logPlay(const QString& songId, qint64 durationMs,
                                   const QString& backend);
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

  // ---- online library layout ----
  static QString sanitize(const QString& name);
  // A sanitised segment that can never climb or vanish: "", "." and ".." become "_".
  static QString safeSegment(const QString& name);
  static bool collectionIsAlbumGrain(const QString& slug);
  static QString albumKey(const SearchResult& row);
  static std::optional<QString> archiveStem(const SearchResult& row);
  static QStringList dirSegments(const SearchResult& row);
  static QString withFallbackExt(const SearchResult& row, const QString& name);
  static QString effectiveFilename(const SearchResult& row);
  static QStringList fileSegments(const QString& name);
  static QString localPath(const SearchResult& row);
  static QString artworkDirForResult(const SearchResult& row);
  static QString onlineLibraryDir();
  static QString baseDir();
  // True when path, resolved, lies strictly inside root. Writers check before each write.
  static bool isInsideRoot(const QString& path, const QString& root);
  static void ensureInsideRoot(const QString& path, const QString& root);  // UnsafeTargetError

  // ---- download status and cancellation ----
  static DownloadStatus& downloadStatus() { return DownloadStatus::instance(); }
  static DownloadCancelToken::Ptr ambientCancel();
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
};
