#include <QAccessible>
#include <QApplication>
#include <QBackingStore>
#include <QLabel>
#include <QPaintEngine>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "l10n/app_localizations.h"
#include "l10n/language_setup.h"
#include "shell/app_root.h"
#include "shell/app_shell.h"
#include "test_util.h"
#include "support/fake_shell_services.h"
#include "persistence/preference_store.h"
#include "persistence/user_settings.h"
#include "support/held_secure_store.h"
#include "ui/layer_stack.h"
#include "ui/navigator.h"
#include "ui/theme.h"

#include <QCoro/QCoroTask>

namespace {

// A shell as start-up builds it with a mini player naming a song, shown while `loaded` says a
// file is; the tabs, the full player, the queue, the banners and the account are left out.
struct ShellFakes : FakeShellServices {
  explicit ShellFakes(bool file) { loaded = file; }
  QWidget* miniPlayer(AppShell* shell, bool) override {
    auto* l = new QLabel(QStringLiteral("Night Drive — Test Artist"), shell);
    l->setAutoFillBackground(true);
    return l;
  }
};

QWidget* page(const QString& text) { return new QLabel(text); }

TEST(Shell, BuildsWideAndNarrowLayouts) {
  ShellFakes fakes(true);
  QuavenApp app(QImage(), fakes.wiring());
  app.resize(1000, 680);
  app.show();
  AppShell* shell = app.shell();
  shell->setSideQueueOpen(true);
  spin(50);
  EXPECT_TRUE(shell->isWide());
  EXPECT_TRUE(shell->rail()->isVisible());
  EXPECT_TRUE(shell->railExtended());
  EXPECT_TRUE(shell->sideQueueShown());
  EXPECT_TRUE(shell->bottomChrome()->isVisible());
  saveGrab(&app, QStringLiteral("shell_wide.png"));

  app.resize(390, 760);
  spin(50);
  EXPECT_FALSE(shell->isWide());
  EXPECT_FALSE(shell->rail()->isVisible());
  EXPECT_FALSE(shell->sideQueueShown());  // the panel belongs to the wide layout
  EXPECT_EQ(shell->tabBottomInset(), 64 + 58);
  saveGrab(&app, QStringLiteral("shell_narrow.png"));
}

TEST(Shell, LayoutThresholds) {
  ShellFakes fakes(false);
  AppShell shell(fakes.wiring());
  struct Case {
    int width;
    bool wide, extended;
  };
  for (const Case c : {Case{599, false, false}, Case{600, true, false}, Case{799, true, false},
                       Case{800, true, true}}) {
    shell.resize(c.width, 600);
    EXPECT_EQ(shell.isWide(), c.wide) << c.width;
    EXPECT_EQ(shell.railExtended(), c.extended) << c.width;
  }
  // Nothing loaded: no side panel even when toggled, and the chrome never condenses.
  shell.setSideQueueOpen(true);
  EXPECT_FALSE(shell.sideQueueShown());
  shell.resize(400, 600);
  shell.setChromeCondensed(true);
  EXPECT_FALSE(shell.chromeCondensed());
  // A keyboard inset above 116 hides the chrome; the tabs' padding never goes below 0.
  shell.setKeyboardInset(300);
  EXPECT_FALSE(shell.bottomChromeShown());
  EXPECT_EQ(shell.tabBottomInset(), 0);
}

TEST(Shell, TabSwitchingKeepsEachTabsStack) {
  ShellFakes fakes(false);
  AppShell shell(fakes.wiring());
  shell.resize(900, 600);
  shell.onTabSelected(ShellTab::Library);
  shell.pushOnTab("album:42", [] { return page("album"); });
  shell.pushOnTab("album:42", [] { return page("again"); });  // same name twice: once
  EXPECT_EQ(shell.navigator(ShellTab::Library)->routeNames(), QStringList({"/", "album:42"}));

  shell.onTabSelected(ShellTab::Search);
  shell.pushOnTab("tag::chip", [] { return page("tag"); });
  shell.onTabSelected(ShellTab::Library);
  EXPECT_EQ(shell.tabIndex(), int(ShellTab::Library));
  EXPECT_EQ(shell.navigator(ShellTab::Library)->depth(), 2);
  EXPECT_EQ(shell.navigator(ShellTab::Search)->depth(), 2);

  // Selecting the selected tab again goes back to its root.
  shell.onTabSelected(ShellTab::Library);
  EXPECT_EQ(shell.navigator(ShellTab::Library)->depth(), 1);
  EXPECT_EQ(shell.navigator(ShellTab::Search)->depth(), 2);
  // After the pop the same page can be pushed again.
  shell.pushOnTab("album:42", [] { return page("album"); });
  EXPECT_EQ(shell.navigator(ShellTab::Library)->depth(), 2);

  shell.onTabSelected(ShellTab::Search);
  EXPECT_EQ(shell.searchReselect(), 0);
  shell.onTabSelected(ShellTab::Search);
  shell.onTabSelected(ShellTab::Search);
  EXPECT_EQ(shell.searchReselect(), 2);
  EXPECT_EQ(shell.navigator(ShellTab::Search)->depth(), 1);
}

TEST(Shell, PhoneOrderIsNormalised) {
  auto ids = [](const QList<ShellTab>& tabs) {
    QStringList out;
    for (const ShellTab& t : tabs) out << QString::fromLatin1(t.id);
    return out;
  };
  EXPECT_EQ(ids(normalizeShellTabs({"about", "about", "nope", "home"})),
            QStringList({"about", "home", "search", "library", "stats", "local", "settings"}));
  const PhoneTabs def = splitPhoneTabs(normalizeShellTabs({}));
  EXPECT_EQ(ids(def.bar), QStringList({"home", "search", "library", "stats"}));
  EXPECT_EQ(ids(def.overflow), QStringList({"local", "settings", "about"}));
  // An overflow tab selected: the bar shows More as selected.
  EXPECT_EQ(barSelectedIndex(def, ShellTab::Settings), 4);
  EXPECT_EQ(barSelectedIndex(def, ShellTab::Library), 2);
}

TEST(Shell, OverlayFrameFollowsExpansion) {
  const QSizeF win(400, 800);
  const QRectF mini(10, 680, 380, 52);
  // With the full bar the overlay spans the width by 12 % and is opaque from 9.6 %.
  const auto f12 = AppShell::overlayFrame(0.12, 0.0, win, mini);
  EXPECT_DOUBLE_EQ(f12.rect.left(), 0.0);
  EXPECT_DOUBLE_EQ(f12.rect.right(), 400.0);
  EXPECT_DOUBLE_EQ(f12.rect.bottom(), mini.bottom());
  EXPECT_DOUBLE_EQ(AppShell::overlayFrame(0.096, 0, win, mini).opacity, 1.0);
  const auto f1 = AppShell::overlayFrame(1.0, 0.0, win, mini);
  EXPECT_EQ(f1.rect, QRectF(0, 0, 400, 800));
  EXPECT_DOUBLE_EQ(f1.radius, 20.0);
  EXPECT_DOUBLE_EQ(f1.scrim, 0.55);
  // Condensed chrome: the left edge moves with v instead.
  EXPECT_DOUBLE_EQ(AppShell::overlayFrame(0.5, 1.0, win, mini).rect.left(), 5.0);
}

TEST(Shell, PlayerOverlayLife) {
  ShellFakes fakes(false);
  AppShell shell(fakes.wiring());
  shell.resize(400, 700);
  shell.show();
  shell.openFullPlayer();  // nothing loaded: nothing opens
  EXPECT_FALSE(shell.playerMounted());
  const int gen = shell.playerGen();
  shell.closePlayerOverlay();  // not mounted: the generation stays
  EXPECT_EQ(shell.playerGen(), gen);

  fakes.loaded = true;
  shell.refresh();
  shell.openFullPlayer();
  EXPECT_TRUE(shell.playerMounted());
  EXPECT_TRUE(waitUntil([&] { return shell.playerExpansion() >= 1.0; }, 2000));

  // A page pushed from the open player brings it back when popped...
  shell.pushOnTab("artist:x", [] { return page("artist"); });
  shell.closePlayerOverlay();
  EXPECT_TRUE(waitUntil([&] { return !shell.playerMounted(); }, 2000));
  // ...unless the player was closed meanwhile.
  shell.navigator(shell.tabIndex())->pop();
  EXPECT_FALSE(shell.playerMounted());

  shell.openFullPlayer();
  EXPECT_TRUE(waitUntil([&] { return shell.playerExpansion() >= 1.0; }, 2000));
  shell.pushOnTab("artist:y", [] { return page("artist"); });
  shell.navigator(shell.tabIndex())->pop();
  EXPECT_TRUE(shell.playerMounted());
  // The back action closes the player first and leaves the page stack alone.
  shell.pushOnTab("artist:z", [] { return page("artist"); });
  QTest::keyClick(&shell, Qt::Key_Escape);
  EXPECT_EQ(shell.navigator(shell.tabIndex())->depth(), 2);
  EXPECT_TRUE(waitUntil([&] { return !shell.playerMounted(); }, 2000));
}

// The open player covers the window: a screen reader and Tab are offered nothing beneath it
// (the page, the rail, the mini player), and all of it comes back, the keyboard on the
// control it left, when the player closes.
TEST(Shell, WhatTheOpenPlayerCoversIsOfferedToNoReader) {
  struct WithPlayer : ShellFakes {
    WithPlayer() : ShellFakes(true) {}
    QWidget* playerScreen(AppShell*) override {
      auto* screen = new QWidget;
      (new QPushButton(QStringLiteral("in player"), screen))->move(20, 20);
      return screen;
    }
  } fakes;
  AppShell shell(fakes.wiring());
  shell.resize(1000, 700);
  shell.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&shell));
  auto* button = new QPushButton(QStringLiteral("on the page"));
  shell.pushOnTab("under", [button] { return button; });
  ASSERT_TRUE(waitUntil([&] { return button->isVisible(); }, 2000));
  button->setFocus(Qt::TabFocusReason);
  QList<QWidget*> beneath{button, shell.rail(), shell.bottomChrome()};
  const auto offered = [](QWidget* w) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    return a && !a->state().invisible;
  };
  for (QWidget* w : beneath) ASSERT_TRUE(offered(w)) << w->metaObject()->className();

  shell.openFullPlayer();
  ASSERT_TRUE(waitUntil([&] { return shell.playerExpansion() >= 1.0; }, 2000));
  spin(20);
  for (QWidget* w : beneath) {
    EXPECT_FALSE(offered(w)) << w->metaObject()->className() << " is offered under the player";
    EXPECT_FALSE(layers::isTabStop(w) || layers::firstTabStop(w));
  }

  shell.closePlayerOverlay();
  EXPECT_TRUE(waitUntil([&] { return !shell.playerMounted(); }, 2000));
  for (QWidget* w : beneath) EXPECT_TRUE(offered(w)) << w->metaObject()->className();
  EXPECT_EQ(QApplication::focusWidget(), button) << "the keyboard did not come back";
}

