// The About page: the support mail with the client's details, links that fall back to the
// clipboard, the tips page, and the credits page with and without the engine table.
#include <QAccessible>
#include <QClipboard>
#include <QToolButton>
#include <QUrlQuery>

#include "catalogue/client_info.h"
#include "platform/url_opener.h"
#include "settings/about_screen.h"
#include "settings/decoder_engines.h"
#include "settings/engine_formats_screen.h"
#include "settings/setting_rows.h"
#include "settings_fixture.h"
#include "support/catalogue_access.h"
#include "support/screen_access.h"

using namespace settingstest;

// Records the links instead of leaving the application; takes them or not as told.
class RecordingOpener : public UrlOpener {
public:
  bool open(const QUrl& url) override {
    opened << url;
    return accept;
  }
  QList<QUrl> opened;
  bool accept = true;
};

class About : public SettingsFixture {
protected:
  void SetUp() override {
    SettingsFixture::SetUp();
    ClientInfo::Sources sources;
    sources.appVersion = []() -> std::pair<QString, QString> { return {"7.0", "61"}; };
    sources.device = []() -> DeviceDetails { throw std::runtime_error("no device"); };
    sources.osVersionText = []() -> QString { throw std::runtime_error("no os"); };
    TestAccess<ClientInfo>::setSources(sources);
  }
  void TearDown() override {
    TestAccess<aboutlinks::SiteAddress>::set(QString());
    SettingsFixture::TearDown();
  }
  // The open-link buttons of a page, clicked in turn: the addresses they open.
  QList<QUrl> openEveryLink(SettingsPage* page) {
    opener.opened.clear();
    page->buildAll();
    for (QToolButton* b : page->findChildren<QToolButton*>(QStringLiteral("open-link")))
      QTest::mouseClick(b, Qt::LeftButton);
    return opener.opened;
  }
  SettingsTile* tile(SettingsPage* page, const QString& title) {
    return qobject_cast<SettingsTile*>(page->rowLabelled(title));
  }
  RecordingOpener opener;
  QList<QUrl>& opened = opener.opened;
};

