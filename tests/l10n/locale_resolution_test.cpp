/*
 * Follows the choice of a language from the user's preferred tags to the texts shown: parsing a
 * tag, resolving it to a supported locale, loading the texts, switching the current language and
 * translating the toolkit's own words. Resolving falls back to a supported locale, whereas loading
 * or switching to an unsupported language throws, so a raw preference should be resolved first.
 * The current language outlives a single test, so the test that switches it sets English again at
 * the end.
 */
#include "l10n/app_localizations.h"
#include "l10n/language_setup.h"
#include "l10n/locale_resolution.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Script stays empty, and country too unless given. Resolved application locales carry a language
// alone, so they compare equal to lang("fr") and the like.
AppLocale lang(const char* code, const char* country = "") {
  return AppLocale{QString::fromLatin1(code), {}, QString::fromLatin1(country)};
}

}  // namespace

TEST(LocaleResolution, FirstPreferredLanguageChoosesTheTexts) {
  // Both nb and nn lead to no. Letter case, script, country and an encoding suffix have no effect
  // here: "de_DE.UTF-8" and "DE" both give de.
  const struct {
    QStringList preferred;
    const char* expected;
  } cases[] = {
      {{"fr-CA", "en-US"}, "fr"},
      {{"nb-NO"}, "no"},
      {{"nn"}, "no"},
      {{"pt-BR"}, "pt"},
      {{"pt-PT"}, "pt"},
      {{"zh-Hant-TW"}, "zh"},
      {{"ca-ES", "fr-FR"}, "en"},  // only the first preferred language counts
      {{}, "en"},
      {{"DE"}, "de"},
      {{"de_DE.UTF-8"}, "de"},
      {{"iw-IL"}, "en"},  // aliased to he, which is not supported
      {{"ja-JP", "en"}, "ja"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolveAppLocale(c.preferred), lang(c.expected))
        << c.preferred.join(QLatin1Char(',')).toStdString();
  }
}

TEST(LocaleResolution, CountryMatchWinsThenLanguageAlone) {
  // The order of this list matters: pt-AO matches no country and gets pt-PT, the earlier of the
  // two Portuguese entries, and no preference at all gives en, which stands first.
  const QList<AppLocale> supported{lang("en"), lang("pt", "PT"), lang("pt", "BR")};
  EXPECT_EQ(resolveAppLocale(AppLocale::fromTag(u"pt-BR"), supported), lang("pt", "BR"));
  EXPECT_EQ(resolveAppLocale(AppLocale::fromTag(u"pt-AO"), supported), lang("pt", "PT"));
  EXPECT_EQ(resolveAppLocale(std::nullopt, supported), lang("en"));
}

TEST(LocaleResolution, ParsesTags) {
  // Script and country are brought to their usual case, "latn" to "Latn" and "br" to "BR", but the
  // language keeps its own, so "DE" stays "DE". What follows @ or a -u- extension is dropped.
  const struct {
    const char16_t* tag;
    AppLocale expected;
  } cases[] = {
      {u"zh-Hant-TW", {"zh", "Hant", "TW"}},
      {u"pt_br", {"pt", "", "BR"}},
      {u"es-419", {"es", "", "419"}},
      {u"DE", {"DE", "", ""}},
      {u"sr-latn-RS@latin", {"sr", "Latn", "RS"}},
      {u"en-US-u-ca-gregory", {"en", "", "US"}},
      {u"", {"", "", ""}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(AppLocale::fromTag(c.tag), c.expected) << QString::fromUtf16(c.tag).toStdString();
  EXPECT_EQ((AppLocale{"zh", "Hant", "TW"}).toString(), "zh_Hant_TW");
}

TEST(LocaleResolution, EverySupportedLocaleLoadsItsOwnLanguage) {
  // The loop below would also pass on a shorter list, so the count is pinned; adding a language
  // means changing it here.
  ASSERT_EQ(supportedAppLocales().size(), 18);
  for (const AppLocale& locale : supportedAppLocales())
    EXPECT_EQ(lookupAppLocalizations(locale)->localeName(), locale.languageCode);
  // Script and country are ignored by the lookup.
  EXPECT_EQ(lookupAppLocalizations(AppLocale{"zh", "Hant", "TW"})->localeName(), "zh");
}

TEST(LocaleResolution, LookupOfUnsupportedLanguageFails) {
  // Caught by hand because the message is compared too. It names the locale in its toString form,
  // he_IL.
  try {
    lookupAppLocalizations(AppLocale{"he", "", "IL"});
    FAIL() << "no error";
  } catch (const std::invalid_argument& e) {
    EXPECT_EQ(std::string(e.what()),
              "AppLocalizations.delegate failed to load unsupported locale \"he_IL\". This is "
              "likely an issue with the localizations generation tool. Please file an issue on "
              "GitHub with a reproducible sample app and the gen-l10n configuration that was "
              "used.");
  }
}

TEST(LocaleResolution, CurrentLanguageSwitchesAndKeepsEarlierObjects) {
  setCurrentAppLocale(lang("en"));
  const AppLocalizations& english = l10n();
  EXPECT_EQ(english.localeName(), "en");
  setCurrentAppLocale(lang("de"));
  EXPECT_EQ(l10n().localeName(), "de");
  EXPECT_EQ(english.commonOk(), "OK");  // still alive after the switch
  // A failed switch must leave the current language as it was, so German is still expected
  // afterwards.
  EXPECT_THROW(setCurrentAppLocale(lang("xx")), std::invalid_argument);
  EXPECT_EQ(l10n().localeName(), "de");
  setCurrentAppLocale(lang("en"));
}

TEST(ToolkitTranslations, FollowTheApplicationLanguage) {
  // QCoreApplication keeps references to argc and argv, so they are declared before it and outlive
  // it. Qt allows one application object at a time, so the program running this test must not hold
  // another.
  int argc = 1;
  char name[] = "l10n_locale_test";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  // translate returns the source text when no translation is installed, so "Cancel" shows that
  // none is active.
  const auto cancel = [] { return QCoreApplication::translate("QPlatformTheme", "Cancel"); };

  ASSERT_TRUE(installToolkitTranslations(lang("de"), QStringLiteral("de-AT")));
  EXPECT_EQ(cancel(), "Abbrechen");
  // Switching replaces the earlier translation; English needs none.
  EXPECT_FALSE(installToolkitTranslations(lang("en")));
  EXPECT_EQ(cancel(), "Cancel");
  // Languages the toolkit ships only per country or as a sibling language.
  EXPECT_TRUE(installToolkitTranslations(lang("pt"), QStringLiteral("pt-PT")));
  EXPECT_TRUE(installToolkitTranslations(lang("no"), QStringLiteral("nb-NO")));
  EXPECT_TRUE(installToolkitTranslations(lang("zh"), QStringLiteral("zh-Hant-TW")));
  EXPECT_NE(cancel(), "Cancel");
  installToolkitTranslations(lang("en"));
}
