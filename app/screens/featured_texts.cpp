/*
 * Turns reason keys and loosely typed parameters into localized sentences, and gathers slots into
 * the sections that become cards. The reason and label functions read parameters through p() and
 * num(), and take dates and month names from localizedDate(), which goes to ICU. Nothing here
 * reports an error: an unreadable value turns into an empty text, a default or a plainer sentence.
 * No state is kept between calls except a constant table of language codes, and the language is
 * read afresh from l10n() on each call.
 */
#include "screens/featured_texts.h"

#include <QDateTime>
#include <QHash>
#include <QMetaType>
#include <algorithm>
#include <memory>
#include <optional>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include "l10n/app_localizations.h"

namespace {

// A parameter as text ("" when absent).
QString p(const QVariantMap& params, const QString& name) {
  const QVariant v = params.value(name);
  if (!v.isValid() || v.isNull()) return QString();
  // A double with a whole value goes through qint64, so 1987.0 gives "1987"; 1.5 is left to
  // QVariant's own conversion.
  if (v.typeId() == QMetaType::Double) {
    const double d = v.toDouble();
    if (d == double(qint64(d))) return QString::number(qint64(d));
  }
  return v.toString();
}

// A bool or a numeric string is not a number here; num() then tries to parse its text.
bool isNumber(const QVariant& v) {
  switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
      return true;
    default:
      return false;
  }
}

// A parameter as a whole number: numbers truncated, texts parsed, `otherwise` on failure.
qint64 num(const QVariantMap& params, const QString& name, qint64 otherwise = 0) {
  const QVariant v = params.value(name);
  // Numeric values skip the text route: the number 3.9 gives 3, while the text "3.9" does not
  // parse as a whole number and gives `otherwise`.
  if (isNumber(v)) return qint64(v.toDouble());
  bool ok = false;
  const qint64 n = p(params, name).trimmed().toLongLong(&ok);
  return ok ? n : otherwise;
}

// Both classes hold UTF-16 units, so the buffer can be read as QChar. The length is passed because
// getBuffer() does not promise a terminating zero; QString makes its own copy.
QString icuText(const icu::UnicodeString& s) {
  return QString(reinterpret_cast<const QChar*>(s.getBuffer()), s.length());
}

QDate parseDate(const QString& text) {
  // Ten characters cover the date part, so "2024-05-06T10:00:00Z" reads as 2024-05-06. Text that
  // does not parse gives an invalid date, which the caller has to test for.
  QDate d = QDate::fromString(text.left(10), Qt::ISODate);
  return d;
}

}  // namespace

QString featuredLanguageCode(const QString& code) {
  static const QHash<QString, QString> deprecated{{"iw", "he"}, {"in", "id"}, {"ji", "yi"},
                                                  {"jw", "jv"}, {"mo", "ro"}};
  // Lowercased before the lookup, so "IW" also becomes "he"; a code outside the table comes back
  // lowercased.
  const QString lower = code.toLower();
  return deprecated.value(lower, lower);
}

// The skeleton only names the wanted fields; ICU chooses their order and punctuation for the
// language. If the current language fails, English is tried, and then the ISO form of the date.
QString localizedDate(const QDate& date, const char* skeleton) {
  const auto format = [&](const QByteArray& language) -> std::optional<QString> {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale(language.constData());
    // createInstance() hands over ownership, so the pointer is held here and freed on every return
    // path.
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status) || !generator) return std::nullopt;
    const icu::UnicodeString pattern =
        generator->getBestPattern(icu::UnicodeString(skeleton, -1, US_INV), status);
    // ICU calls do nothing when the status already holds a failure, so it is checked before each
    // result is used.
    if (U_FAILURE(status)) return std::nullopt;
    icu::SimpleDateFormat formatter(pattern, locale, status);
    if (U_FAILURE(status)) return std::nullopt;
    // Goes together with the noon UTC below: with the formatter left in the machine's zone, a zone
    // far enough from UTC would print the neighbouring day.
    formatter.setTimeZone(*icu::TimeZone::getGMT());
    icu::UnicodeString out;
    formatter.format(UDate(QDateTime(date, QTime(12, 0), Qt::UTC).toMSecsSinceEpoch()), out);
    return icuText(out);
  };
  if (auto text = format(l10n().localeName().toLatin1())) return *text;
  return format(QByteArrayLiteral("en")).value_or(date.toString(Qt::ISODate));
}

QString localizedMonthName(int month) {
  // Only the month reaches the text, so the year and day are just valid fillers. Clamping turns 0
  // into January and 15 into December.
  return localizedDate(QDate(2000, std::clamp(month, 1, 12), 1), "LLLL");
}