// Counts its paints; opaque, as a visualizer's picture is.
class PaintCount : public QWidget {
public:
  explicit PaintCount(bool opaque, QWidget* parent = nullptr) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent, opaque);
  }
  int paints = 0;

protected:
  void paintEvent(QPaintEvent*) override {
    ++paints;
    QPainter(this).fillRect(rect(), Qt::black);
  }
};

TEST(Shell, FramesInsideTheOpenPlayerRepaintNothingBeneathIt) {
  // A full player whose picture counts its paints; the rest of the shell is the fakes'.
  struct Fakes : ShellFakes {
    using ShellFakes::ShellFakes;
    QPointer<PaintCount> view;
    QWidget* playerScreen(AppShell*) override {
      auto* screen = new QWidget;
      view = new PaintCount(true, screen);
      view->setGeometry(40, 40, 240, 180);
      return screen;
    }
  } fakes(true);
  QPointer<PaintCount>& view = fakes.view;
  AppShell shell(fakes.wiring());
  shell.resize(400, 700);
  shell.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&shell));
  auto* under = new PaintCount(false);
  shell.pushOnTab("under", [under] { return under; });
  ASSERT_TRUE(waitUntil([&] { return under->paints > 0; }, 2000));

  shell.openFullPlayer();
  ASSERT_TRUE(waitUntil([&] { return shell.playerExpansion() >= 1.0; }, 2000));
  ASSERT_TRUE(view);
  spin(50);
  under->paints = 0;
  for (int frame = 1; frame <= 5; ++frame) {
    const int before = view->paints;
    view->update();
    ASSERT_TRUE(waitUntil([&] { return view->paints > before; }, 1000)) << "frame " << frame;
  }
  EXPECT_EQ(under->paints, 0) << "each frame painted the page under the player again";
}

