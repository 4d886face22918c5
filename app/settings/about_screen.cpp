/*
 * Builds the About tab and the support, donation and credits pages behind it as lists of row
 * specs, which turn into widgets later through their make functions. A page function returns a
 * title and a builder, and rootRows opens these pages on a click. Links end in aboutactions, where
 * the UrlOpener is tried first and the clipboard with a snack is the fallback. The site address is
 * one shared string from which the domain, the support address and the donation link are derived
 * on call. The lambdas hold the opener and the router as raw pointers, so both must outlive the
 * rows.
 */
#include "settings/about_screen.h"

#include <QClipboard>
#include <QCoro/QCoroTask>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

#include "catalogue/client_info.h"
#include "l10n/app_localizations.h"
#include "persistence/user_settings.h"
#include "platform/url_opener.h"
#include "settings/engine_formats_screen.h"
#include "settings/setting_rows.h"
#include "settings/settings_icons.h"
#include "ui/app_snack.h"
#include "ui/router.h"
#include "ui/theme.h"

#ifndef QUAVEN_WEBSITE
// Must be a quoted string literal, also when the build defines it, because siteAddress() passes it
// to QStringLiteral.
#define QUAVEN_WEBSITE ""
#endif

using namespace rows;

// ---------------------------------------------------------------- links

namespace aboutlinks {

namespace {
// The one place the address is stored. It is returned by reference so that SiteAddress::set can
// replace it; callers of website() get a copy, so a row built earlier keeps the address it was
// built with.
QString& siteAddress() {
  static QString address = QStringLiteral(QUAVEN_WEBSITE);
  return address;
}
}  // namespace

QString website() { return siteAddress(); }
void SiteAddress::set(const QString& address) { siteAddress() = address; }
QString websiteDomain() {
  QString host = QUrl(website()).host();
  if (host.startsWith(QLatin1String("www."))) host = host.mid(4);
  return host;
}
// Needs a site address with a host; without one the result stops at the "@".
QString supportAddress() { return QStringLiteral("support@") + websiteDomain(); }

// Joins the address and the query by plain concatenation, so the site address has to end with a
// slash. The values that could hold special characters are percent-encoded first: the "@" of the
// tips address becomes %40. With euros = 5 the link ends in "&amount=5"; with nullopt the amount
// is left out altogether.
QUrl donationUrl(std::optional<int> euros) {
  QString address = website() + QStringLiteral("donate?business=") +
                    QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("tips@") + websiteDomain())) +
                    QStringLiteral("&currency_code=EUR&item_name=") +
                    QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("Quaven")));
  if (euros) address += QStringLiteral("&amount=") + QString::number(*euros);
  return QUrl(address);
}

// The data sets whose details the catalogue's records carry, and the pattern view's font.
QString songlengthsCredit() { return QStringLiteral("https://zakalwe.fi/uade/"); }
QString c64DataCredit() { return QStringLiteral("https://www.gamebase64.com/"); }
QString ft2FontCredit() { return QStringLiteral("https://github.com/8bitbubsy/ft2-clone"); }

}  // namespace aboutlinks

namespace aboutactions {

namespace {
// The fallback shared by openUrl and sendSupportEmail. The snack is attached to the application's
// root window rather than to a row, so this needs no widget from its caller.
void copied(const QString& what) {
  QGuiApplication::clipboard()->setText(what);
  AppSnack::showOn(AppSnack::rootWindow(), l10n().settingsLinkCopied(what), 2000);
}
}  // namespace

void openUrl(UrlOpener& links, const QUrl& url) {
  if (!links.open(url)) copied(url.toString());
}

// Starts a coroutine and returns at once; the mail is put together when the client details have
// loaded. The opener is still used after that wait, so it has to live until then.
void sendSupportEmail(UrlOpener& links) {
  // The lambda captures nothing and takes its values as parameters: parameters are copied into the
  // coroutine's frame, whereas captures would go with the temporary lambda at the end of this
  // statement, before the wait is over. The language name is read at the click.
  [](UrlOpener* links, QString lang) -> QCoro::Task<void> {
    ClientInfo& info = ClientInfo::instance();
    co_await info.ensureLoaded();
    const UserSettings* s = UserSettings::instance();
    // Without settings, or with an empty user id, the mail says "n/a", so the ID line is there in
    // either case.
    const QString id = s && !s->userId().isEmpty() ? s->userId() : QStringLiteral("n/a");
    const AppLocalizations& t = l10n();
    const QString body = AboutScreen::supportMailBody(t.settingsSupportEmailIntro(), info.appVersion,
                                                      info.appBuild, info.osName, info.osVersion,
                                                      info.device, lang, id);
    // Subject and body are percent-encoded, since a raw "&" or line break in them would cut the
    // query short. fromEncoded then takes the bytes as already encoded and does not escape the
    // percent signs a second time.
    const QByteArray link = "mailto:" + aboutlinks::supportAddress().toUtf8() + "?subject=" +
                            QUrl::toPercentEncoding(t.settingsSupportEmailSubject()) + "&body=" +
                            QUrl::toPercentEncoding(body);
    // When no mail program takes the link, the bare address is copied and not the whole mailto
    // link, as that is what can be pasted into a recipient field.
    if (!links->open(QUrl::fromEncoded(link))) copied(aboutlinks::supportAddress());
  }(&links, l10n().localeName());
}

}  // namespace aboutactions