// Keys must match exactly. A known key with a missing parameter does not lead to the fallback: the
// sentence is built with "" or 0 in its place.
QString renderFeaturedReason(const QString& key, const QVariantMap& params,
                             const QString& fallback) {
  const AppLocalizations& t = l10n();
  if (key == QLatin1String("party.now")) return t.featuredPartyNow(p(params, "party"));
  if (key == QLatin1String("party.starts_in"))
    return t.featuredPartyStartsIn(num(params, "days"), p(params, "party"));
  if (key == QLatin1String("party.season")) return t.featuredPartySeason(p(params, "series"));
  if (key == QLatin1String("month.decade")) return t.featuredMonthDecade(p(params, "decade"));
  if (key == QLatin1String("anniversary.age"))
    return t.featuredAnniversaryAge(num(params, "age"), p(params, "year"));
  if (key == QLatin1String("anniversary.years_ago")) {
    bool ok = false;
    // Reads the age through its text, unlike the branch above: 10.0 gives 10, but 10.5 does not
    // parse and gives 0 where num() would give 10.
    const qint64 age = p(params, "age").trimmed().toLongLong(&ok);
    return t.featuredAnniversaryAge(ok ? age : 0, p(params, "year"));
  }
  if (key == QLatin1String("birthday.artist") || key == QLatin1String("birthday.week.artist")) {
    const qint64 day = num(params, "day"), month = num(params, "month");
    // A missing day or month reads as 0 and leads to the sentence with the artist. The year 2000
    // is a leap year, so 29 February is a valid date here.
    if (day >= 1 && month >= 1)
      return localizedDate(QDate(2000, int(std::clamp<qint64>(month, 1, 12)),
                                 int(std::clamp<qint64>(day, 1, 31))),
                           "MMMMd");
    return t.featuredBirthdayWeekArtist(p(params, "artist"));
  }
  if (key == QLatin1String("additions.card")) return t.featuredAdditionsCard();
  if (key == QLatin1String("additions.playlist")) return t.featuredAdditionsPlaylist();
  if (key == QLatin1String("additions.header")) return t.featuredAdditionsHeader();
  if (key == QLatin1String("month.header"))
    return t.featuredMonthHeader(localizedMonthName(int(num(params, "month"))));
  if (key == QLatin1String("anniversary.header")) return t.featuredAnniversaryHeader();
  if (key == QLatin1String("birthday.header")) return t.featuredBirthdayHeader();
  if (key == QLatin1String("birthday.week.header")) {
    const QDate from = parseDate(p(params, "week_start")), to = parseDate(p(params, "week_end"));
    // Both ends have to parse; with only one of them the plain header is used.
    if (from.isValid() && to.isValid())
      return t.featuredBirthdayWeekHeaderRange(t.featuredBirthdayWeekHeader(),
                                               localizedDate(from, "MMMd"),
                                               localizedDate(to, "MMMd"));
    return t.featuredBirthdayWeekHeader();
  }
  if (key == QLatin1String("month.released"))
    return t.featuredMonthReleased(localizedMonthName(int(num(params, "month"))),
                                   p(params, "year"));
  return fallback;
}

QString featuredReasonText(const FeaturedSlot& slot) {
  return renderFeaturedReason(slot.reasonKey, slot.reasonParams, slot.reason);
}

QString featuredGroupReasonText(const FeaturedSlot& slot) {
  // An absent key becomes "", which matches no known key, so the slot's own group reason is
  // returned, or "" without one.
  return renderFeaturedReason(slot.groupReasonKey.value_or(QString()), slot.groupReasonParams,
                              slot.groupReason.value_or(QString()));
}

QString featuredGroupLabel(const FeaturedSlot& slot) {
  const AppLocalizations& t = l10n();
  const QString k = slot.groupReasonKey.value_or(QString());
  const QVariantMap& params = slot.groupReasonParams;
  // The party name wins over the series name; with neither, the key falls through to the group key
  // below.
  if (k.startsWith(QLatin1String("party"))) {
    for (const char* name : {"party", "series"})
      if (const QString v = p(params, name); !v.isEmpty()) return v;
  }
  if (k == QLatin1String("month.header")) return localizedMonthName(int(num(params, "month", 1)));
  if (k == QLatin1String("anniversary.header")) return t.featuredAnniversaryHeader();
  if (k == QLatin1String("birthday.header")) return t.featuredBirthdayHeader();
  if (k == QLatin1String("birthday.week.header")) return t.featuredBirthdayWeekHeader();
  const QString group = slot.groupKey.value_or(QString());
  // Uses what follows the first colon, so "series:Abc" gives "Abc". Without a colon, or with
  // nothing after it, the full reason text is the last resort.
  if (const qsizetype colon = group.indexOf(QLatin1Char(':'));
      colon >= 0 && colon + 1 < group.size())
    return group.mid(colon + 1);
  return featuredGroupReasonText(slot);
}

QList<QList<FeaturedSlot>> featuredSections(const QList<FeaturedSlot>& members) {
  QList<QList<FeaturedSlot>> sections;
  for (const FeaturedSlot& s : members) {
    // Only the last section is compared, which keeps the input order: group keys a, a, b, a give
    // three sections. No section is ever empty, so callers may take first().
    const QString key = s.groupKey.value_or(QString());
    if (!key.isEmpty() && !sections.isEmpty() &&
        sections.last().first().groupKey.value_or(QString()) == key)
      sections.last().append(s);
    else
      sections.append({s});
  }
  return sections;
}

FeaturedSlot communitySlot(const Playlist& playlist) {
  FeaturedSlot s;
  s.kind = QStringLiteral("playlist");
  s.id = playlist.id;
  s.name = playlist.name;
  s.artworkUrl = playlist.coverUrl;
  s.trackCount = playlist.trackCount;
  // Shared by all slots made here, so a run of them folds into one card, and it is the mark that
  // isCommunitySlot() looks for.
  s.groupKey = QString::fromLatin1(kCommunityGroupKey);
  s.owner = playlist.authorName;
  return s;
}

bool isCommunitySlot(const FeaturedSlot& slot) {
  return slot.groupKey.value_or(QString()) == QLatin1String(kCommunityGroupKey);
}
