/*
 * Builds the short texts of catalogue rows from the fields that are filled in, and turns a failed
 * request into one of three messages.
 */
#include "blocks/catalogue_texts.h"

#include "catalogue/catalogue_errors.h"
#include "catalogue/quaven_db.h"
#include "catalogue/search_result.h"
#include "l10n/app_localizations.h"
#include "platform/app_log.h"

QString songTileTitle(const SearchResult& row) {
  return row.matchTrackTitle && !row.matchTrackTitle->isEmpty() ? *row.matchTrackTitle
                                                                : row.displayTitle();
}

QString songTileSubtitle(const SearchResult& row) {
  QStringList parts;
  const QString title = row.displayTitle();
  // A matched track takes the title line, so the file's own title moves down here.
  if (row.matchTrackTitle && !row.matchTrackTitle->isEmpty()) parts << title;
  if (const QString artists = row.artistLabel(); !artists.isEmpty()) parts << artists;
  // An album named like the title is left out, so the same words do not appear twice.
  if (row.album && !row.album->isEmpty() && *row.album != title) parts << *row.album;
  if (row.platform && !row.platform->isEmpty()) parts << *row.platform;
  if (!row.formatExt.isEmpty()) parts << row.formatExt.toUpper();
  if (row.fileSize > 0) parts << row.fileSizeLabel();
  return parts.join(QStringLiteral(" · "));
}

std::optional<int> topPercent(std::optional<qint64> popularity) {
  if (!popularity || *popularity < 95) return std::nullopt;
  // Popularity 97 gives 3; 100 would give 0 and is raised to 1.
  return int(std::clamp<qint64>(100 - *popularity, 1, 100));
}

QString ratingLabel(double rating) {
  return QStringLiteral("★ ") + QString::number(rating, 'f', 1);
}

QString catalogueFailureText(const std::exception& e, const QString& tag) {
  logLine(logScreens(), QStringLiteral("[%1] failed: %2").arg(tag, QString::fromUtf8(e.what())));
  const AppLocalizations& t = l10n();
  // Being offline is tested first; only then is the exception's dynamic type examined for a rate
  // limit, and everything else counts as unavailable.
  if (QuavenDb::isOffline(e)) return t.accountErrorNetwork();
  if (const auto* rpc = dynamic_cast<const QuavenRpcException*>(&e); rpc && rpc->isRateLimited())
    return t.accountErrorTooMany();
  return t.catalogueUnavailable();
}