// A player screen of one colour that notes the largest picture, other than the window's
// own, it was painted into.
class FadeProbe : public QWidget {
public:
  QSize largestPicture;

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const QPaintDevice* into = p.paintEngine()->paintDevice();
    if (into != window()->backingStore()->paintDevice())
      largestPicture = largestPicture.expandedTo(QSize(into->width(), into->height()));
    p.fillRect(rect(), Qt::red);
  }
};

TEST(Shell, PlayerFadesInThroughAPictureOfTheStripShownOnly) {
  struct WithProbe : ShellFakes {
    WithProbe() : ShellFakes(true) {}
    QPointer<FadeProbe> probe;
    QWidget* playerScreen(AppShell*) override { return probe = new FadeProbe; }
  } fakes;
  QPointer<FadeProbe>& probe = fakes.probe;
  AppShell shell(fakes.wiring());
  shell.resize(400, 700);
  shell.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&shell));
  auto* mini = shell.findChild<QWidget*>(QStringLiteral("mini-player-phone"));
  ASSERT_TRUE(mini);
  const QRect from(mini->mapTo(&shell, QPoint(0, 0)), mini->size());

  // Half faded: the sheet is the mini player's strip and a little above it.
  shell.onPlayerDragBegin();
  shell.setPlayerExpansion(0.05);
  ASSERT_TRUE(probe);
  ASSERT_TRUE(waitUntil([&] { return probe->largestPicture.isValid(); }, 2000));
  spin(50);
  EXPECT_LE(probe->largestPicture.height(), from.height() + 0.05 * from.top() + 2)
      << "the fade rendered the whole player, not the strip shown";

  // It still fades, within the sheet's rounded corners.
  const QImage shown = shell.grab().toImage();
  const QColor inside = shown.pixelColor(from.center());
  EXPECT_NE(inside, QColor(Qt::red));
  EXPECT_GT(inside.red(), inside.green() + 60);
  const QRectF sheet = AppShell::overlayFrame(0.05, 0, QSizeF(shell.size()), QRectF(from)).rect;
  const QColor corner = shown.pixelColor(sheet.toAlignedRect().topLeft() + QPoint(1, 1));
  EXPECT_LT(corner.red(), corner.green() + 10);
}

}  // namespace

