#pragma once
// Failures of the catalogue client. Every catalogue coroutine throws one of these (or a
// std::exception from Qt); callers catch CatalogueError for the ones they act on.
// Plain values, any thread.

#include <QString>
#include <exception>
#include <optional>

class CatalogueError : public std::exception {
public:
  explicit CatalogueError(QString text) : text_(std::move(text)), utf8_(text_.toUtf8()) {}
  const QString& text() const { return text_; }
  const char* what() const noexcept override { return utf8_.constData(); }

private:
  QString text_;
  QByteArray utf8_;
};

// An answer outside 200..299, or the one raised before any request (no account).
class QuavenRpcException : public CatalogueError {
public:
  QuavenRpcException(QString code, QString message, int status)
      : CatalogueError(QStringLiteral("QuavenRpcException(%1, %2)").arg(code, message)),
        code_(std::move(code)),
        message_(std::move(message)),
        status_(status) {}
  const QString& code() const { return code_; }
  const QString& message() const { return message_; }
  int status() const { return status_; }
  bool isRateLimited() const { return code_ == QLatin1String("53300"); }
  bool isInvalidEmail() const {
    return code_ == QLatin1String("23514") && message_.contains(QLatin1String("invalid email"));
  }
  bool isInvalidCode() const {
    return code_ == QLatin1String("23514") && message_.contains(QLatin1String("invalid code"));
  }

private:
  QString code_;
  QString message_;
  int status_;
};

// Transfer failures; the numbers are the network library's own, so logged codes keep their
// meaning. Codes not named here pass through unchanged.
enum class TransferError : int {
  None = 0,
  ConnectionRefused = 1,
  RemoteHostClosed = 2,
  HostNotFound = 3,
  TemporaryNetworkFailure = 7,
  NetworkSessionFailed = 8,
  UnknownNetwork = 99,
  ProxyConnectionRefused = 101,
  ProxyConnectionClosed = 102,
  ProxyNotFound = 103,
  ProxyTimeout = 104,
};

// Transport failure of the HTTP client (name lookup, refused or reset connection, TLS).
class CatalogueNetworkError : public CatalogueError {
public:
  CatalogueNetworkError(TransferError error, const QString& text)
      : CatalogueError(QStringLiteral("NetworkError(%1): %2").arg(int(error)).arg(text)),
        error_(error) {}
  TransferError error() const { return error_; }

private:
  TransferError error_;
};

// The HTTP transport's module could not be loaded: nothing of the catalogue can be reached.
class TransportUnavailableError : public CatalogueError {
public:
  using CatalogueError::CatalogueError;
};

// The client's own clock ran out: a call's time-out, "No stream event", "download exceeded n min".
class CatalogueTimeoutError : public CatalogueError {
public:
  using CatalogueError::CatalogueError;
};

// A JSON value of the wrong kind, a body that is not JSON or not decodable text.
class CatalogueTypeError : public CatalogueError {
public:
  using CatalogueError::CatalogueError;
};

// A status other than the one a direct call accepts: "<procedure> HTTP <status>".
class CatalogueHttpError : public CatalogueError {
public:
  CatalogueHttpError(const QString& label, int status)
      : CatalogueError(QStringLiteral("%1 HTTP %2").arg(label).arg(status)), status_(status) {}
  int status() const { return status_; }

private:
  int status_;
};

// A row that lacks a required field.
class FormatException : public CatalogueError {
public:
  using CatalogueError::CatalogueError;
};

// An address the client refuses to fetch, or a write that would leave its root.
class UnsafeTargetError : public CatalogueError {
public:
  using CatalogueError::CatalogueError;
};

// A body larger than the caller's byte cap.
class BodyTooLargeError : public CatalogueError {
public:
  using CatalogueError::CatalogueError;
};

// A 200 answer whose body is empty, or shorter than the catalogue says the file is: the
// server failed to send it, whatever its status said.
class IncompleteBodyError : public CatalogueError {
public:
  using CatalogueError::CatalogueError;
};

