/*
 * Picks the plural form of a text in two steps: PluralRules asks ICU for the category of a number,
 * and choosePluralForm weighs it against the forms the language really gives. Wherever ICU or the
 * table has nothing fitting, the answer is Other, so a caller needs a text for that form in every
 * key.
 */
#include "l10n/plural_rules.h"

#include <unicode/locid.h>
#include <unicode/plurrule.h>
#include <unicode/unistr.h>

#include <cstdio>
#include <mutex>

const char* pluralFormName(PluralForm form) {
  switch (form) {
    case PluralForm::Zero:
      return "zero";
    case PluralForm::One:
      return "one";
    case PluralForm::Two:
      return "two";
    case PluralForm::Few:
      return "few";
    case PluralForm::Many:
      return "many";
    case PluralForm::Other:
      return "other";
  }
  return "other";
}

// If Russian gives a "one" text without the count, 21 has category One but gets Other, while 1
// still gets One by its exact value. If that text shows the count, 21 gets One as well.
PluralForm choosePluralForm(qint64 count, PluralForm category, unsigned givenForms,
                            unsigned countlessForms) {
  const auto given = [&](PluralForm f) { return (givenForms & pluralFormBit(f)) != 0; };
  if (count == 0 && given(PluralForm::Zero)) return PluralForm::Zero;
  if (count == 1 && given(PluralForm::One)) return PluralForm::One;
  if (count == 2 && given(PluralForm::Two)) return PluralForm::Two;
  if (category != PluralForm::Other && given(category) &&
      (countlessForms & pluralFormBit(category)) == 0)
    return category;
  return PluralForm::Other;
}

struct PluralRules::Impl {
  QByteArray code;
  std::once_flag loaded;
  std::unique_ptr<icu::PluralRules> rules;

  const icu::PluralRules* get();
};

// ICU's rules are read on the first count shown: the language is chosen at start-up, long
// before any text with a number needs them.
PluralRules::PluralRules(const QString& languageCode) : impl_(std::make_unique<Impl>()) {
  impl_->code = languageCode.toLatin1();
}

const icu::PluralRules* PluralRules::Impl::get() {
  // Runs once per object even when several threads ask together. A failure is kept as null and not
  // tried again, so the message appears once.
  std::call_once(loaded, [this] {
    UErrorCode status = U_ZERO_ERROR;
    rules.reset(icu::PluralRules::forLocale(icu::Locale(code.constData()), status));
    if (U_FAILURE(status)) {
      std::fprintf(stderr, "[l10n] no plural rules for %s: %s\n", code.constData(),
                   u_errorName(status));
      rules.reset();
    }
  });
  return rules.get();
}

// Defined here because unique_ptr needs the complete Impl to delete it.
PluralRules::~PluralRules() = default;

PluralForm PluralRules::category(qint64 n) const {
  const icu::PluralRules* language = impl_->get();
  if (!language) return PluralForm::Other;
  const icu::UnicodeString keyword = language->select(static_cast<double>(n));
  static const struct {
    const char16_t* name;
    PluralForm form;
  } kForms[] = {
      {u"zero", PluralForm::Zero}, {u"one", PluralForm::One},   {u"two", PluralForm::Two},
      {u"few", PluralForm::Few},   {u"many", PluralForm::Many},
  };
  for (const auto& f : kForms) {
    // The keyword "other", or one not in the table, drops through to Other.
    if (keyword == icu::UnicodeString(f.name)) return f.form;
  }
  return PluralForm::Other;
}