// A pure function of its arguments, so the text can be built without a loaded ClientInfo. A
// missing version, build, system name or device appears as "?", which keeps the number of lines
// the same whatever is known.
QString AboutScreen::supportMailBody(const QString& intro, const std::optional<QString>& version,
                                     const std::optional<QString>& build,
                                     const std::optional<QString>& osName,
                                     const std::optional<QString>& osVersion,
                                     const std::optional<QString>& device,
                                     const QString& languageTag, const QString& userId) {
  const QString unknown = QStringLiteral("?");
  const QStringList lines = {
      QStringLiteral("----------"),
      QStringLiteral("Quaven %1 (%2)").arg(version.value_or(unknown), build.value_or(unknown)),
      (osName.value_or(unknown) + QLatin1Char(' ') + osVersion.value_or(QString())).trimmed(),
      QStringLiteral("Device: ") + device.value_or(unknown),
      QStringLiteral("Lang: ") + languageTag,
      QStringLiteral("ID: ") + userId,
      QStringLiteral("----------"),
  };
  // Three line breaks end the intro's line and leave two empty ones before the first ruler.
  return intro + QStringLiteral("\n\n\n") + lines.join(QLatin1Char('\n'));
}

// ---------------------------------------------------------------- widgets

namespace {

// The badge, name and version at the top of the tab. The version label starts with question marks
// and is filled in once ClientInfo has loaded; the badge is drawn again when the palette changes,
// because its colours are fixed into a pixmap and a style sheet.
class AboutHeader : public QWidget {
public:
  explicit AboutHeader(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("about-header"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 18, 16, 16);
    row->setSpacing(14);
    auto* badge = new QLabel(this);
    badge->setFixedSize(52, 52);
    badge->setAlignment(Qt::AlignCenter);
    // Has to be set before paintBadge(), which draws through this member.
    badge_ = badge;
    paintBadge();
    row->addWidget(badge, 0, Qt::AlignTop);
    auto* col = new QVBoxLayout;
    col->setSpacing(2);
    col->addWidget(rowwidgets::titleLabel(QStringLiteral("Quaven"), this));
    version_ = rowwidgets::mutedLabel(l10n().onboardingVersion(QStringLiteral("?"), QStringLiteral("?")),
                                      this, false);
    col->addWidget(version_);
    // The maker, in words that are the same in every language.
    col->addWidget(rowwidgets::mutedLabel(QStringLiteral("© Quaven"), this, false));
    row->addLayout(col, 1);
    QPointer<QLabel> label(version_);
    // The coroutine gets a QPointer to the label and not the header itself: the tab may be closed
    // during the wait, in which case the pointer is null and nothing is written. A version or
    // build still unknown after loading stays "?".
    QCoro::connect(
        [](QPointer<QLabel> label) -> QCoro::Task<void> {
          ClientInfo& info = ClientInfo::instance();
          co_await info.ensureLoaded();
          if (label)
            label->setText(l10n().onboardingVersion(info.appVersion.value_or(QStringLiteral("?")),
                                                    info.appBuild.value_or(QStringLiteral("?"))));
        }(label),
        this, [] {});
  }
  QString versionText() const { return version_->text(); }

protected:
  void changeEvent(QEvent* e) override {
    if (e->type() == QEvent::PaletteChange || e->type() == QEvent::ApplicationPaletteChange)
      paintBadge();
    QWidget::changeEvent(e);
  }

private:
  void paintBadge() {
    const ColorScheme& s = Theme::current();
    badge_->setPixmap(
        settingsicons::icon(SettingsIcon::MusicNote, s.onPrimaryContainer, 28).pixmap(28, 28));
    badge_->setStyleSheet(QStringLiteral("background: %1; border-radius: 14px;")
                              .arg(cssColor(s.primaryContainer)));
  }

