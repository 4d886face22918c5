// The About page: the support mail with the client's details, links that fall back to the
// clipboard, the tips page, and the credits page with and without the engine table.
#include <QClipboard>
#include <QToolButton>
#include <QUrlQuery>

#include "catalogue/client_info.h"
#include "settings/about_screen.h"
#include "settings/setting_rows.h"
#include "settings/settings_hooks.h"
#include "settings_fixture.h"

using namespace settingstest;

class About : public SettingsFixture {
protected:
  void SetUp() override {
    SettingsFixture::SetUp();
    ClientInfo::Sources sources;
    sources.appVersion = []() -> std::pair<QString, QString> { return {"7.0", "61"}; };
    sources.device = []() -> DeviceDetails { throw std::runtime_error("no device"); };
    sources.osVersionText = []() -> QString { throw std::runtime_error("no os"); };
    ClientInfo::instance().setSourcesForTests(sources);
    aboutlinks::opener = [this](const QUrl& url) {
      opened << url;
      return accept;
    };
  }
  void TearDown() override {
    aboutlinks::opener = {};
    SettingsHooks::engineCredits = {};
    SettingsFixture::TearDown();
  }
  SettingsTile* tile(SettingsPage* page, const QString& title) {
    return qobject_cast<SettingsTile*>(page->rowLabelled(title));
  }
  QList<QUrl> opened;
  bool accept = true;
};

TEST_F(About, SupportMailCarriesTheClientAndFallsBackToTheClipboard) {
  accept = false;
  SettingsPage* page = showRows(AboutScreen::supportPage());
  QTest::mouseClick(tile(page, l10n().settingsSupportEmail()), Qt::LeftButton);
  ASSERT_TRUE(settleUntil([this] { return !opened.isEmpty(); }));
  const QUrl mail = opened.first();
  EXPECT_EQ(mail.scheme(), QStringLiteral("mailto"));
  const QString body = QUrlQuery(mail).queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded);
  EXPECT_TRUE(body.startsWith(l10n().settingsSupportEmailIntro() + QStringLiteral("\n\n\n----------\n")));
  EXPECT_TRUE(body.contains(QStringLiteral("\nQuaven 7.0 (61)\n")));
  EXPECT_TRUE(body.contains(QStringLiteral("\nDevice: ?\n")));
  EXPECT_TRUE(body.endsWith(QStringLiteral("\nLang: en\nID: n/a\n----------")));
  // Nothing took the link: the address is on the clipboard, and the user is told.
  EXPECT_EQ(QGuiApplication::clipboard()->text(), aboutlinks::supportAddress());
  EXPECT_EQ(snackText(), l10n().settingsLinkCopied(aboutlinks::supportAddress()));
}

TEST_F(About, TipsOpenTheDonationPageWithTheirAmount) {
  SettingsPage* page = showRows(AboutScreen::donationPage());
  SettingsTile* floppy = tile(page, l10n().settingsDonationFloppy());
  SettingsTile* custom = tile(page, l10n().settingsDonationCustom());
  ASSERT_TRUE(floppy && custom);
  EXPECT_EQ(floppy->subtitle(), QStringLiteral("2 €"));
  EXPECT_TRUE(custom->subtitle().isEmpty());
  QTest::mouseClick(floppy, Qt::LeftButton);
  QTest::mouseClick(custom, Qt::LeftButton);
  ASSERT_EQ(opened.size(), 2);
  EXPECT_EQ(QUrlQuery(opened[0]).queryItemValue(QStringLiteral("amount")), QStringLiteral("2"));
  EXPECT_EQ(QUrlQuery(opened[0]).queryItemValue(QStringLiteral("currency_code")), QStringLiteral("EUR"));
  EXPECT_FALSE(QUrlQuery(opened[1]).hasQueryItem(QStringLiteral("amount")));
}

TEST_F(About, CreditsListTheEnginesOnlyWhenTheCatalogueIsThere) {
  SettingsPage* plain = showRows(AboutScreen::creditsPage());
  EXPECT_EQ(plain->findChildren<QToolButton*>(QStringLiteral("open-link")).size(), 3);
  SettingsHooks::engineCredits = [] {
    return QList<CreditEntry>{{"alpha", "MIT", "Trackers", "by A", "https://a.invalid/"},
                              {"beta", "GPL", "", "by B", "https://b.invalid/"}};
  };
  SettingsPage* page = showRows(AboutScreen::creditsPage());
  const QList<QToolButton*> links = page->findChildren<QToolButton*>(QStringLiteral("open-link"));
  ASSERT_EQ(links.size(), 5);
  QTest::mouseClick(links.last(), Qt::LeftButton);
  ASSERT_EQ(opened.size(), 1);
  EXPECT_EQ(opened.first(), QUrl(QStringLiteral("https://b.invalid/")));
}

TEST_F(About, PagesAreGrabbed) {
  grab(QStringLiteral("about"), [] { return new AboutScreen; });
  grab(QStringLiteral("about_credits"), [] {
    const SettingsPageSpec s = AboutScreen::creditsPage();
    return new SettingsPage(s.title, s.rows());
  });
}
