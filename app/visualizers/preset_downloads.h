#pragma once
// The preset library's file fetches and unpacking.
//
// downloadToFile streams one address into a file: written under a temporary name beside the
// target and renamed into place only once complete and verified (an optional SHA-256), so a
// partial or corrupt download never sits under the target's name. It answers within 20 s of
// the request or fails, fails when the body stalls for 30 s, and reports received / total
// through `progress` when the total is known (the response's length, else expectedSize). It
// honours the cancel token current when it is called (a download job's): a cancel aborts the
// transfer at once and surfaces as DownloadCancelledException, whatever error it caused.
// Callers that have awaited since their job started pass that job's token on themselves.
//
// extractToStaging unpacks an archive in the extraction worker (regular files only, nothing
// outside the destination, caps on size and entries) into a new staging folder of its own
// inside parentDir, within 300 s: a worker that outlives that is killed and waited for
// before the call fails, so nothing it does lands in a later job's folder. The staging
// folder is the caller's to adopt (a rename on the same file system) or remove.
// UI thread.

#include "catalogue/download_status.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace preset_downloads {

inline constexpr int kHeadWaitMs = 20'000;
inline constexpr int kSilenceMs = 30'000;
inline constexpr int kExtractDeadlineMs = 300'000;

// token: null takes the one current at the call.
QCoro::Task<void> downloadToFile(QString url, QString target,
                                 std::optional<qint64> expectedSize = std::nullopt,
                                 std::function<void(double)> progress = {},
                                 std::optional<QString> sha256Hex = std::nullopt,
                                 DownloadCancelToken::Ptr token = nullptr);

QCoro::Task<QString> extractToStaging(QString archivePath, QString parentDir,
                                      DownloadCancelToken::Ptr token = nullptr);

// A 64-digit hexadecimal SHA-256, any case.
bool isSha256Hex(const QString& text);

}  // namespace preset_downloads
