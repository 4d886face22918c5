// The player's sheets and modes as a person sees them: each is built over a window of a
// wide and a narrow size, in English and German, and grabbed to PNG under the test output
// folder; the checks are what a grab must show (texts in place, nothing clipped away).
#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>
#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <cstring>

#include "support/catalogue_access.h"
#include "engine/fake_engine.h"
#include "l10n/app_localizations.h"
#include "persistence/local_db.h"
#include "persistence/user_settings.h"
#include "platform/method_channel.h"
#include "platform/window_control.h"
#include "playback/player_controller.h"
#include "player/fullscreen_seek_bar.h"
#include "player/mini_window.h"
#include "player/mini_window_widgets.h"
#include "player/player_options_sheet.h"
#include "player/player_tint.h"
#include "player/track_info_sheet.h"
#include "player/transport_controls.h"
#include "player/video_panel.h"
#include "player/voices_sheet.h"
#include "shown_colours.h"
#include "still_player.h"
#include "ui/list_row.h"
#include "ui/theme.h"

namespace {

QString outDir() {
  QString dir = qEnvironmentVariable("QUAVEN_TEST_OUTPUT");
  if (dir.isEmpty()) dir = QDir::tempPath();
  dir += QStringLiteral("/player_modes");
  QDir().mkpath(dir);
  return dir;
}

void wait(int ms) { QTest::qWait(ms); }

int copyName(const QString& s, char* buf, int cap) {
  const QByteArray b = s.toUtf8().left(cap - 1);
  std::memcpy(buf, b.constData(), b.size());
  buf[b.size()] = 0;
  return b.size();
}

struct Lang {
  const char* code;
};

class Grabs : public ::testing::TestWithParam<const char*> {
protected:
  void SetUp() override {
    setCurrentAppLocale(AppLocale::fromTag(QString::fromLatin1(GetParam())));
    Theme::apply(qApp, ColorScheme::fromSeed(Theme::seed(), Brightness::Dark));
    UserSettings::initInMemory();
    // An 8-voice tune on two chips, voice 3 muted.
    fake.quaven_voice_count = [] { return 8; };
    fake.quaven_get_voice_mute_mask = [this] { return int64_t(mask); };
    fake.quaven_set_voice_mute_mask = [this](int64_t m) { mask = uint64_t(m); };
    fake.quaven_chip_count = [] { return 2; };
    fake.quaven_chip_voice_start = [](int i) { return i * 4; };
    fake.quaven_chip_voice_count = [](int) { return 4; };
    fake.quaven_chip_name = [](int i, char* b, int cap) {
      return copyName(i == 0 ? QStringLiteral("Paula") : QStringLiteral("OPL3"), b, cap);
    };
    fake.quaven_voice_name = [](int v, char* b, int cap) {
      static const char* names[] = {"Kick", "Snare", "Bass", "Lead", "Pad", "", "Arp", "FX"};
      return copyName(QString::fromLatin1(names[v % 8]), b, cap);
    };
    fake.quaven_track_message = [] {
      return "Orders: 24  Patterns: 18\n\nInstruments:\n01: Kick drum\n02: Snare\n03: Bass "
             "line\n04: Lead\n\nSamples:\n01: kick.wav\n02: snare.wav";
    };
    fake.quaven_loaded_files_json = [] { return "[{\"name\":\"toccata.xm\",\"size\":1536000}]"; };
    fake.quaven_openmpt_active_instruments = [](uint8_t* buf, int32_t) {
      buf[0] = 2;
      buf[1] = 3;
      return 2;
    };
    audio = fake.bind();
    TrackLoad load;
    load.track.filePath = QStringLiteral("/music/online/Demo/toccata.xm");
    load.track.title = QStringLiteral("Toccata in Chip Minor");
    load.track.artist = QStringLiteral("Purple Motion & Skaven");
    load.track.album = QStringLiteral("Second Reality");
    load.track.onlineId = QStringLiteral("song-1");
    load.track.durationS = 185.0;
    controller = std::make_unique<PlayerController>(&engine);
    controller->loadFile(load);
  }
  void TearDown() override { setCurrentAppLocale(AppLocale::fromTag(QStringLiteral("en"))); }