TEST_F(About, SupportMailCarriesTheClientAndFallsBackToTheClipboard) {
  TestAccess<aboutlinks::SiteAddress>::set(QStringLiteral("https://www.example.org/"));
  opener.accept = false;
  SettingsPage* page = showRows(AboutScreen::supportPage(&opener));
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
  TestAccess<aboutlinks::SiteAddress>::set(QStringLiteral("https://www.example.org/"));
  SettingsPage* page = showRows(AboutScreen::donationPage(&opener));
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

TEST_F(About, CreditsListTheEnginesTheyAreGiven) {
  SettingsPage* plain = showRows(AboutScreen::creditsPage({}, {}, &opener));
  EXPECT_EQ(plain->findChildren<QToolButton*>(QStringLiteral("open-link")).size(), 3);
  SettingsPage* page = showRows(AboutScreen::creditsPage(
      {{"alpha", "MIT", "Trackers", "by A", "https://a.invalid/"},
       {"beta", "GPL", "", "by B", "https://b.invalid/"}},
      {}, &opener));
  const QList<QToolButton*> links = page->findChildren<QToolButton*>(QStringLiteral("open-link"));
  ASSERT_EQ(links.size(), 5);
  QTest::mouseClick(links.last(), Qt::LeftButton);
  ASSERT_EQ(opened.size(), 1);
  EXPECT_EQ(opened.first(), QUrl(QStringLiteral("https://b.invalid/")));
}

// Without a site of its own the build shows no row that would lead to one. Every credit row,
// of an engine this build plays with or not, has its "Open link" button, and the button and
// the row both open the real home of what the row names.
TEST_F(About, NoRowLeadsToAPlaceholder) {
  AboutScreen* root = show(new AboutScreen(nullptr, &opener));
  EXPECT_EQ(root->rowLabelled(l10n().settingsSupport()), nullptr);
  EXPECT_EQ(root->rowLabelled(l10n().settingsDonation()), nullptr);
  ASSERT_TRUE(root->rowLabelled(l10n().settingsAboutSubtitle()));

  SettingsPage* credits = showRows(AboutScreen::creditsPage(&opener));
  SettingsTile* formats = tile(credits, l10n().settingsFormatsCount(totalFormatCount()));
  ASSERT_TRUE(formats);
  EXPECT_FALSE(formats->findChild<QToolButton*>(QStringLiteral("open-link")))
      << "the formats row opens their page";
  struct Credit {
    QString title;
    QString home;  // empty: any real address
    std::optional<bool> here;
  };
  QList<Credit> rows = {{l10n().settingsUadeDataTitle(), {}, {}},
                        {l10n().settingsGb64Title(), {}, {}},
                        {l10n().settingsFt2FontTitle(), {}, false}};
  for (const DecoderEngine& e : DecoderEngine::all())
    rows.append({QString::fromUtf8(e.name), e.url(), e.inThisBuild});
  for (const BundledComponent& c : BundledComponent::all())
    rows.append({QString::fromUtf8(c.name), c.url(), c.inThisBuild});
  ASSERT_EQ(rows.size(), 3 + 42 + 20);
  const QString missing = l10n().settingsEngineUnavailable();
  int absent = 0;
  for (const Credit& c : rows) {
    SCOPED_TRACE(c.title.toStdString());
    SettingsTile* row = tile(credits, c.title);
    auto* button = row ? row->findChild<QToolButton*>(QStringLiteral("open-link")) : nullptr;
    if (!row || !button) {
      ADD_FAILURE() << (row ? "a credit row without its link" : "no such credit row");
      continue;
    }
    EXPECT_TRUE(button->isVisible());
    EXPECT_EQ(button->toolTip(), l10n().settingsOpenLink());
    opened.clear();
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::mouseClick(row, Qt::LeftButton);
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened[0], opened[1]);
    const QUrl url = opened[0];
    EXPECT_TRUE(url.isValid());
    EXPECT_TRUE(url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"));
    EXPECT_FALSE(url.host().isEmpty());
    EXPECT_FALSE(url.host().endsWith(QLatin1String(".invalid")));
    if (!c.home.isEmpty()) {
      EXPECT_EQ(url, QUrl(c.home));
    }
    // The row still says when this build lacks what it names.
    if (c.here) {
      EXPECT_EQ(row->subtitle().endsWith(missing), !*c.here);
      absent += *c.here ? 0 : 1;
    }
  }
  EXPECT_GT(absent, 0);

  // With a site given at build time, support and tips lead to it.
  TestAccess<aboutlinks::SiteAddress>::set(QStringLiteral("https://www.example.org/"));
  root = show(new AboutScreen(nullptr, &opener));
  ASSERT_TRUE(root->rowLabelled(l10n().settingsSupport()));
  ASSERT_TRUE(root->rowLabelled(l10n().settingsDonation()));
  const QList<QUrl> site = openEveryLink(showRows(AboutScreen::supportPage(&opener)));
  ASSERT_EQ(site.size(), 1);
  EXPECT_EQ(site.first(), QUrl(QStringLiteral("https://www.example.org/")));
}

// A reader, walking the pages with Tab, hears each tile as the button it is, by its title,
// then its subtitle; its press does what a click does. Each link button says what it opens,
// and the page's scroll area, a stop of its own, is named by the page.
TEST_F(About, ReadersHearTilesAsButtonsAndLinksByWhatTheyOpen) {
  TestAccess<aboutlinks::SiteAddress>::set(QStringLiteral("https://www.example.org/"));
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  const auto read = [](QWidget* w, QAccessible::Text t) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    return a ? a->text(t) : QString();
  };
  struct Page {
    const char* name;
    std::function<SettingsPage*()> show;
  };
  const Page pages[] = {
      {"about", [&] { return show(new AboutScreen(nullptr, &opener)); }},
      {"tips", [&] { return showRows(AboutScreen::donationPage(&opener)); }},
      {"credits", [&] {
         return showRows(AboutScreen::creditsPage(
             {{"alpha", "MIT", "Trackers", "by A", "https://a.invalid/"}}, {}, &opener));
       }},
      {"formats", [&] { return showRows(engineformats::page()); }},
  };
  for (const Page& p : pages) {
    SCOPED_TRACE(p.name);
    SettingsPage* page = p.show();
    page->scrollArea()->setFocus(Qt::TabFocusReason);
    QSet<QWidget*> reached;
    QStringList linkNames;
    for (int i = 0; i < 300 && !reached.contains(QApplication::focusWidget()); ++i) {
      QWidget* w = QApplication::focusWidget();
      ASSERT_TRUE(w);
      reached << w;
      QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
      ASSERT_TRUE(a);
      EXPECT_FALSE(a->text(QAccessible::Name).isEmpty())
          << "an unnamed " << w->metaObject()->className();
      if (w == page->scrollArea()) {
        EXPECT_EQ(a->text(QAccessible::Name), page->title());
      } else if (auto* tile = qobject_cast<SettingsTile*>(w)) {
        SCOPED_TRACE(tile->title().toStdString());
        EXPECT_EQ(a->role(), QAccessible::Button);
        EXPECT_EQ(a->text(QAccessible::Name), tile->title());
        EXPECT_EQ(a->text(QAccessible::Description), tile->subtitle());
      } else if (w->objectName() == QLatin1String("open-link")) {
        auto* tile = qobject_cast<SettingsTile*>(w->parentWidget());
        ASSERT_TRUE(tile);
        EXPECT_EQ(a->role(), QAccessible::Button);
        EXPECT_EQ(a->text(QAccessible::Name), l10n().settingsOpenLinkTo(tile->title()));
        linkNames << a->text(QAccessible::Name);
      }
      QTest::keyClick(w, Qt::Key_Tab);
    }
    EXPECT_TRUE(reached.contains(page->scrollArea()));
    for (SettingsTile* t : page->findChildren<SettingsTile*>())
      if (t->isVisible()) EXPECT_TRUE(reached.contains(t)) << "Tab skips " << t->title().toStdString();
    EXPECT_EQ(QSet<QString>(linkNames.begin(), linkNames.end()).size(), linkNames.size())
        << "two links are read alike: " << linkNames.join(", ").toStdString();
  }
  // The credits page's own rows and an engine's: each link named by its row.
  SettingsPage* credits = showRows(AboutScreen::creditsPage(
      {{"alpha", "MIT", "Trackers", "by A", "https://a.invalid/"}}, {}, &opener));
  for (const QString& title : {l10n().settingsUadeDataTitle(), QStringLiteral("alpha")}) {
    QWidget* link = tile(credits, title)->findChild<QToolButton*>(QStringLiteral("open-link"));
    EXPECT_EQ(read(link, QAccessible::Name), l10n().settingsOpenLinkTo(title));
  }
  EXPECT_EQ(read(tile(credits, QStringLiteral("alpha")), QAccessible::Description),
            QStringLiteral("MIT — Trackers\nby A"));

  // A reader's press of a tip's tile opens its page, as a click does.
  SettingsPage* tips = showRows(AboutScreen::donationPage(&opener));
  SettingsTile* floppy = tile(tips, l10n().settingsDonationFloppy());
  ASSERT_TRUE(floppy);
  EXPECT_EQ(read(floppy, QAccessible::Description), QStringLiteral("2 €"));
  opened.clear();
  QAccessibleActionInterface* press = QAccessible::queryAccessibleInterface(floppy)->actionInterface();
  ASSERT_TRUE(press);
  press->doAction(QAccessibleActionInterface::pressAction());
  ASSERT_EQ(opened.size(), 1);
  EXPECT_EQ(QUrlQuery(opened[0]).queryItemValue(QStringLiteral("amount")), QStringLiteral("2"));
}

