/*
 * Turns text into a URL that may be opened, or into none; webLink runs openableLink first and then
 * drops mail addresses.
 */
#include "catalogue/service_link.h"

std::optional<QUrl> openableLink(const QString& text) {
  const QUrl url(text.trimmed(), QUrl::StrictMode);
  if (!url.isValid() || url.isRelative()) return std::nullopt;
  const QString scheme = url.scheme().toLower();
  if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
    // A text such as "http:page" has a scheme but no host, so the checks above let it through.
    if (url.host().isEmpty()) return std::nullopt;
    return url;
  }
  if (scheme == QLatin1String("mailto") && url.path().contains(QLatin1Char('@'))) return url;
  return std::nullopt;
}

std::optional<QUrl> webLink(const QString& text) {
  auto url = openableLink(text);
  if (!url || (url->scheme() != QLatin1String("http") && url->scheme() != QLatin1String("https")))
    return std::nullopt;
  return url;
}