  QLabel* badge_;
  QLabel* version_;
};

// Turns the optional opener of the public functions into a reference: null stands for the shared
// desktop opener. The page functions call it before they make their builder, so the builders need
// no null check.
UrlOpener& orDesktop(UrlOpener* links) { return links ? *links : DesktopUrlOpener::shared(); }

// A row with a link: the row and its "open in new" button both open it. The button is read
// by what it opens, for a page of them all look alike. `name` titles a row named by its
// data rather than a text of the application.
RowSpec linkTile(UrlOpener& links, uint icon, RowText title, RowText subtitle, QString url,
                 QString name = {}) {
  // The lambdas below run long after this function has returned, so they hold a pointer to the
  // opener and their own copy of the address.
  UrlOpener* opener = &links;
  RowSpec r = tile(icon, title, subtitle, [opener, url](QWidget*) { aboutactions::openUrl(*opener, QUrl(url)); },
                   false);
  r.kind = RowKind::Custom;
  // Captures a copy of the row taken before make is assigned, so the row does not contain itself.
  // SettingsTile reads its texts and click handler from that copy.
  r.make = [r, opener, url, name](QWidget* parent) -> QWidget* {
    auto* t = new SettingsTile(r, parent);
    if (!name.isEmpty()) t->setTitle(name);
    auto* open = new IconButton(SettingsIcon::OpenInNew, QPalette::PlaceholderText, 20, t);
    open->setObjectName(QStringLiteral("open-link"));
    open->setAutoRaise(true);
    open->setCursor(Qt::PointingHandCursor);
    open->setToolTip(l10n().settingsOpenLink());
    // Read after setTitle, so a row titled by `name` gives that name to the button as well.
    open->setAccessibleName(l10n().settingsOpenLinkTo(t->title()));
    QObject::connect(open, &QToolButton::clicked, t, [opener, url] { aboutactions::openUrl(*opener, QUrl(url)); });
    t->setTrailing(open);
    return t;
  };
  return r;
}

// Puts the subtitle together from the parts that exist. Licence "MIT", description "player" and
// credits "A. B." give "MIT — player" with "A. B." on the next line; an engine absent from this
// build gets one more line that says so.
RowSpec creditEntry(UrlOpener& links, const CreditEntry& e) {
  QString subtitle = e.licence;
  if (!e.description.isEmpty()) subtitle += QStringLiteral(" — ") + e.description;
  if (!e.credits.isEmpty()) subtitle += QLatin1Char('\n') + e.credits;
  if (!e.inThisBuild) subtitle += QLatin1Char('\n') + l10n().settingsEngineUnavailable();
  RowSpec r = linkTile(links, SettingsIcon::Chip, {}, {}, e.url, e.name);
  // Keeps linkTile's make before it is replaced, then calls it and adds the subtitle to the
  // finished tile. The cast holds because linkTile's make returns a SettingsTile; a change there
  // has to be followed here.
  const auto make = r.make;
  r.make = [make, subtitle](QWidget* parent) -> QWidget* {
    auto* t = static_cast<SettingsTile*>(make(parent));
    t->setSubtitle(subtitle);
    return t;
  };
  return r;
}

// An operation row that leaves the application (a mail, a payment page): it says so with an
// "open in new" mark at its end.
RowSpec leavesApp(RowSpec r) {
  // Like linkTile, it swaps the row for one with its own make, but the mark at the end is a plain
  // icon and not a button: the row's own click handler does the work.
  r.kind = RowKind::Custom;
  r.make = [r](QWidget* parent) -> QWidget* {
    auto* t = new SettingsTile(r, parent);
    t->setTrailing(new IconView(SettingsIcon::OpenInNew, QPalette::PlaceholderText, 20));
    return t;
  };
  return r;
}

RowSpec donateTile(UrlOpener& links, uint icon, RowText title, std::optional<int> euros) {
  UrlOpener* opener = &links;
  RowSpec r = tile(icon, title, {},
                   [opener, euros](QWidget*) { aboutactions::openUrl(*opener, aboutlinks::donationUrl(euros)); },
                   false);
  // Has to be set before leavesApp, whose make keeps a copy of the row as it is at that moment. An
  // amount of 5 reads "5 €"; the row for a free amount gets no subtitle.
  if (euros) r.dynamicSubtitle = [n = *euros](const UserSettings&) {
    return QString::number(n) + QStringLiteral(" €");
  };
  return leavesApp(r);
}

RowSpec plainDivider() {
  RowSpec r = custom([](QWidget* parent) { return rowwidgets::divider(parent); });
  return r;
}

}  // namespace

