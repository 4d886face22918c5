#pragma once
// AboutScreen: the About tab: the application's name and version, entries to the support,
// tips and credits pages, the release notes and the welcome tour again. Links open in the
// desktop's browser or mail program; when none answers, the link (the support address for
// the mail) is put on the clipboard and the user is told. GUI thread.

#include <QString>
#include <QUrl>
#include <optional>

#include "settings/decoder_engines.h"
#include "settings/settings_page.h"

class QWidget;
class Router;
class UrlOpener;

template <class> struct TestAccess;

// The addresses of the application's own site, set when the application is built; without
// one, the rows that need it (website, support mail, tips) are not shown. The data and font
// credits link to their own homes.
namespace aboutlinks {
QString website();  // empty when the build names none
// The address the build names; only a test sets another.
class SiteAddress {
  template <class> friend struct ::TestAccess;
  static void set(const QString& address);
};
QString websiteDomain();
QString supportAddress();
QUrl donationUrl(std::optional<int> euros);
QString songlengthsCredit();
QString c64DataCredit();
QString ft2FontCredit();
}  // namespace aboutlinks

class AboutScreen : public SettingsPage {
  Q_OBJECT
public:
  // router: the release notes and the tour again (rows hidden without it). links: what opens
  // the pages' links, here and in the pages below (none: the desktop's handler); it outlives
  // the pages.
  explicit AboutScreen(Router* router = nullptr, UrlOpener* links = nullptr, QWidget* parent = nullptr);

  static SettingsPageSpec supportPage(UrlOpener* links = nullptr);
  static SettingsPageSpec donationPage(UrlOpener* links = nullptr);
  // The credits of the decoder catalogue, or of the engines and components given.
  static SettingsPageSpec creditsPage(UrlOpener* links = nullptr);
  static SettingsPageSpec creditsPage(QList<CreditEntry> engines, QList<CreditEntry> components,
                                      UrlOpener* links = nullptr);

  // The support mail's body: the intro, then the client's details between two rulers.
  static QString supportMailBody(const QString& intro, const std::optional<QString>& version,
                                 const std::optional<QString>& build,
                                 const std::optional<QString>& osName,
                                 const std::optional<QString>& osVersion,
                                 const std::optional<QString>& device, const QString& languageTag,
                                 const QString& userId);

private:
  static RowList rootRows(Router* router, UrlOpener* links);
};

namespace aboutactions {
// Opens the link; when nothing takes it, copies it and shows "{url} copied" for 2 s.
void openUrl(UrlOpener& links, const QUrl& url);
void sendSupportEmail(UrlOpener& links);
}  // namespace aboutactions
