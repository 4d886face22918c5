/*
 * Turns the constant engine and component tables into the texts the pages show. Raw rows become
 * credit entries with decoded strings, and engines also get a description in the current language.
 * The format total is derived from the same engine table.
 */
#include "settings/decoder_engines.h"

#include <QSet>

#include "l10n/app_localizations.h"

namespace {

// Works for both row types because it touches only the members they share; description stays empty
// for the caller to fill.
template <typename Row>
CreditEntry creditOf(const Row& r) {
  CreditEntry e;
  e.name = QString::fromUtf8(r.name);
  e.licence = QString::fromUtf8(r.licence);
  e.credits = QString::fromUtf8(r.credits);
  e.url = r.url();
  e.inThisBuild = r.inThisBuild;
  return e;
}

}  // namespace

QString DecoderEngine::descriptionOf(const DecoderEngine& engine, const AppLocalizations& t) {
  // The key is a pointer to a member function, called on the given localisation object; null
  // selects the stored text.
  return engine.descriptionKey ? (t.*engine.descriptionKey)()
                               : QString::fromUtf8(engine.description);
}

QStringList DecoderEngine::extensions() const {
  return QString::fromLatin1(extensionText).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

QString DecoderEngine::url() const { return QString::fromUtf8(projectUrl); }

QString BundledComponent::url() const { return QString::fromUtf8(projectUrl); }

int totalFormatCount() {
  // Counted on the first call and kept. The set removes repeats: nsf, listed by two engines,
  // counts once.
  static const int count = [] {
    QSet<QString> all;
    for (const DecoderEngine& e : DecoderEngine::all())
      for (const QString& ext : e.extensions()) all.insert(ext);
    return int(all.size());
  }();
  return count;
}

QList<CreditEntry> engineCreditEntries() {
  QList<CreditEntry> out;
  for (const DecoderEngine& engine : DecoderEngine::all()) {
    CreditEntry e = creditOf(engine);
    e.description = DecoderEngine::descriptionOf(engine, l10n());
    out.append(e);
  }
  return out;
}

QList<CreditEntry> componentCreditEntries() {
  QList<CreditEntry> out;
  for (const BundledComponent& c : BundledComponent::all()) out.append(creditOf(c));
  for (const BundledComponent& c : BundledComponent::alsoInThisBuild()) out.append(creditOf(c));
  return out;
}
