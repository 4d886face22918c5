// The launch intro: choosing an effect, the star field's buckets, the probe of a press
// held during launch, the intro's fallbacks and its end, and the welcome tour.
#include <QApplication>
#include <QElapsedTimer>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QWindow>
#include <gtest/gtest.h>

#include <QCoro/QCoroTask>

#include "l10n/app_localizations.h"
#include "persistence/data_reset.h"
#include "persistence/preference_store.h"
#include "persistence/secure_store.h"
#include "persistence/user_settings.h"
#include "shell/release_notes.h"
#include "shell/launch_touch_probe.h"
#include "shell/onboarding.h"
#include "shell/splash_effects.h"
#include "shell/splash_intro.h"
#include "splash_test_util.h"
#include "ui/theme.h"
#include "support/fake_shell_services.h"
#include "support/persistence_access.h"

namespace {

const SplashEffect& effectNamed(const char* name) {
  for (const SplashEffect& e : splashEffects())
    if (QByteArray(e.shaderAsset).contains(name)) return e;
  throw std::logic_error("no such effect");
}

TEST(SplashEffects, APressPicksTheEffectOfItsCell) {
  const QSizeF window(300, 500);  // cells of 100 × 100
  const struct {
    QPointF at;
    QSizeF size;
    std::optional<int> index;
  } cases[] = {
      {{10, 10}, window, 0},
      {{150, 60}, window, 1},
      {{299, 99}, window, 2},
      {{0, 100}, window, 3},
      {{150, 150}, window, 4},
      {{250, 199}, window, 5},
      {{50, 250}, window, 6},              // rotozoom: first cell of the third row
      {{150, 250}, window, std::nullopt},  // the rest of the third row
      {{250, 250}, window, std::nullopt},
      {{50, 350}, window, std::nullopt},  // rows four and five
      {{250, 499}, window, std::nullopt},
      {{300, 500}, window, std::nullopt},  // the far corner belongs to the last cell
      {{-20, -20}, window, 0},             // outside the window: clamped to the grid
      {{900, 40}, window, 2},
      {{10, 10}, {0, 500}, std::nullopt},  // a window without area
      {{10, 10}, {300, 0}, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(splashEffectIndexAt(c.at, c.size), c.index) << c.at.x() << "," << c.at.y();
}

TEST(SplashEffects, StarsAtTheNearEdgeOfTheFieldStayInTheBucketTable) {
  const struct {
    double f;
    int white;  // bucket of a white star; a pink one is the next
  } cases[] = {
      {0.0, 14},    // the ninth step that has no bucket: drawn with the brightest
      {1e-18, 14},  // (1 − f) × 8 rounds to 8
      {0.01, 14},  {0.125, 14}, {0.13, 12}, {0.5, 8}, {0.875, 2},  // the faintest step drawn
      {0.88, -1},                                                  // step 0 is never drawn
      {0.999, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(splashfx::starfieldBucket(c.f, false), c.white) << c.f;
    EXPECT_EQ(splashfx::starfieldBucket(c.f, true), c.white < 0 ? -1 : c.white + 1) << c.f;
  }
}

TEST(SplashEffects, EveryOverlayFadesOutAtTheEnd) {
  QImage logo = QCoro::waitFor(loadSplashImage());
  ASSERT_FALSE(logo.isNull());
  const QSize size(400, 600);
  for (const SplashEffect& effect : splashEffects()) {
    if (!effect.overlay) continue;
    for (double t : {0.0, 0.5, 1.0}) {
      QImage canvas(size, QImage::Format_ARGB32_Premultiplied);
      canvas.fill(Qt::transparent);
      {
        QPainter p(&canvas);
        SplashFrame frame;
        frame.t = t;
        frame.seed = 0.42;
        frame.logo = splashLogoRect(QSizeF(size));
        frame.centre = splashLogoCentre(QSizeF(size));
        frame.pixels = logo.constBits();
        frame.width = logo.width();
        frame.height = logo.height();
        frame.image = &logo;
        effect.overlay(p, QSizeF(size), frame);
      }
      bool drawn = false;
      for (int y = 0; y < canvas.height() && !drawn; ++y)
        for (int x = 0; x < canvas.width() && !drawn; ++x) drawn = qAlpha(canvas.pixel(x, y)) != 0;
      // Nothing at the very start (flight, beams and balls begin later), something midway,
      // nothing once the fade is complete.
      EXPECT_EQ(drawn, t == 0.5) << effect.shaderAsset << " t=" << t;
    }
  }
}

TEST(LaunchTouchProbe, OnlyAPressHeldLongEnoughIsDeliveredAndOnlyOnce) {
  LaunchTouchProbe probe;
  probe.install();
  QWidget window;
  QWindow* handle = showAsWindow(window, QSize(300, 500));
  ASSERT_TRUE(handle);
  const qreal dpr = handle->devicePixelRatio();
  const auto send = [handle](QEvent::Type type, QPointF at) { sendMouse(handle, type, at); };
  std::vector<QPointF> delivered;
  probe.listen([&](QPointF at) { delivered.push_back(at); });

  send(QEvent::MouseButtonPress, {10, 10});  // released before the hold: forgotten
  spin(80);
  send(QEvent::MouseButtonRelease, {10, 10});
  spin(LaunchTouchProbe::kHoldMs + 100);
  EXPECT_TRUE(delivered.empty());

  send(QEvent::MouseButtonPress, {20, 30});
  send(QEvent::MouseButtonPress, {200, 300});  // a second press while one is held: ignored
  EXPECT_TRUE(waitUntil([&] { return !delivered.empty(); }, 2000));
  send(QEvent::MouseButtonRelease, {20, 30});
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0], QPointF(20, 30) * dpr);
  EXPECT_FALSE(probe.active());

  send(QEvent::MouseButtonPress, {40, 40});  // after a delivery nothing more is watched
  spin(LaunchTouchProbe::kHoldMs + 100);
  send(QEvent::MouseButtonRelease, {40, 40});
  EXPECT_EQ(delivered.size(), 1u);
}

TEST(LaunchTouchProbe, APressHeldBeforeTheListenerExistsWaitsForIt) {
  LaunchTouchProbe probe;
  probe.install();
  QWidget window;
  QWindow* handle = showAsWindow(window, QSize(200, 200));
  ASSERT_TRUE(handle);
  sendMouse(handle, QEvent::MouseButtonPress, QPointF(50, 60));
  spin(LaunchTouchProbe::kHoldMs + 100);
  std::optional<QPointF> delivered;
  probe.listen([&](QPointF at) { delivered = at; });
  EXPECT_FALSE(delivered);  // never from inside listen()
  EXPECT_TRUE(waitUntil([&] { return delivered.has_value(); }, 1000));
  EXPECT_EQ(*delivered, QPointF(50, 60) * handle->devicePixelRatio());
}

// The intro under each way its shader can turn out: it never outlasts its effect when the
// shader cannot be had, and it reports its end exactly once.
TEST(SplashIntro, FallsBackAtOnceAndEndsExactlyOnce) {
  QImage logo = QCoro::waitFor(loadSplashImage());
  ASSERT_FALSE(logo.isNull());
  const struct {
    const char* name;
    const char* effect;
    bool reducedMotion;
    std::optional<int> loadAfterMs, failAfterMs;
    bool endsEarly;    // before the effect's timeline is through
    bool shaderShown;  // a shader frame was on show at some point
  } cases[] = {
      {"no context", "rotozoom", false, std::nullopt, 0, true, false},
      {"compile error after a slow context", "rotozoom", false, std::nullopt, 600, true, false},
      {"reduced motion", "starfield", true, 0, std::nullopt, true, false},
      {"program ready after the effect", "raster", false, 2000, std::nullopt, false, false},
      {"program ready at once", "raster", false, 0, std::nullopt, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int ends = 0;
    int renders = 0;
    bool sawShader = false;
    SplashIntro::Options options;
    options.reducedMotion = c.reducedMotion;
    options.renderer = [&](const SplashEffect&, const QImage&, double) {
      auto r = std::make_unique<ScriptedRenderer>();
      r->loadAfterMs = c.loadAfterMs;
      r->failAfterMs = c.failAfterMs;
      r->renders = &renders;
      return r;
    };
    auto* intro = new SplashIntro(
        effectNamed(c.effect), logo, [&] { ++ends; }, nullptr, options);
    intro->resize(360, 480);
    intro->show();
    EXPECT_TRUE(playToEnd(intro, ends, sawShader, 8000));
    EXPECT_EQ(intro->t() < 1, c.endsEarly);
    EXPECT_EQ(sawShader, c.shaderShown);
    EXPECT_EQ(intro->failed(), c.failAfterMs.has_value());
    if (!c.shaderShown) {
      EXPECT_EQ(renders, 0);
    }
    if (c.endsEarly) {
      // The still splash shows the whole logo: the word band below the emblem is drawn.
      const QImage shot = intro->grab().toImage();
      const QRectF logoRect = splashLogoRect(QSizeF(intro->size()));
      bool word = false;
      for (int x = int(logoRect.left() + 60); x < int(logoRect.right() - 60) && !word; ++x)
        word = shot.pixelColor(x, int(logoRect.top() + 0.64 * 250)) != SplashIntro::background();
      EXPECT_TRUE(word);
    }
    spin(300);
    EXPECT_EQ(ends, 1);
    delete intro;
  }
}

// ---------------------------------------------------------------- welcome tour

QCoro::Task<ClientVersion> versionWith(std::optional<QString> build) {
  co_return ClientVersion{QStringLiteral("1.0.0"), build};
}

OnboardingPages* tourIn(QWidget& window) { return window.findChild<OnboardingPages*>(); }

// Closes the tour the way the case says: through every page, or by Skip.
void closeTour(OnboardingPages* tour, bool throughEveryPage) {
  if (!throughEveryPage) {
    tour->skipButton()->click();
    return;
  }
  for (int page = 0; page < Onboarding::kPages - 1; ++page) {
    EXPECT_EQ(tour->nextButton()->text(), QStringLiteral("Next"));
    tour->nextButton()->click();
    ASSERT_TRUE(waitUntil([&] { return tour->currentIndex() == page + 1; }, 2000));
  }
  EXPECT_EQ(tour->nextButton()->text(), QStringLiteral("Get started"));
  tour->nextButton()->click();
}

TEST(Onboarding, ShowsOncePerBuild) {
  UserSettings* us = UserSettings::instance();
  us->setOnboardingSeenBuild(QString());
  QWidget window;
  window.resize(480, 640);
  window.show();
  const struct {
    const char* name;
    std::optional<QString> build;
    bool shows;
    bool throughEveryPage;
    QString seenAfter;
  } cases[] = {
      {"first launch of build 42", QStringLiteral("42"), true, true, QStringLiteral("42")},
      {"next launch of build 42", QStringLiteral("42"), false, false, QStringLiteral("42")},
      {"an update to build 43", QStringLiteral("43"), true, false, QStringLiteral("43")},
      {"no build number known", std::nullopt, false, false, QStringLiteral("43")},
      {"an empty build number", QString(), false, false, QStringLiteral("43")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QCoro::Task<void> showing =
        Onboarding::maybeShow(&window, [b = c.build] { return versionWith(b); });
    if (c.shows) {
      ASSERT_TRUE(waitUntil([&] { return tourIn(window) != nullptr; }, 2000));
      spin(400);  // faded in
      saveGrab(&window, QStringLiteral("onboarding_%1.png").arg(*c.build));
      EXPECT_NE(us->onboardingSeenBuild(), c.seenAfter);  // stored when it closes
      closeTour(tourIn(window), c.throughEveryPage);
    } else {
      spin(100);
      EXPECT_EQ(tourIn(window), nullptr);
    }
    QCoro::waitFor(std::move(showing));
    EXPECT_EQ(us->onboardingSeenBuild(), c.seenAfter);
    EXPECT_TRUE(waitUntil([&] { return tourIn(window) == nullptr; }, 2000));
  }
}

TEST(Onboarding, AWindowClosedWhileTheTourIsOpenStoresNothing) {
  UserSettings* us = UserSettings::instance();
  us->setOnboardingSeenBuild(QStringLiteral("7"));
  auto* window = new QWidget;
  window->resize(480, 640);
  window->show();
  QCoro::Task<void> showing =
      Onboarding::maybeShow(window, [] { return versionWith(QStringLiteral("8")); });
  ASSERT_TRUE(waitUntil([&] { return tourIn(*window) != nullptr; }, 2000));
  delete window;
  QCoro::waitFor(std::move(showing));
  EXPECT_EQ(us->onboardingSeenBuild(), QStringLiteral("7"));
}

// Laid over a light page (black words on white, as the Home screen in the light theme), the
// tour's barrier leaves nothing of the page to read, and the tour's own text reads.
TEST(Onboarding, WhatLiesUnderTheTourFadesOutAndItsTextReads) {
  QWidget window;
  window.resize(900, 640);
  window.setStyleSheet(QStringLiteral("QWidget#under { background: white; color: black; }"));
  auto* under = new QLabel(QStringLiteral("Featured today"), &window);
  under->setObjectName(QStringLiteral("under"));
  QFont big = under->font();
  big.setPixelSize(48);
  big.setBold(true);
  under->setFont(big);
  under->setGeometry(0, 60, 420, 100);  // where the tour draws nothing of its own
  window.show();
  QFuture<bool> closed = Onboarding::push(&window, ClientVersion{QStringLiteral("1.0"), QStringLiteral("7")});
  ASSERT_TRUE(waitUntil([&] { return tourIn(window) != nullptr; }, 2000));
  ASSERT_TRUE(waitUntil(
      [&] {
        auto* fade = qobject_cast<QGraphicsOpacityEffect*>(tourIn(window)->graphicsEffect());
        return fade && fade->opacity() == 1.0;
      },
      10000));
  const QImage shot = window.grab().toImage();
  saveGrab(&window, QStringLiteral("onboarding_over_light.png"));
  QColor darkest = Qt::white, lightest = Qt::black;
  for (int y = 60; y < 160; ++y)
    for (int x = 0; x < 420; ++x) {
      const QColor c = shot.pixelColor(x, y);
      if (c.lightness() < darkest.lightness()) darkest = c;
      if (c.lightness() > lightest.lightness()) lightest = c;
    }
  EXPECT_LT(contrastRatio(lightest, darkest), 1.1)
      << lightest.name().toStdString() << " over " << darkest.name().toStdString();
  // The first page's text against what lies behind it.
  QLabel* body = nullptr;
  for (QLabel* l : tourIn(window)->findChildren<QLabel*>())
    if (l->text() == l10n().onboardingBetaBody()) body = l;
  ASSERT_TRUE(body);
  const QRect r(body->mapTo(&window, QPoint(0, 0)), body->size());
  const QColor behind = shot.pixelColor(r.left() + 1, r.top() + 1);
  EXPECT_GE(contrastRatio(body->palette().color(body->foregroundRole()), behind), 4.5);
  closeTour(tourIn(window), false);
  EXPECT_TRUE(waitUntil([&] { return closed.isFinished(); }, 2000));
}

// ---------------------------------------------------------------- release notes

void restartSettingsWith(std::optional<qint64> notesShown) {
  UserSettings::shutdown();
  auto prefs = PreferenceStore::inMemory();
  if (notesShown) prefs->setValue(QStringLiteral("app.release_notes_shown"), *notesShown);
  UserSettings::initInMemory(std::move(prefs), nullptr);
}

// The gate as start-up builds it, with the release notes' hooks and an intro over in 350 ms,
// shown; its shell knows the build `version` names, its screens and account are left out.
struct NotesGate {
  struct Fakes : FakeShellServices {
    Onboarding::VersionSource version;
    QCoro::Task<ClientVersion> clientVersion() override {
      if (!version) co_return ClientVersion{};
      co_return co_await version();
    }
  } fakes;
  std::unique_ptr<SplashGate> gate;
};

std::unique_ptr<NotesGate> shownNotesGate(Onboarding::VersionSource version = {},
                                          const QImage& logo = QCoro::waitFor(loadSplashImage())) {
  SplashGate::Hooks hooks = releaseNotesGateHooks();
  hooks.effect = &splashEffects()[0];
  hooks.intro.reducedMotion = true;
  auto owned = std::make_unique<NotesGate>();
  owned->fakes.version = std::move(version);
  owned->gate = std::make_unique<SplashGate>(logo, owned->fakes.wiring(), hooks);
  owned->gate->resize(520, 760);
  owned->gate->show();
  return owned;
}

TEST(ReleaseNotes, ShowAfterTheIntroUntilDismissedOnce) {
  const struct {
    std::optional<qint64> stored;
    bool pending;
  } cases[] = {{std::nullopt, true}, {6, true}, {7, false}, {8, false}};
  for (const auto& c : cases) {
    restartSettingsWith(c.stored);
    EXPECT_EQ(releaseNotesPending(), c.pending) << c.stored.value_or(-1);
  }

  restartSettingsWith(6);
  TestAccess<datareset::WipedThisRun>::set(true);  // the dimmer bullet about the reset shows too
  const auto owned = shownNotesGate();
  SplashGate& gate = *owned->gate;
  ASSERT_TRUE(waitUntil([&] { return gate.notesShown(); }, 3000));
  auto* notes = gate.findChild<ReleaseNotesSplash*>();
  ASSERT_NE(notes, nullptr);
  spin(50);
  saveGrab(&gate, QStringLiteral("release_notes.png"));
  const auto shows = [notes](const QString& text) {
    for (const QLabel* l : notes->findChildren<QLabel*>())
      if (l->text().contains(text)) return true;
    return false;
  };
  EXPECT_TRUE(shows(l10n().releaseNotesV7Database()));
  EXPECT_TRUE(shows(l10n().releaseNotesDataReset()));
  TestAccess<datareset::WipedThisRun>::set(false);
  notes->dismissButton()->click();
  EXPECT_FALSE(gate.notesShown());
  EXPECT_FALSE(releaseNotesPending());
  spin(20);

  // Reopened from About: the notes without the logo, nothing stored.
  restartSettingsWith(6);
  showReleaseNotes(&gate);
  auto* page = gate.findChild<ReleaseNotesSplash*>();
  ASSERT_NE(page, nullptr);
  page->dismissButton()->click();
  EXPECT_TRUE(waitUntil([&] { return gate.findChild<ReleaseNotesSplash*>() == nullptr; }, 1000));
  EXPECT_TRUE(releaseNotesPending());
}

// Once the intro is over and the notes have come up (or were not due), nothing draws the
// launch picture again: the gate lets go of it instead of keeping it for the run.
TEST(ReleaseNotes, TheGateLetsGoOfTheLaunchPictureOnceTheIntroIsOver) {
  for (const qint64 stored : {6, 7}) {
    SCOPED_TRACE(stored);
    restartSettingsWith(stored);
    const QImage logo = QCoro::waitFor(loadSplashImage());
    ASSERT_FALSE(logo.isNull());
    const auto owned = shownNotesGate({}, logo);
    SplashGate& gate = *owned->gate;
    ASSERT_TRUE(waitUntil([&] { return gate.introDone(); }, 3000));
    EXPECT_EQ(gate.notesShown(), stored == 6);
    spin(50);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(logo.isDetached()) << "the picture is still held";
  }
}

// The notes announce nothing this build lacks: no MT-32 engine, no SNDH or SoundMon player,
// no other desktop system's mini player; in no language.
TEST(ReleaseNotes, SayOnlyWhatThisBuildDoes) {
  restartSettingsWith(6);
  const auto owned = shownNotesGate();
  SplashGate& gate = *owned->gate;
  ASSERT_TRUE(waitUntil([&] { return gate.notesShown(); }, 3000));
  QStringList shown;
  for (const QLabel* l : gate.findChild<ReleaseNotesSplash*>()->findChildren<QLabel*>())
    shown << l->text();
  EXPECT_TRUE(shown.join('\n').contains(QStringLiteral("Always on top")));
  const QStringList lacking = {QStringLiteral("MT-32"), QStringLiteral("sndh"),
                               QStringLiteral("SoundMon"), QStringLiteral("Mac")};
  for (const char* lang : {"cs", "da", "de", "en", "es", "fi", "fr", "hu", "it", "ja", "ko", "nl",
                           "no", "pl", "pt", "ru", "sv", "zh"}) {
    const auto texts = lookupAppLocalizations(AppLocale::fromTag(QString::fromLatin1(lang)));
    for (const QString& bullet : releaseNotesBullets(*texts))
      for (const QString& word : lacking)
        EXPECT_FALSE(bullet.contains(word)) << lang << ": " << bullet.toStdString();
  }
  for (const QString& text : shown)
    for (const QString& word : lacking) EXPECT_FALSE(text.contains(word)) << text.toStdString();
}

// A first start with release notes waiting: the notes show after the intro, and the welcome
// tour only once they are dismissed, never over them.
TEST(ReleaseNotes, TheWelcomeTourWaitsUntilTheNotesAreDismissed) {
  restartSettingsWith(6);
  UserSettings::instance()->setOnboardingSeenBuild(QString());
  const auto owned = shownNotesGate([] { return versionWith(QStringLiteral("42")); });
  SplashGate& gate = *owned->gate;
  ASSERT_TRUE(waitUntil([&] { return gate.notesShown(); }, 3000));
  spin(Onboarding::kDelayMs + 600);
  EXPECT_EQ(tourIn(gate), nullptr) << "the tour was laid over the release notes";
  gate.findChild<ReleaseNotesSplash*>()->dismissButton()->click();
  ASSERT_TRUE(waitUntil([&] { return tourIn(gate) != nullptr; }, 3000))
      << "no tour once the notes were dismissed";
  closeTour(tourIn(gate), false);
  EXPECT_TRUE(waitUntil([&] { return tourIn(gate) == nullptr; }, 2000));
}

}  // namespace
