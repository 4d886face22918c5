/*
 * Reads a language tag into its parts and picks the supported locale for it. Resolution takes the
 * first preferred tag, parses it with fromTag, maps its lower-cased language code through the
 * alias table and searches the supported list, ending at English when nothing matches.
 */
#include "l10n/locale_resolution.h"

namespace {

// ASCII letters only; an empty text is no match.
bool isAlpha(QStringView s) {
  for (QChar c : s) {
    if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'))) return false;
  }
  return !s.isEmpty();
}

bool isDigits(QStringView s) {
  for (QChar c : s) {
    if (!c.isDigit()) return false;
  }
  return !s.isEmpty();
}

}  // namespace

// "sr_RS@latin" is cut to "sr_RS" and gives language "sr" and country "RS". Subtags that fit
// neither script nor country, such as variants, are passed over.
AppLocale AppLocale::fromTag(QStringView tag) {
  AppLocale locale;
  QStringView rest = tag.trimmed();
  // POSIX forms carry a codeset or a modifier ("de_DE.UTF-8", "sr_RS@latin").
  for (QChar stop : {QLatin1Char('.'), QLatin1Char('@')}) {
    const qsizetype cut = rest.indexOf(stop);
    if (cut >= 0) rest = rest.left(cut);
  }
  QList<QStringView> subtags;
  qsizetype start = 0;
  // Runs one step past the end so that the last subtag is closed by the same branch. An empty tag
  // yields one empty subtag and so an empty language code.
  for (qsizetype i = 0; i <= rest.size(); ++i) {
    if (i == rest.size() || rest[i] == u'-' || rest[i] == u'_') {
      subtags.append(rest.mid(start, i - start));
      start = i + 1;
    }
  }
  if (subtags.isEmpty()) return locale;
  locale.languageCode = subtags.first().toString();
  for (qsizetype i = 1; i < subtags.size(); ++i) {
    const QStringView s = subtags[i];
    // Without this stop, "de-u-nu-latn" would take "nu" for a country.
    if (s.size() == 1) break;  // an extension or private-use singleton ends the part we read
    // A script counts only ahead of the country, and the first one wins.
    if (s.size() == 4 && isAlpha(s) && locale.scriptCode.isEmpty() &&
        locale.countryCode.isEmpty()) {
      locale.scriptCode = s.left(1).toString().toUpper() + s.mid(1).toString().toLower();
    } else if ((s.size() == 2 && isAlpha(s)) || (s.size() == 3 && isDigits(s))) {
      if (locale.countryCode.isEmpty()) locale.countryCode = s.toString().toUpper();
    }
  }
  return locale;
}

QString AppLocale::toString() const {
  QStringList parts{languageCode};
  if (!scriptCode.isEmpty()) parts << scriptCode;
  if (!countryCode.isEmpty()) parts << countryCode;
  return parts.join(QLatin1Char('_'));
}

const QList<AppLocale>& supportedAppLocales() {
  static const QList<AppLocale> kSupported = [] {
    QList<AppLocale> list;
    for (const char* code : {"cs", "da", "de", "en", "es", "fi", "fr", "hu", "it", "ja", "ko", "nl",
                             "no", "pl", "pt", "ru", "sv", "zh"})
      list.append(AppLocale{QString::fromLatin1(code), {}, {}});
    return list;
  }();
  return kSupported;
}

// The comparison is exact, so callers lower-case the code first. A code outside the table comes
// back unchanged.
QString aliasedLanguageCode(const QString& lowerCaseCode) {
  static const struct {
    const char* from;
    const char* to;
  } kAliases[] = {
      {"nb", "no"}, {"nn", "no"}, {"in", "id"}, {"iw", "he"}, {"ji", "yi"},
  };
  for (const auto& a : kAliases) {
    if (lowerCaseCode == QLatin1String(a.from)) return QString::fromLatin1(a.to);
  }
  return lowerCaseCode;
}

// The first pass wants an entry without a country or with the same one; the second takes the
// language in any country. With pt_PT and pt_BR supported, pt_BR finds itself, while pt_AO gets
// pt_PT, the earlier entry. The built-in list has no countries, so there the first pass decides.
AppLocale resolveAppLocale(const std::optional<AppLocale>& preferred,
                           const QList<AppLocale>& supported) {
  const AppLocale english{QStringLiteral("en"), {}, {}};
  if (!preferred) return english;
  const QString wanted = aliasedLanguageCode(preferred->languageCode.toLower());
  for (const AppLocale& s : supported) {
    if (s.languageCode.toLower() == wanted &&
        (s.countryCode.isEmpty() || s.countryCode == preferred->countryCode))
      return s;
  }
  for (const AppLocale& s : supported) {
    if (s.languageCode.toLower() == wanted) return s;
  }
  return english;
}

AppLocale resolveAppLocale(const QStringList& preferredTags) {
  std::optional<AppLocale> first;
  if (!preferredTags.isEmpty()) first = AppLocale::fromTag(preferredTags.first());
  return resolveAppLocale(first, supportedAppLocales());
}
