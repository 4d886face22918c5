#pragma once
// The texts of the featured rail. The service sends a reason key with parameters and the
// client renders it in the current language (months and dates through ICU's skeletons for
// that language, English where ICU has no data); an unknown key falls back to the
// service's own text. Also: the short titles of group cards, the grouping of adjacent
// slots into cards, the community slots made from public playlists, and the language code
// the featured list is asked in. Plain functions; the texts follow l10n() (GUI thread).

#include <QDate>
#include <QList>
#include <QString>
#include <QVariantMap>

#include "catalogue/chart_records.h"
#include "catalogue/playlist_records.h"

inline constexpr const char* kCommunityGroupKey = "community.recent";

// The language code with deprecated codes replaced ("iw" -> "he", "in" -> "id", ...).
QString featuredLanguageCode(const QString& code);

QString renderFeaturedReason(const QString& key, const QVariantMap& params,
                             const QString& fallback);
QString featuredReasonText(const FeaturedSlot& slot);
QString featuredGroupReasonText(const FeaturedSlot& slot);
QString featuredGroupLabel(const FeaturedSlot& slot);

// Adjacent slots with the same non-empty group key form one section; any other slot is a
// section of its own.
QList<QList<FeaturedSlot>> featuredSections(const QList<FeaturedSlot>& members);
// A public playlist of the community as a slot of the featured rail.
FeaturedSlot communitySlot(const Playlist& playlist);
bool isCommunitySlot(const FeaturedSlot& slot);

// The stand-alone full name of a month (1..12, clamped), and a date by an ICU skeleton
// ("MMMd", "MMMMd"), in the current language.
QString localizedMonthName(int month);
QString localizedDate(const QDate& date, const char* skeleton);