// ---------------------------------------------------------------- pages

SettingsPageSpec AboutScreen::supportPage(UrlOpener* links) {
  UrlOpener* opener = &orDesktop(links);
  return {l10n().settingsSupport(), [opener] {
            RowSpec mail = leavesApp(tile(SettingsIcon::Mail, L10N(settingsSupportEmail),
                                          L10N(settingsSupportEmailSubtitle),
                                          [opener](QWidget*) { aboutactions::sendSupportEmail(*opener); },
                                          false));
            RowSpec site = linkTile(*opener, SettingsIcon::Globe, L10N(settingsSupportWebsite), {},
                                    aboutlinks::website());
            site.dynamicSubtitle = [](const UserSettings&) { return aboutlinks::websiteDomain(); };
            return RowList{mail, site, plainDivider()};
          }};
}

SettingsPageSpec AboutScreen::donationPage(UrlOpener* links) {
  UrlOpener* opener = &orDesktop(links);
  // The builder runs when the page wants its rows, while the title is fixed here. The three set
  // amounts travel through donateTile into the link, so Floppy ends in "&amount=2"; nullopt leaves
  // the choice to the payment page.
  return {l10n().settingsDonation(), [opener] {
            RowSpec blurb = custom([](QWidget* parent) -> QWidget* {
              QLabel* l = rowwidgets::mutedLabel(l10n().settingsDonationBlurb(), parent);
              l->setContentsMargins(16, 14, 16, 10);
              return l;
            });
            return RowList{
                blurb,
                plainDivider(),
                donateTile(*opener, SettingsIcon::Floppy, L10N(settingsDonationFloppy), 2),
                plainDivider(),
                donateTile(*opener, SettingsIcon::Cartridge, L10N(settingsDonationCartridge), 5),
                plainDivider(),
                donateTile(*opener, SettingsIcon::Box, L10N(settingsDonationBox), 10),
                plainDivider(),
                donateTile(*opener, SettingsIcon::Edit, L10N(settingsDonationCustom), std::nullopt),
            };
          }};
}

SettingsPageSpec AboutScreen::creditsPage(UrlOpener* links) {
  return creditsPage(engineCreditEntries(), componentCreditEntries(), links);
}