namespace {

// The account's calls counted, registration answering `answer`; the screens are left out.
struct AccountFakes : FakeShellServices {
  QString answer;
  int registers = 0, nudges = 0, nudgeMs = 0;
  QCoro::Task<QString> registerUser() override {
    ++registers;
    co_return answer;
  }
  void syncNudge(int ms) override {
    ++nudges;
    nudgeMs = ms;
  }
};

TEST(Shell, AccountCheckRegistersOnlyWithoutTokenAndThenNudgesSync) {
  UserSettings* us = UserSettings::instance();
  ASSERT_TRUE(us);
  struct Case {
    QString token, heldId, answer;
    int registers, nudges;
    QString idAfter;
  };
  const Case cases[] = {
      {QStringLiteral("tok"), QStringLiteral("u1"), QStringLiteral("x"), 0, 1,
       QStringLiteral("u1")},
      {QString(), QString(), QStringLiteral("u2"), 1, 1, QStringLiteral("u2")},
      {QString(), QString(), QString(), 1, 0, QString()},  // registration failed: no sync
  };
  for (const Case& c : cases) {
    QCoro::waitFor(us->clearUserId());
    QCoro::waitFor(us->clearAuthToken());
    if (!c.token.isEmpty()) QCoro::waitFor(us->setAuthToken(c.token));
    if (!c.heldId.isEmpty()) QCoro::waitFor(us->setUserId(c.heldId));
    AccountFakes fakes;
    fakes.answer = c.answer;
    AppShell shell(fakes.wiring());
    QCoro::waitFor(shell.ensureUserId());
    EXPECT_EQ(fakes.registers, c.registers) << c.answer.toStdString();
    EXPECT_EQ(fakes.nudges, c.nudges) << c.answer.toStdString();
    if (fakes.nudges) {
      EXPECT_EQ(fakes.nudgeMs, 8000);
    }
    EXPECT_EQ(us->userId(), c.idAfter);
  }
  QCoro::waitFor(us->clearUserId());
  QCoro::waitFor(us->clearAuthToken());
}

// The keyring is read after the first frame: a check made before it answers waits for it,
// sees the stored token and registers no second account.
TEST(Shell, AccountCheckWaitsForTheKeyringInsteadOfRegistering) {
  auto* held = new HeldSecureStore;
  held->put(QStringLiteral("quaven.user_id"), QStringLiteral("u1"));
  held->put(QStringLiteral("quaven.auth_token"), QStringLiteral("tok"));
  UserSettings::init(PreferenceStore::inMemory(), std::unique_ptr<SecureStore>(held));
  AccountFakes fakes;
  fakes.answer = QStringLiteral("u2");
  {
    AppShell shell(fakes.wiring());
    bool checked = false;
    auto check = [&]() -> QCoro::Task<void> {
      co_await shell.ensureUserId();
      checked = true;
    };
    auto checking = check();
    spin(30);
    EXPECT_FALSE(checked);
    held->release();
    EXPECT_TRUE(waitUntil([&] { return checked; }, 5000));
    EXPECT_EQ(fakes.registers, 0);
    EXPECT_EQ(fakes.nudges, 1);
    EXPECT_EQ(UserSettings::instance()->userId(), QStringLiteral("u1"));
  }
  UserSettings::initInMemory();  // what the other tests run with
}

}  // namespace