class DownloadHttpException : public CatalogueError {
public:
  DownloadHttpException(int status, QString url)
      : CatalogueError(QStringLiteral("DownloadHttpException(%1 %2)").arg(status).arg(url)),
        status_(status),
        url_(std::move(url)) {}
  int status() const { return status_; }
  const QString& url() const { return url_; }

private:
  int status_;
  QString url_;
};

class DownloadTimeoutException : public CatalogueError {
public:
  DownloadTimeoutException(QString host, QString url)
      : CatalogueError(QStringLiteral("DownloadTimeoutException(%1 \u2014 %2)").arg(host, url)),
        host_(std::move(host)),
        url_(std::move(url)) {}
  const QString& host() const { return host_; }
  const QString& url() const { return url_; }

private:
  QString host_;
  QString url_;
};

class DownloadCancelledException : public CatalogueError {
public:
  explicit DownloadCancelledException(QString label)
      : CatalogueError(QStringLiteral("DownloadCancelledException(%1)").arg(label)),
        label_(std::move(label)) {}
  const QString& label() const { return label_; }

private:
  QString label_;
};

// The archive or file held nothing the engine plays; reported to the service.
class FormatUnsupportedException : public CatalogueError {
public:
  FormatUnsupportedException(QString fileName, QString ext, std::optional<QString> songId,
                             std::optional<qint64> subsongIndex, QString detail,
                             std::optional<QString> url)
      : CatalogueError(QStringLiteral("FormatUnsupportedException(%1 .%2)").arg(fileName, ext)),
        fileName_(std::move(fileName)),
        ext_(std::move(ext)),
        songId_(std::move(songId)),
        subsongIndex_(subsongIndex),
        detail_(std::move(detail)),
        url_(std::move(url)) {}
  const QString& fileName() const { return fileName_; }
  const QString& ext() const { return ext_; }
  const std::optional<QString>& songId() const { return songId_; }
  std::optional<qint64> subsongIndex() const { return subsongIndex_; }
  const QString& detail() const { return detail_; }
  const std::optional<QString>& url() const { return url_; }

private:
  QString fileName_, ext_;
  std::optional<QString> songId_;
  std::optional<qint64> subsongIndex_;
  QString detail_;
  std::optional<QString> url_;
};

// A member that the track list names is absent from its archive.
class ArchiveEntryMissingException : public CatalogueError {
public:
  ArchiveEntryMissingException(QString fileName, QString archiveUrl, std::optional<QString> songId,
                               std::optional<qint64> subsongIndex)
      : CatalogueError(QStringLiteral("ArchiveEntryMissingException(%1 absent de %2)")
                           .arg(fileName, archiveUrl)),
        fileName_(std::move(fileName)),
        archiveUrl_(std::move(archiveUrl)),
        songId_(std::move(songId)),
        subsongIndex_(subsongIndex) {}
  const QString& fileName() const { return fileName_; }
  const QString& archiveUrl() const { return archiveUrl_; }
  const std::optional<QString>& songId() const { return songId_; }
  std::optional<qint64> subsongIndex() const { return subsongIndex_; }

private:
  QString fileName_, archiveUrl_;
  std::optional<QString> songId_;
  std::optional<qint64> subsongIndex_;
};

// A file larger than the player takes: an archive member beyond what every decoder of its
// format opens, or an archive beyond what may be unpacked. Nothing of it was written.
class FileTooLargeException : public CatalogueError {
public:
  FileTooLargeException(QString fileName, QString detail)
      : CatalogueError(QStringLiteral("FileTooLargeException(%1: %2)").arg(fileName, detail)),
        fileName_(std::move(fileName)),
        detail_(std::move(detail)) {}
  const QString& fileName() const { return fileName_; }  // the member's name, no folders
  const QString& detail() const { return detail_; }

private:
  QString fileName_, detail_;
};
