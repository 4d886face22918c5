/*
 * Checks the application's texts: English ones word for word, Russian and French plural choices,
 * then two sweeps over the languages and keys in the tables. The sweeps build fitting arguments
 * with sampleArgs and format by key, so a key or language added to the tables is covered without a
 * new test. Where the expected wording is not written out, rawForm fetches the stored form and the
 * test fills in the number itself.
 */
#include "l10n/app_localizations.h"
#include "l10n/app_localizations_catalogue.h"
#include "l10n/l10n_tables.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Passes the language alone, as the lookup ignores script and country. A language it does not
// support makes it throw, which fails the calling test.
std::unique_ptr<AppLocalizations> load(const char* code) {
  return lookupAppLocalizations(AppLocale{QString::fromLatin1(code), {}, {}});
}

// Finds the table by comparing language codes and throws if none matches. The reference points
// into kL10nLanguages, not into l10n, so it does not depend on that object's lifetime.
const L10nLanguageTable& tableOf(const AppLocalizations& l10n) {
  for (int i = 0; i < kL10nLanguageCount; ++i) {
    if (l10n.localeName() == QLatin1String(kL10nLanguages[i].code)) return kL10nLanguages[i];
  }
  throw std::logic_error("no table");
}

// The stored text of one plural form, before its arguments are inserted.
QString rawForm(const AppLocalizations& l10n, L10nKey key, PluralForm form) {
  // The key's entry in kL10nKeys gives its slot, and the slot gives the row of forms in the
  // language's own table. The key must therefore be one that has plural forms.
  const L10nText& t = tableOf(l10n)
                          .plurals[kL10nKeys[static_cast<int>(key)].pluralSlot]
                          .forms[static_cast<int>(form)];
  return QString::fromUtf16(t.chars, t.size);
}

// Matches a name in braces, such as {count}, but not {1}, since the first character has to be a
// letter or an underscore.
const QRegularExpression kPlaceholder(QStringLiteral("\\{[A-Za-z_][A-Za-z0-9_]*\\}"));

// Arguments for a key: the plural argument (or every int) is count, other ints
// are 4, texts are «name» so that their place in the result can be found.
QVariantList sampleArgs(const L10nKeyInfo& info, qint64 count) {
  QVariantList args;
  for (int p = 0; p < info.paramCount; ++p) {
    const L10nParam& param = info.params[p];
    // The fixed 4 contains none of the counts that the sweep over shown counts looks for, so a
    // count found there cannot come from the other number.
    if (!param.isInt)
      args << QStringLiteral("«%1»").arg(QString::fromUtf16(param.name));
    else if (info.pluralParam < 0 || info.pluralParam == p)
      args << count;
    else
      args << qint64(4);
  }
  return args;
}

}  // namespace

TEST(AppLocalizations, EnglishTexts) {
  const auto en = load("en");
  // Arguments need not appear in the order they are passed: browseCountAlbums(40, 25) reads "25 /
  // 40 albums". Numbers are written without grouping, as in 12345, and a text for one may leave
  // its number out, as "starts tomorrow" does.
  const struct {
    QString actual;
    const char* expected;
  } cases[] = {
      {en->playlistTrackCount(0), "No tracks"},
      {en->playlistTrackCount(1), "1 track"},
      {en->playlistTrackCount(5), "5 tracks"},
      {en->libraryItemCount(12345), "12345 items"},
      {en->browseCountAlbums(1, 1), "1 / 1 album"},
      {en->browseCountAlbums(40, 25), "25 / 40 albums"},
      {en->featuredPartyStartsIn(1, "Revision"),
       "Revision starts tomorrow — podiums from past editions"},
      {en->featuredPartyStartsIn(3, "Revision"),
       "Revision starts in 3 days — podiums from past editions"},
      {en->featuredAnniversaryAge(1, "1994"), "One year ago: the games of 1994"},
      {en->playlistMissingCount(1), "1 missing"},
      {en->playlistMissingCount(2), "2 missing"},
      {en->enginesLicenseFormats("GPL", 1), "GPL · 1 format"},
      {en->enginesLicenseFormats("GPL", 9), "GPL · 9 formats"},
      {en->storageDeleteSelectionInUseBody(1, 1),
       "Delete 1 files? 1 of them are used by a playlist or the library — those entries will lose "
       "their file."},
      {en->playlistDeleteTitle("Mix"), "Delete \"Mix\"?"},
      {en->shellTrackQueuedNext("Axel F"), "\"Axel F\" will play next"},
      {en->queueLimitReached(2000), "Queue limited to the first 2000 tracks"},
      {en->settingsValuePercent(-5), "-5%"},
      {en->searchYearRange(1990, 2000), "1990 – 2000"},
      {en->searchTagSearchHint("{count}"),
       "Search for a tag in « {count} »…"},  // arguments are not re-read
      {en->sortAZ(), "A–Z"},
      {en->commonOk(), "OK"},
      {en->settingsPmHardcut(), "Hardcut"},
      {en->libraryEmptyHint(), "Your artists, albums and playlists\nwill appear here."},
      {en->trackOptionsDeleteDownloadBody("/x.mod"),
       "The file and its local entries (history, tracks) will be deleted.\n\n/x.mod"},
  };
  // The literals hold dashes, ellipses and guillemets, which take several bytes in UTF-8, so they
  // must be decoded as such before comparing.
  for (const auto& c : cases) EXPECT_EQ(c.actual, QString::fromUtf8(c.expected));
}

