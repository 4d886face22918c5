/*
 * Checks the two steps that pick a plural text: a language's rules sort a count into a category,
 * then choosePluralForm settles which of the forms at hand is used. The steps are tested apart, so
 * the second gets its category from the table and not from the rules.
 */
#include "l10n/plural_rules.h"

#include <gtest/gtest.h>

namespace {

constexpr unsigned bits(std::initializer_list<PluralForm> forms) {
  unsigned m = 0;
  for (PluralForm f : forms) m |= pluralFormBit(f);
  return m;
}

using F = PluralForm;

}  // namespace

TEST(PluralRules, CldrCategoriesOfTheLanguages) {
  // The last digit alone does not decide: Russian 21 is One but 11 is Many, and Polish 22 is Few
  // but 12 is Many.
  const struct {
    const char* lang;
    qint64 n;
    PluralForm expected;
  } cases[] = {
      {"en", 1, F::One},   {"en", 0, F::Other}, {"fr", 0, F::One},   {"fr", 1, F::One},
      {"fr", 2, F::Other}, {"pt", 0, F::One},   {"ru", 1, F::One},   {"ru", 3, F::Few},
      {"ru", 5, F::Many},  {"ru", 11, F::Many}, {"ru", 21, F::One},  {"ru", 22, F::Few},
      {"pl", 12, F::Many}, {"pl", 22, F::Few},  {"cs", 3, F::Few},   {"cs", 5, F::Other},
      {"no", 1, F::One},   {"hu", 1, F::One},   {"ja", 1, F::Other}, {"zh", 1, F::Other},
  };
  for (const auto& c : cases) {
    const PluralRules rules(QString::fromLatin1(c.lang));
    EXPECT_EQ(rules.category(c.n), c.expected) << c.lang << " " << c.n;
  }
}

TEST(PluralRules, ExactValuesFirstThenCategoryThenOther) {
  const unsigned slavic = bits({F::One, F::Few, F::Many, F::Other});
  // given holds the forms a text has, countless those among them that do not show their number. A
  // countless One fits only 1: for 21 or the French 0 it would state a wrong count, so Other is
  // taken.
  const struct {
    const char* what;
    qint64 count;
    PluralForm category;
    unsigned given;
    unsigned countless;
    PluralForm expected;
  } cases[] = {
      {"zero text for 0 whatever the rules", 0, F::Other, bits({F::Zero, F::Other}), 0, F::Zero},
      {"one text for 1 even without its number", 1, F::One, bits({F::One, F::Other}),
       bits({F::One}), F::One},
      {"no one text: other for 1", 1, F::One, bits({F::Other}), 0, F::Other},
      {"category form with the number", 21, F::One, slavic, 0, F::One},
      {"number-less one never shows 21", 21, F::One, slavic, bits({F::One}), F::Other},
      {"number-less one never shows French 0", 0, F::One, bits({F::One, F::Other}), bits({F::One}),
       F::Other},
      {"French 0 with a numbered one", 0, F::One, bits({F::One, F::Other}), 0, F::One},
      {"few", 3, F::Few, slavic, 0, F::Few},
      {"many", 5, F::Many, slavic, 0, F::Many},
      {"category the language lacks", 5, F::Many, bits({F::One, F::Other}), 0, F::Other},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(choosePluralForm(c.count, c.category, c.given, c.countless), c.expected) << c.what;
  }
}