  QString name(const QString& what, int width) const {
    return QStringLiteral("%1/%2_%3_%4.png")
        .arg(outDir(), what, QString::fromLatin1(GetParam()))
        .arg(width);
  }
  std::unique_ptr<QWidget> window(QSize size) {
    auto w = std::make_unique<QWidget>();
    w->setAutoFillBackground(true);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, QColor(22, 10, 30));
    w->setPalette(pal);
    w->resize(size);
    w->show();
    return w;
  }
  void save(QWidget* w, const QString& file) {
    const QImage img = w->grab().toImage();
    ASSERT_FALSE(img.isNull());
    ASSERT_TRUE(img.save(file)) << file.toStdString();
  }

  ::FakeEngine fake;
  std::unique_ptr<QuavenAudio> audio;
  uint64_t mask = 0b1000;
  StillEngine engine;
  std::unique_ptr<PlayerController> controller;
};

const QSize kSizes[] = {QSize(1280, 800), QSize(420, 800)};

TEST_P(Grabs, VoicesSheet) {
  for (const QSize size : kSizes) {
    auto w = window(size);
    VoicesSheet::show(w.get(), *audio);
    wait(400);
    auto* sheet = w->findChild<VoicesSheet*>();
    ASSERT_TRUE(sheet);
    const QList<VoicePill*> pills = sheet->findChildren<VoicePill*>();
    ASSERT_EQ(pills.size(), 8);
    EXPECT_FALSE(pills[3]->isOn());
    // A long press solos; the pills are built again with the solo mark.
    QPointer<VoicePill> held(pills[1]);
    QTest::mousePress(held, Qt::LeftButton);
    wait(VoicePill::kLongPressMs + 100);
    if (held) QTest::mouseRelease(held, Qt::LeftButton);  // rebuilt under the finger
    wait(50);
    EXPECT_EQ(mask, 0b11111101u);
    const QList<VoicePill*> after = sheet->findChildren<VoicePill*>();
    ASSERT_EQ(after.size(), 8);
    EXPECT_TRUE(after[1]->isSolo());
    for (VoicePill* p : after) EXPECT_GT(p->width(), 0);
    save(w.get(), name(QStringLiteral("voices"), size.width()));
    // A click ends the solo and mutes the voice.
    QTest::mouseClick(after[2], Qt::LeftButton);
    wait(50);
    EXPECT_EQ(mask, 0b11111001u & 0b11111111u);
    mask = 0b1000;
  }
}