namespace {

TEST(Root, ThemeModeFollowsSettingsAndNotesShowAtOnceWithoutSplash) {
  UserSettings* us = UserSettings::instance();
  us->setThemeMode(QStringLiteral("light"));
  ShellFakes fakes(false);
  int marked = 0;
  SplashGate::Hooks hooks;
  hooks.releaseNotesPending = [] { return true; };
  hooks.releaseNotes = [](QWidget* parent, const QImage&, std::function<void()> done) {
    auto* notes = new QPushButton(QStringLiteral("Continue"), parent);
    QObject::connect(notes, &QPushButton::clicked, notes, [done] { done(); });
    return notes;
  };
  hooks.markReleaseNotesShown = [&marked] { ++marked; };
  QuavenApp app(QImage(), fakes.wiring(), hooks);
  app.resize(700, 500);
  app.show();
  EXPECT_EQ(Theme::current().brightness, Brightness::Light);
  EXPECT_TRUE(waitUntil([&] { return app.gate()->notesShown(); }, 1000));
  app.gate()->findChild<QPushButton*>()->click();
  EXPECT_FALSE(app.gate()->notesShown());
  EXPECT_EQ(marked, 1);

  us->setThemeMode(QStringLiteral("dark"));
  EXPECT_EQ(Theme::current().brightness, Brightness::Dark);
  EXPECT_EQ(QApplication::palette().color(QPalette::Window), Theme::current().surface);
  us->setThemeMode(QStringLiteral("light"));
}

// A change of the system's language while the app runs chooses the language again, and the
// shell's built texts follow it.
TEST(Root, FollowsTheSystemLanguage) {
  QStringList system{QStringLiteral("en-US")};
  SystemLanguageFollower follower([&system] { return system; });
  ShellFakes fakes(false);
  QuavenApp app(QImage(), fakes.wiring());
  app.resize(1000, 680);
  app.show();
  const auto* page = app.findChild<QWidget*>(QStringLiteral("empty-home"));
  ASSERT_TRUE(page);
  const auto* title = page->findChild<QLabel*>();
  ASSERT_TRUE(title);
  const ShellTab& home = ShellTab::at(ShellTab::Home);
  const auto localeChanged = [&](const QString& tag) {
    system = {tag};
    QEvent e(QEvent::LocaleChange);
    QCoreApplication::sendEvent(qApp, &e);
    spin(20);
  };
  localeChanged(QStringLiteral("de-DE"));
  EXPECT_EQ(l10n().localeName(), QStringLiteral("de"));
  EXPECT_EQ(title->text(), home.label(*lookupAppLocalizations(AppLocale::fromTag(u"de"))));
  localeChanged(QStringLiteral("en-GB"));
  EXPECT_EQ(title->text(), home.label(*lookupAppLocalizations(AppLocale::fromTag(u"en"))));
}

TEST(Root, SplashCoversTheShellThenGoes) {
  ShellFakes fakes(false);
  QImage logo(64, 64, QImage::Format_ARGB32);
  logo.fill(Qt::white);
  SplashGate::Hooks hooks;
  hooks.effect = &splashEffects()[0];  // the shortest
  QuavenApp app(logo, fakes.wiring(), hooks);
  app.resize(500, 400);
  app.show();
  EXPECT_FALSE(app.gate()->introDone());
  EXPECT_TRUE(app.gate()->findChild<QWidget*>(QStringLiteral("splash")));
  EXPECT_TRUE(app.shell()->isVisible());  // the shell starts under the splash
  EXPECT_TRUE(waitUntil([&] { return app.gate()->introDone(); }, 3000));
}

}  // namespace