TEST_F(About, PagesAreGrabbed) {
  grab(QStringLiteral("about"), [] { return new AboutScreen; }, [](QWidget* page) {
    auto* header = page->findChild<QWidget*>(QStringLiteral("about-header"));
    ASSERT_TRUE(header);
    const QString version = l10n().onboardingVersion(QStringLiteral("7.0"), QStringLiteral("61"));
    EXPECT_TRUE(settleUntil([header, version] {
      for (QLabel* l : header->findChildren<QLabel*>())
        if (l->text() == version) return true;
      return false;
    }));
    auto* about = static_cast<SettingsPage*>(page);
    QWidget* credits = about->rowLabelled(l10n().settingsAboutSubtitle());
    ASSERT_TRUE(credits);
    EXPECT_TRUE(credits->isVisible());
  });
  grab(QStringLiteral("about_credits"), [] {
    const SettingsPageSpec s = AboutScreen::creditsPage();
    return new SettingsPage(s.title, s.rows());
  }, [](QWidget* page) {
    // The first engine, which this build plays with, in its language and with its link.
    auto* credits = static_cast<SettingsPage*>(page);
    auto* openmpt = qobject_cast<SettingsTile*>(credits->rowLabelled(QStringLiteral("libopenmpt")));
    ASSERT_TRUE(openmpt);
    EXPECT_TRUE(openmpt->subtitle().contains(l10n().engineDescOpenmpt()));
    EXPECT_TRUE(openmpt->findChild<QToolButton*>(QStringLiteral("open-link")));
  });
}