// A tune whose engine reports voices and no chips: the sheet shows its header alone,
// on the sheet's own colour, and its header button reads after a click, in both themes.
TEST_P(Grabs, VoicesWithoutChipsOnATint) {
  fake.quaven_chip_count = [] { return 0; };
  audio = fake.bind();
  struct Restore {
    ~Restore() {
      PlayerTint::clear();
      Theme::apply(qApp, ColorScheme::fromSeed(Theme::seed(), Brightness::Dark));
    }
  } restore;
  for (Brightness b : {Brightness::Light, Brightness::Dark})
    for (const std::optional<QColor> seed : {std::optional<QColor>(), std::optional(QColor(150, 150, 20))}) {
      SCOPED_TRACE(std::string(b == Brightness::Light ? "light" : "dark") + (seed ? " tinted" : ""));
      Theme::apply(qApp, ColorScheme::fromSeed(Theme::seed(), b));
      PlayerTint::publish(seed, std::nullopt);
      auto w = window(QSize(1280, 800));
      VoicesSheet::show(w.get(), *audio);
      wait(400);
      auto* sheet = w->findChild<VoicesSheet*>();
      ASSERT_TRUE(sheet);
      EXPECT_TRUE(sheet->findChildren<VoicePill*>().isEmpty());
      // Under the header's divider, down to the sheet's bottom edge: the sheet alone.
      QFrame* divider = nullptr;
      for (QFrame* f : sheet->findChildren<QFrame*>())
        if (f->height() == 1 && f->isVisible()) divider = f;
      ASSERT_TRUE(divider);
      QWidget* panel = sheet->parentWidget();
      ASSERT_TRUE(QTest::qWaitFor([&] { return panel->geometry().bottom() == w->height() - 1; }))
          << "the sheet never rose whole";
      const QImage shown = shownArea(panel);
      const QColor ground = shownGround(shown);
      int off = 0;
      for (int y = divider->mapTo(panel, QPoint(0, 2)).y(); y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
          if (contrastRatio(QColor::fromRgb(shown.pixel(x, y)), ground) > 1.1) ++off;
      EXPECT_EQ(off, 0) << "a box under the header";
      auto* all = sheet->findChild<QToolButton*>();
      ASSERT_TRUE(all);
      EXPECT_GE(shownContrast(all), 4.5) << all->text().toStdString() << " " << shownGround(shownArea(all)).name().toStdString();
      const QPoint at = all->mapTo(w.get(), all->rect().center());
      QTest::mouseMove(w->windowHandle(), at);
      QTest::mouseClick(w->windowHandle(), Qt::LeftButton, {}, at);
      wait(50);
      EXPECT_GE(shownContrast(all), 4.5) << all->text().toStdString() << " after a click";
      save(w.get(), name(QStringLiteral("voices_no_chips") + (seed ? "_tint" : ""),
                         b == Brightness::Light ? 1 : 2));
    }
}

TEST_P(Grabs, TrackInfoSheet) {
  // The last size is a short window, where the text is longer than the sheet.
  for (const QSize size : {kSizes[0], kSizes[1], QSize(480, 320)}) {
    auto w = window(size);
    TrackInfoSheet::show(w.get(), controller.get(), *audio);
    auto* sheet = w->findChild<TrackInfoSheet*>();
    ASSERT_TRUE(sheet);
    // The focus in the text, as a keyboard user finds it.
    auto* view = sheet->findChild<QTextEdit*>();
    ASSERT_TRUE(view);
    view->setFocus();
    if (sheet->text().isEmpty()) {
      QSignalSpy ready(sheet, &TrackInfoSheet::textReady);
      ASSERT_TRUE(ready.wait(3000));
    }
    wait(400);
    EXPECT_TRUE(sheet->text().contains(QStringLiteral("toccata.xm  (1.5 MB)")));
    // The text opens at its top.
    if (size.height() == 320) {
      EXPECT_GT(view->verticalScrollBar()->maximum(), 0) << "a text longer than the sheet";
    }
    EXPECT_EQ(view->verticalScrollBar()->value(), 0);
    EXPECT_EQ(view->cursorForPosition(QPoint(4, 4)).blockNumber(), 0);
    save(w.get(), name(QStringLiteral("track_info"), size.width()));
  }
}

TEST_P(Grabs, OptionsSheet) {
  for (const QSize size : kSizes) {
    auto w = window(size);
    PlayerOptionsActions actions;
    actions.onViewAlbum = [](AlbumRef) {};
    actions.onViewArtist = [](QString) {};
    actions.onViewSubsongs = [] {};
    actions.onRedownload = [] {};
    actions.onOpenSettings = [] {};
    actions.onOpenEngineSettings = [](QString) {};
    PlayerOptionsSheet::show(w.get(), controller.get(), actions);
    wait(500);
    auto* sheet = w->findChild<PlayerOptionsSheet*>();
    ASSERT_TRUE(sheet);
    QStringList titles;
    for (ListRow* r : sheet->findChildren<ListRow*>()) titles << r->title();
    const AppLocalizations& t = l10n();
    EXPECT_TRUE(titles.contains(t.trackOptionsAddToLibrary()));
    EXPECT_TRUE(titles.contains(t.playerViewSubsongs()));
    EXPECT_EQ(titles.count(t.trackOptionsViewArtist()), 2);  // a catalogue song: every name
    EXPECT_TRUE(titles.contains(t.playerRedownload()));
    EXPECT_TRUE(titles.contains(t.playerEngineSettings()));
    EXPECT_TRUE(titles.contains(t.trackOptionsDeleteDownload()));
    save(w.get(), name(QStringLiteral("options"), size.width()));
  }
  // The light theme under an artwork tint: the rows take the sheet's dark tinted scheme.
  Theme::apply(qApp, ColorScheme::fromSeed(Theme::seed(), Brightness::Light));
  PlayerTint::publish(QColor(0xc08030), QColor(0x3080c0));
  auto w = window(kSizes[1]);
  PlayerOptionsSheet::show(w.get(), controller.get(), PlayerOptionsActions{});
  wait(500);
  auto* sheet = w->findChild<PlayerOptionsSheet*>();
  ASSERT_TRUE(sheet);
  // Rows take the sheet's scheme, not the light app theme's dark-on-white.
  ListRow* row = sheet->findChild<ListRow*>(QStringLiteral("options-library"));
  ASSERT_TRUE(row);
  EXPECT_EQ(row->palette().color(QPalette::WindowText), PlayerTint::themeOf()->onSurface);
  save(w.get(), name(QStringLiteral("options_light_tint"), kSizes[1].width()));
  PlayerTint::clear();
}

// The options sheet is worked by the keys from the moment it opens: the focus is on its
// first row, not on the scrolling list around the rows; Down goes to the next row, and the
// rows made anew once the library answered keep the keyboard's place.
TEST_P(Grabs, OptionsSheetOpensOnItsFirstRow) {
  QTemporaryDir home;
  LocalDb db(home.path() + "/quaven_local.db");
  ASSERT_TRUE(QCoro::waitFor(db.initialize()));
  TestAccess<QuavenDb>::setLibrary(&db);
  auto w = window(kSizes[1]);
  w->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
  // The window holds the keyboard before the sheet opens, as the player that opens it does.
  w->setFocusPolicy(Qt::StrongFocus);
  w->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == w.get(); }));
  PlayerOptionsSheet::show(w.get(), controller.get(), PlayerOptionsActions{});
  auto* sheet = w->findChild<PlayerOptionsSheet*>();
  ASSERT_TRUE(sheet);
  const bool answered = QTest::qWaitFor([&] { return sheet->isChecked(); }, 3000);
  TestAccess<QuavenDb>::setLibrary(nullptr);
  ASSERT_TRUE(answered);
  wait(50);
  const auto rows = [&] {
    QList<ListRow*> out;
    for (ListRow* r : sheet->findChildren<ListRow*>())
      if (r->isVisible()) out << r;
    return out;
  };
  ASSERT_GE(rows().size(), 2);
  EXPECT_EQ(QApplication::focusWidget(), rows()[0]) << "the sheet opened with the focus off its rows";
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
  EXPECT_EQ(QApplication::focusWidget(), rows()[1]);
}

