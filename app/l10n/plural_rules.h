#pragma once
// Plural choice for texts with a count: the exact-value forms first, then the
// language's CLDR category (through ICU), then "other". A form without the
// count in its text is bound to its exact value only, so a category that also
// holds other numbers (0 in French, 21 in Russian) never shows a wrong number.
//
// PluralRules is immutable once made (its ICU rules load once, on first use); one per
// language object.

#include <QString>
#include <QtGlobal>

#include <cstdint>
#include <memory>

enum class PluralForm : std::uint8_t { Zero, One, Two, Few, Many, Other };

// Bit of a form in the masks below.
constexpr unsigned pluralFormBit(PluralForm form) { return 1u << static_cast<unsigned>(form); }

const char* pluralFormName(PluralForm form);

// givenForms: the forms the language gives for the key (Other always counts as given).
// countlessForms: the given forms whose text does not show the count.
PluralForm choosePluralForm(qint64 count, PluralForm category, unsigned givenForms,
                            unsigned countlessForms);

// The CLDR plural category of whole numbers in one language.
class PluralRules {
public:
  explicit PluralRules(const QString& languageCode);
  ~PluralRules();
  PluralRules(const PluralRules&) = delete;
  PluralRules& operator=(const PluralRules&) = delete;

  // Other for every number when ICU has no rules for the language.
  PluralForm category(qint64 n) const;

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
