/*
 * Turns catalogue values into the short texts that tiles and name rows show. Absent or empty parts
 * are left out, so joined lines have no stray separators.
 */
#include "screens/catalogue_texts.h"

#include <QRegularExpression>

#include "catalogue/search_result.h"

// "Ann & Bob; null, Ann" gives Ann and Bob: empty pieces, the word null and exact repeats are
// dropped. Names differing only in case both stay.
QStringList splitArtistCredit(const QString& credit) {
  static const QRegularExpression separators(QStringLiteral("\\s*[,;]\\s*|\\s*&\\s*"));
  QStringList names;
  for (const QString& piece : credit.split(separators)) {
    const QString name = piece.trimmed();
    if (name.isEmpty() || name.compare(QLatin1String("null"), Qt::CaseInsensitive) == 0) continue;
    if (!names.contains(name)) names.append(name);
  }
  return names;
}

std::optional<QString> artistIdAt(const QStringList& ids, int index) {
  if (index < 0 || index >= ids.size() || ids.at(index).isEmpty()) return std::nullopt;
  return ids.at(index);
}

QString songTileTitle(const SearchResult& row) {
  return row.matchTrackTitle && !row.matchTrackTitle->isEmpty() ? *row.matchTrackTitle
                                                                : row.displayTitle();
}

QString songTileSubtitle(const SearchResult& row) {
  QStringList parts;
  const QString title = row.displayTitle();
  // The tile's title is then the matched track, so the row's own title moves down here.
  if (row.matchTrackTitle && !row.matchTrackTitle->isEmpty()) parts << title;
  if (const QString artists = row.artistLabel(); !artists.isEmpty()) parts << artists;
  // An album named like the row's title would only repeat it.
  if (row.album && !row.album->isEmpty() && *row.album != title) parts << *row.album;
  if (row.platform && !row.platform->isEmpty()) parts << *row.platform;
  if (!row.formatExt.isEmpty()) parts << row.formatExt.toUpper();
  if (row.fileSize > 0) parts << row.fileSizeLabel();
  return parts.join(QStringLiteral(" · "));
}

std::optional<int> topPercent(std::optional<qint64> popularity) {
  // 97 gives 3 and 95 gives 5; 100 gives 0, which the clamp raises to 1. Below 95 there is no
  // label.
  if (!popularity || *popularity < 95) return std::nullopt;
  return int(std::clamp<qint64>(100 - *popularity, 1, 100));
}

QString ratingLabel(double rating) {
  return QStringLiteral("★ ") + QString::number(rating, 'f', 1);
}