TEST_P(Grabs, FullscreenTransportBar) {
  for (const QSize size : kSizes) {
    auto w = window(size);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, Qt::black);
    w->setPalette(pal);
    auto* bar =
        new FullscreenTransportBar(controller.get(), nullptr, QStringLiteral("test"), w.get());
    bar->setGeometry(0, size.height() - 110, size.width(), 100);
    bar->show();
    wait(50);
    EXPECT_EQ(bar->seekBar()->totalText(), QStringLiteral("3:05"));
    save(w.get(), name(QStringLiteral("fullscreen_bar"), size.width()));
  }
}

TEST_P(Grabs, VideoPanelWithoutWebEngine) {
  for (const QSize size : kSizes) {
    auto w = window(size);
    VideoPlayerPanel::Options o;
    SongVideo a;
    a.url = QStringLiteral("https://youtu.be/dQw4w9WgXcQ");
    a.title = QStringLiteral("Second Reality — the demo");
    SongVideo b;
    b.url = QStringLiteral("https://vimeo.com/76979871");
    o.videos = {a, b};
    o.onToggleFullScreen = [](int) {};
    o.compact = size.width() < 600;
    auto* panel = new VideoPlayerPanel(o, w.get());
    panel->setGeometry(0, 0, size.width(), size.width() * 9 / 16);
    panel->show();
    wait(350);
    // Offscreen there is no display for the web engine: the panel says so.
    EXPECT_TRUE(videoview::unavailableReason());
    EXPECT_TRUE(panel->coverShown());
    EXPECT_TRUE(panel->chromeVisible());
    save(w.get(), name(QStringLiteral("video_unavailable"), size.width()));
    // The host turns it full screen: full-size metrics, and the button now leads back.
    auto* full = panel->findChild<QToolButton*>(QStringLiteral("video-fullscreen"));
    ASSERT_TRUE(full);
    panel->setForm(false, true);
    EXPECT_EQ(full->toolTip(), l10n().vizFullscreen());
    EXPECT_EQ(full->iconSize(), QSize(20, 20));
    // Inline its corners are rounded off; full screen it is square.
    EXPECT_FALSE(panel->mask().contains(QPoint(0, 0)));
    EXPECT_TRUE(panel->mask().contains(QPoint(panel->width() / 2, 1)));
    panel->setForm(true, false);
    EXPECT_EQ(full->toolTip(), l10n().vizExitFullscreen());
    EXPECT_EQ(full->iconSize(), QSize(24, 24));
    EXPECT_TRUE(panel->mask().isEmpty());
    panel->setGeometry(w->rect());
    wait(50);
    save(w.get(), name(QStringLiteral("video_fullscreen"), size.width()));
  }
}

