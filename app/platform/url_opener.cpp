/*
 * Passes links to QDesktopServices through one shared opener, created on first use.
 */
#include "platform/url_opener.h"

#include <QDesktopServices>

bool DesktopUrlOpener::open(const QUrl& url) { return QDesktopServices::openUrl(url); }

DesktopUrlOpener& DesktopUrlOpener::shared() {
  static DesktopUrlOpener opener;
  return opener;
}
