/*
 * Writes numbers and dates through ICU, making a new formatter on each call from the language
 * l10n() has at that moment, so a language switch leaves nothing stale. If ICU reports a failure,
 * a number falls back to plain digits and a date to ISO text in local time.
 */
#include "l10n/locale_formats.h"

#include <unicode/dtptngen.h>
#include <unicode/numfmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/unistr.h>
#include <memory>

#include "l10n/app_localizations.h"

namespace {

icu::Locale currentLocale() { return icu::Locale(l10n().localeName().toLatin1().constData()); }

// Both sides hold UTF-16, so units are copied unconverted; the length is passed because ICU's
// buffer need not end in a null.
QString fromIcu(const icu::UnicodeString& s) {
  return QString(reinterpret_cast<const QChar*>(s.getBuffer()), s.length());
}

icu::UnicodeString toIcu(const QString& s) {
  return icu::UnicodeString(reinterpret_cast<const UChar*>(s.utf16()), int32_t(s.size()));
}

}  // namespace

QString formatDecimal(qint64 value) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::NumberFormat> f(icu::NumberFormat::createInstance(currentLocale(), status));
  if (U_FAILURE(status) || !f) return QString::number(value);
  icu::UnicodeString out;
  f->format(int64_t(value), out);
  return fromIcu(out);
}

QString formatDateSkeleton(const QDateTime& at, const QString& skeleton) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Locale locale = currentLocale();
  std::unique_ptr<icu::DateTimePatternGenerator> generator(
      icu::DateTimePatternGenerator::createInstance(locale, status));
  if (U_FAILURE(status) || !generator) return at.toLocalTime().toString(Qt::ISODate);
  const icu::UnicodeString pattern = generator->getBestPattern(toIcu(skeleton), status);
  // ICU calls do nothing once status holds a failure, so one check covers the pattern and the
  // formatter.
  icu::SimpleDateFormat format(pattern, locale, status);
  if (U_FAILURE(status)) return at.toLocalTime().toString(Qt::ISODate);
  icu::UnicodeString out;
  format.format(UDate(at.toMSecsSinceEpoch()), out);
  return fromIcu(out);
}