TEST(AppLocalizations, RussianFormsFollowTheCount) {
  const auto ru = load("ru");
  // 21 shares the form of 1, so that text must show its number. 0 takes the Zero form because this
  // key has one, although the Russian rules alone would put 0 under Many.
  const struct {
    qint64 n;
    PluralForm form;
  } cases[] = {{1, PluralForm::One},
               {3, PluralForm::Few},
               {5, PluralForm::Many},
               {21, PluralForm::One},
               {0, PluralForm::Zero}};
  for (const auto& c : cases) {
    EXPECT_EQ(ru->pluralFormFor(L10nKey::playlistTrackCount, c.n), c.form) << c.n;
    // Built from the stored text, so the test checks the choice of form and the inserted number
    // and still holds if the Russian wording changes.
    const QString expected = rawForm(*ru, L10nKey::playlistTrackCount, c.form)
                                 .replace(QStringLiteral("{count}"), QString::number(c.n));
    EXPECT_EQ(ru->playlistTrackCount(c.n), expected) << c.n;
  }
}

TEST(AppLocalizations, NumberlessFormsOnlyForTheirExactValue) {
  // French puts 0 in the "one" category and Russian 21: a "one" text that does
  // not show its number must not be used for them.
  const auto fr = load("fr");
  EXPECT_TRUE(fr->browseCountAlbums(0, 0).contains(QStringLiteral("0 / 0")));
  const auto ru = load("ru");
  EXPECT_TRUE(ru->featuredPartyStartsIn(21, "Evoke").contains(QStringLiteral("21")));
  EXPECT_TRUE(ru->featuredAnniversaryAge(21, "1994").contains(QStringLiteral("21")));
}

TEST(AppLocalizations, EveryCountOtherThanExactZeroOrOneIsShown) {
  for (int lang = 0; lang < kL10nLanguageCount; ++lang) {
    const auto l10n = load(kL10nLanguages[lang].code);
    for (int k = 0; k < kL10nKeyCount; ++k) {
      const L10nKeyInfo& info = kL10nKeys[k];
      if (info.pluralParam < 0) continue;
      // A Zero form may do without the digit, as "No tracks" does, so 0 is left out where the key
      // has such a form.
      const bool hasZero = l10n->pluralFormFor(static_cast<L10nKey>(k), 0) == PluralForm::Zero;
      // 1 is missing on purpose, since its text may spell the number out. The others cross the
      // points where categories change: in Russian 21 and 101 go with 1, while 11 and 111 do not.
      for (qint64 n : {0, 2, 3, 5, 11, 12, 21, 22, 25, 101, 111, 12345}) {
        if (n == 0 && hasZero) continue;
        const QString text = formatL10nKey(*l10n, static_cast<L10nKey>(k), sampleArgs(info, n));
        EXPECT_TRUE(text.contains(QString::number(n)))
            << l10n->localeName().toStdString() << " " << info.name << " " << n << ": "
            << text.toStdString();
      }
    }
  }
}

TEST(AppLocalizations, EveryKeyOfEveryLanguageFillsItsPlaceholders) {
  for (int lang = 0; lang < kL10nLanguageCount; ++lang) {
    const auto l10n = load(kL10nLanguages[lang].code);
    for (int k = 0; k < kL10nKeyCount; ++k) {
      const L10nKeyInfo& info = kL10nKeys[k];
      for (qint64 n : {0, 1, 2, 5, 21}) {
        const QVariantList args = sampleArgs(info, n);
        const QString text = formatL10nKey(*l10n, static_cast<L10nKey>(k), args);
        const std::string where = l10n->localeName().toStdString() + " " + info.name;
        ASSERT_FALSE(text.trimmed().isEmpty()) << where;
        // The sample arguments hold no braces, so a match can only be a placeholder that was not
        // filled.
        EXPECT_FALSE(text.contains(kPlaceholder)) << where << ": " << text.toStdString();
        // Only texts are looked for: a number may rightly be absent from a form made for exactly 0
        // or 1.
        for (const QVariant& a : args) {
          if (a.typeId() == QMetaType::QString) {
            EXPECT_TRUE(text.contains(a.toString()))
                << where << " lacks " << a.toString().toStdString();
          }
        }
        // Without parameters the count has no effect, so one pass is enough.
        if (info.paramCount == 0) break;
      }
    }
  }
}
