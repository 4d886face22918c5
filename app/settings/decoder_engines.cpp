#include "settings/decoder_engines.h"

#include <QSet>

#include "l10n/app_localizations.h"
#include "settings/about_screen.h"

namespace {

QString resolved(const char* url) {
  const QString u = QString::fromUtf8(url);
  return u.startsWith(QLatin1String("credits/")) ? aboutlinks::website() + u : u;
}

}  // namespace

QString DecoderEngine::descriptionOf(const DecoderEngine& engine, const AppLocalizations& t) {
  return engine.descriptionKey ? (t.*engine.descriptionKey)()
                               : QString::fromUtf8(engine.description);
}

QStringList DecoderEngine::extensions() const {
  return QString::fromLatin1(extensionText).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

QString DecoderEngine::url() const { return resolved(projectUrl); }

QString BundledComponent::url() const { return resolved(projectUrl); }

int totalFormatCount() {
  static const int count = [] {
    QSet<QString> all;
    for (const DecoderEngine& e : DecoderEngine::all())
      for (const QString& ext : e.extensions()) all.insert(ext);
    return int(all.size());
  }();
  return count;
}