// The phone bar's destinations show their icons at 34 px: measured on what is painted, the
// selected one's glyph in the accent colour spans most of that height in one piece.
TEST(Shell, PhoneBarIconsArePaintedAtTheirFullSize) {
  ShellFakes fakes(false);
  QuavenApp app(QImage(), fakes.wiring());
  app.resize(420, 760);
  app.show();
  spin(100);
  QWidget* bar = app.findChild<QWidget*>(QStringLiteral("phone-bar"));
  ASSERT_TRUE(bar);
  ASSERT_TRUE(bar->isVisible());
  const QImage image = bar->grab().toImage();
  const qreal dpr = image.devicePixelRatio();
  const QColor ink = Theme::accent();
  // The longest run of consecutive pixel rows holding the accent in the first destination.
  const int w = int(bar->width() / 5 * dpr);
  int run = 0, longest = 0;
  for (int y = 0; y < image.height(); ++y) {
    bool any = false;
    for (int x = 0; x < w && !any; ++x) {
      const QColor c = image.pixelColor(x, y);
      any = std::abs(c.red() - ink.red()) + std::abs(c.green() - ink.green()) +
                std::abs(c.blue() - ink.blue()) < 60;
    }
    run = any ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  // The glyph fills about three quarters of its 34 px box (at the old 16 px: about 12).
  EXPECT_GE(longest / dpr, 22.0);
  EXPECT_LE(longest / dpr, 34.0);
}