TEST_P(Grabs, MiniWindowContent) {
  MiniWindow unit;  // not set up: its players show without a window to shrink
  struct Form {
    const char* name;
    bool viz;
    QSize size;
  };
  for (const Form f : {Form{"mini_compact", false, QSize(440, 132)},
                       Form{"mini_compact_wide", false, QSize(640, 170)},
                       Form{"mini_viz", true, QSize(480, 360)}}) {
    UserSettings::instance()->setMiniWindowVizMode(f.viz);
    MiniWindowPlayer player(controller.get(), nullptr);
    player.resize(f.size);
    player.show();
    wait(120);
    // Arming follows the show by a few events, later on a busy machine.
    EXPECT_TRUE(QTest::qWaitFor([&] { return player.vizArmed() == f.viz; })) << f.name;
    const QImage img = player.grab().toImage();
    ASSERT_TRUE(img.save(QStringLiteral("%1/%2_%3.png")
                             .arg(outDir(), QLatin1String(f.name), QLatin1String(GetParam()))));
  }
  UserSettings::instance()->setMiniWindowVizMode(false);
}

INSTANTIATE_TEST_SUITE_P(Languages, Grabs, ::testing::Values("en", "de"));

}  // namespace

namespace {

// On a real X screen without a window manager (run under Xvfb with QT_QPA_PLATFORM=xcb):
// the whole screen grabbed with the application window, then with the mini window that
// replaces it, then after leaving. Skipped on other platforms.
TEST_P(Grabs, MiniWindowOnTheScreen) {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs X";
  QWidget top;
  top.setWindowTitle(QStringLiteral("Quaven"));
  auto* content = new QLabel(QStringLiteral("the application"));
  content->setAlignment(Qt::AlignCenter);
  content->setStyleSheet(QStringLiteral("background: #2a1438; color: white; font-size: 28px;"));
  auto* host = new MiniWindowHost(
      [this] { return new MiniWindowPlayer(controller.get(), nullptr); }, content, &top);
  auto* lay = new QVBoxLayout(&top);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->addWidget(host);
  top.setGeometry(120, 60, 900, 680);
  top.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&top));
  WindowControl::setWindow(&top);
  MethodChannelRegistry registry;
  MiniWindow unit;
  unit.init(&registry);
  const QRect before = top.geometry();
  const auto shot = [&](const char* what) {
    wait(300);
    QGuiApplication::primaryScreen()->grabWindow(0).save(
        QStringLiteral("%1/xvfb_%2_%3.png")
            .arg(outDir(), QLatin1String(what), QLatin1String(GetParam())));
  };
  shot("normal");
  QCoro::waitFor(MiniWindow::instance().enter(top.size()));
  shot("mini");
  EXPECT_EQ(top.size(), QSize(440, 132));
  EXPECT_TRUE(top.windowFlags().testFlag(Qt::FramelessWindowHint));
  QCoro::waitFor(MiniWindow::instance().exit());
  shot("restored");
  EXPECT_EQ(top.geometry(), before);
  WindowControl::setWindow(nullptr);
}

}  // namespace