SettingsPageSpec AboutScreen::creditsPage(QList<CreditEntry> engines, QList<CreditEntry> components,
                                          UrlOpener* links) {
  UrlOpener* opener = &orDesktop(links);
  // Both lists are captured by value, because the builder can run after the caller's lists are
  // gone.
  return {l10n().settingsAboutSubtitle(), [engines, components, opener] {
            RowList r;
            r.push_back(subHeader(L10N(settingsCreditsHeader)));
            r.push_back(custom([](QWidget* parent) -> QWidget* {
              auto* w = new QWidget(parent);
              auto* row = new QHBoxLayout(w);
              row->setContentsMargins(16, 4, 16, 12);
              row->setSpacing(10);
              row->addWidget(new IconView(SettingsIcon::Info, QPalette::PlaceholderText, 18, w), 0,
                             Qt::AlignTop);
              row->addWidget(rowwidgets::mutedLabel(l10n().settingsRightsNotice(), w), 1);
              return w;
            }));
            r.push_back(plainDivider());
            RowSpec formats = tile(SettingsIcon::MusicNote, {}, {}, [](QWidget* row) {
              openSettingsPage(row, engineformats::page());
            });
            formats.dynamicTitle = [](const UserSettings&) {
              return l10n().settingsFormatsCount(totalFormatCount());
            };
            formats.dynamicSubtitle = [](const UserSettings&) {
              return l10n().settingsFormatsEngines(42);
            };
            r.push_back(formats);
            r.push_back(plainDivider());
            r.push_back(linkTile(*opener, SettingsIcon::Database, L10N(settingsUadeDataTitle),
                                 L10N(settingsUadeDataSubtitle), aboutlinks::songlengthsCredit()));
            r.push_back(plainDivider());
            r.push_back(linkTile(*opener, SettingsIcon::Image, L10N(settingsGb64Title), L10N(settingsGb64Subtitle),
                                 aboutlinks::c64DataCredit()));
            r.push_back(plainDivider());
            // Credited, not shipped: the pattern view draws with the system's monospace face.
            RowSpec font = linkTile(*opener, SettingsIcon::Grid, L10N(settingsFt2FontTitle), {},
                                    aboutlinks::ft2FontCredit());
            // The initialiser copies the old make before the assignment replaces it, so the new
            // one wraps linkTile's and does not call itself. As in creditEntry, the cast relies on
            // linkTile returning a SettingsTile.
            font.make = [make = font.make](QWidget* parent) -> QWidget* {
              auto* t = static_cast<SettingsTile*>(make(parent));
              t->setSubtitle(l10n().settingsFt2FontSubtitle() + QLatin1Char('\n') +
                             l10n().settingsEngineUnavailable());
              return t;
            };
            r.push_back(font);
            // An empty list drops its header and divider too, so no heading is left with nothing
            // under it.
            if (!engines.isEmpty()) {
              r.push_back(plainDivider());
              r.push_back(subHeader(L10N(settingsEnginesHeader)));
              for (const CreditEntry& e : engines) r.push_back(creditEntry(*opener, e));
            }
            if (!components.isEmpty()) {
              r.push_back(plainDivider());
              r.push_back(subHeader(L10N(settingsComponentsHeader)));
              for (const CreditEntry& e : components) r.push_back(creditEntry(*opener, e));
            }
            r.push_back(gap(8));
            return r;
          }};
}

// Static because it runs while the base class is being constructed, before there is an AboutScreen
// to call it on.
RowList AboutScreen::rootRows(Router* router, UrlOpener* links) {
  // Takes a function that makes the page, not the page itself, so its spec is built at the click
  // and in the language of that moment.
  const auto section = [](uint icon, RowText title, RowText subtitle,
                          std::function<SettingsPageSpec()> page) {
    return tile(icon, title, subtitle, [page](QWidget* row) { openSettingsPage(row, page()); });
  };
  RowList r = {custom([](QWidget* parent) { return rowwidgets::divider(parent); })};
  // Support and tips both lead to the application's own site.
  if (!aboutlinks::website().isEmpty()) {
    r.push_back(section(SettingsIcon::Mail, L10N(settingsSupport), L10N(settingsSupportSubtitle),
                        [links] { return supportPage(links); }));
    r.push_back(section(SettingsIcon::Heart, L10N(settingsDonation), L10N(settingsDonationSubtitle),
                        [links] { return donationPage(links); }));
  }
  r.push_back(section(SettingsIcon::Groups, L10N(settingsAboutSubtitle), L10N(settingsCreditsSubtitle),
                      [links] { return creditsPage(links); }));
  // The router has to exist and to offer the route before the row is added; the handler can then
  // use the pointer without checking it again.
  if (router && router->can(Route::ReleaseNotes))
    r.push_back(tile(SettingsIcon::Star, L10N(releaseNotesTitle), RowText::same("Beta 6.1"),
                     [router](QWidget* row) { router->showReleaseNotes(row); }));
  if (router && router->can(Route::Onboarding))
    r.push_back(tile(SettingsIcon::Explore, L10N(onboardingReplayTitle), L10N(onboardingReplaySubtitle),
                     [router](QWidget* row) { router->replayOnboarding(row); }, false));
  return r;
}

AboutScreen::AboutScreen(Router* router, UrlOpener* links, QWidget* parent)
    : SettingsPage(l10n().settingsAbout(), rootRows(router, links), true, parent) {
  setObjectName(QStringLiteral("about-screen"));
  // The base class has laid out the rows by now, so index 0 puts the header above them.
  insertWidget(0, new AboutHeader(this));
}
