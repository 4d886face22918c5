// Every page of the Settings and About tabs (the engine pages and the playable formats too), pushed on a navigator in a shown window as a
// tap on its tile does: the time from the tap to the page's first painted frame, then, on
// the pages with sliders, the longest frame while the first slider is dragged from one end
// to the other (each step: one mouse move and the repaint it causes). Goal: no frame over
// 16 ms. The pages read real settings and the library database (opened in a temporary
// folder); the application's theme is applied, so rows paint as they do for a user.
#include <QApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QScrollArea>
#include <QSlider>
#include <QStandardPaths>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTemporaryDir>
#include <QThread>
#include <QVBoxLayout>
#include <cstdio>
#include <string>

#include "catalogue/quaven_db.h"
#include "persistence/local_db.h"
#include "persistence/user_settings.h"
#include "settings/about_screen.h"
#include "settings/engine_formats_screen.h"
#include "settings/engine_pages.h"
#include "settings/mt32_rom_manager.h"
#include "settings/settings_context.h"
#include "settings/settings_screen.h"
#include "settings/settings_sections.h"
#include "settings/soundfont_manager.h"
#include "settings/storage_screen.h"
#include "ui/navigator.h"
#include "ui/theme.h"
#include "ui_thread_timing.h"
#include "support/catalogue_access.h"

namespace {

class PaintProbe : public QObject {
public:
  explicit PaintProbe(QWidget* w) { w->installEventFilter(this); }
  bool painted = false;

protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Paint && !painted) {
      static_cast<QWidget*>(o)->removeEventFilter(this);
      painted = true;
    }
    return false;
  }
};

struct PageTiming {
  double buildMs = -1;  // the page made, before it is shown
  double firstPaintMs = -1;
  double openCpuMs = 0;  // the UI thread's own work until the first frame
  double worstDragFrameMs = -1;
  double worstDragCpuMs = 0;
  double longestEventMs = 0;  // while the page opened: the tap (its build) or any event after
  int frames = 0;
};

double dragWorstFrame(QSlider* slider, PageTiming& out) {
  QStyleOptionSlider opt;
  opt.initFrom(slider);
  opt.minimum = slider->minimum();
  opt.maximum = slider->maximum();
  opt.sliderPosition = opt.sliderValue = slider->minimum();
  slider->setValue(slider->minimum());
  QApplication::processEvents();
  const QRect handle =
      slider->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, slider);
  const QPointF start = handle.center();
  QMouseEvent press(QEvent::MouseButtonPress, start, slider->mapToGlobal(start), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(slider, &press);
  QWidget* window = slider->window();
  for (double x = start.x(); x <= slider->width(); x += 4) {
    QElapsedTimer frame;
    frame.start();
    const qint64 cpu = threadCpuNs();
    const QPointF at(x, start.y());
    QMouseEvent move(QEvent::MouseMove, at, slider->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(slider, &move);
    window->repaint();
    QApplication::processEvents();
    const double ms = frame.nsecsElapsed() / 1e6;
    if (ms > out.worstDragFrameMs) {
      out.worstDragFrameMs = ms;
      out.worstDragCpuMs = (threadCpuNs() - cpu) / 1e6;
    }
    ++out.frames;
  }
  QElapsedTimer frame;
  frame.start();
  const QPointF end(slider->width() - 1, start.y());
  QMouseEvent release(QEvent::MouseButtonRelease, end, slider->mapToGlobal(end), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(slider, &release);  // the one write, and every page's refresh
  window->repaint();
  QApplication::processEvents();
  out.worstDragFrameMs = std::max(out.worstDragFrameMs, frame.nsecsElapsed() / 1e6);
  return out.worstDragFrameMs;
}

PageTiming timePage(Navigator* nav, const std::function<QWidget*()>& make) {
  PageTiming out;
  QElapsedTimer t;
  t.start();
  const qint64 cpu = threadCpuNs();
  QWidget* page = make();
  out.buildMs = t.nsecsElapsed() / 1e6;
  PaintProbe probe(page);
  nav->push(page);
  while (!probe.painted && t.elapsed() < 10000) {
    QApplication::processEvents(QEventLoop::AllEvents, 5);
    if (!probe.painted) QThread::usleep(200);
  }
  out.firstPaintMs = t.nsecsElapsed() / 1e6;
  out.openCpuMs = (threadCpuNs() - cpu) / 1e6;
  // The rows below the first screenful come in the next turns of the event loop.
  if (auto* rows = qobject_cast<SettingsPage*>(page))
    while (!rows->complete() && t.elapsed() < 10000) QApplication::processEvents();
  QApplication::processEvents();
  auto* timed = static_cast<TimedApp<QApplication>*>(qApp);
  out.longestEventMs = std::max(out.buildMs, timed->longestWall / 1e6);
  if (auto* slider = page->findChild<QSlider*>()) {
    // Scrolled into view first, as a user would.
    if (auto* scroll = page->findChild<QScrollArea*>()) scroll->ensureWidgetVisible(slider);
    QApplication::processEvents();
    dragWorstFrame(slider, out);
  }
  nav->pop();
  QApplication::processEvents();
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QStandardPaths::setTestModeEnabled(true);
  TimedApp<QApplication> app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("quaven-settings-bench"));
  Theme::apply(&app, ColorScheme::fromSeed(Theme::seed(), Brightness::Dark));
  UserSettings::initInMemory();
  if (!QCoro::waitFor(LocalDb::instance()->initialize())) {
    std::printf("database did not open\n");
    return 1;
  }
  // The engine pages' managers keep their files in a scratch folder; the sound-font picker
  // asks a catalogue that is not there and shows its failure.
  const QTemporaryDir engineData;
  // What the application's root makes and the pages reach.
  SoundfontManager soundfonts;
  Mt32RomManager roms;
  SettingsInset inset;
  soundfonts.init(engineData.path(), nullptr);
  roms.init(engineData.path(), nullptr);
  TestAccess<QuavenDb>::setBaseUrl(QStringLiteral("http://127.0.0.1:9"));
  QWidget window;
  window.resize(1000, 760);
  auto* lay = new QVBoxLayout(&window);
  lay->setContentsMargins(0, 0, 0, 0);
  auto* nav = new Navigator(&window);
  lay->addWidget(nav);
  auto callbacks = std::make_shared<SettingsContext>();
  callbacks->launchTabs = {{QStringLiteral("home"), QStringLiteral("Home"), 0}};
  nav->setRoot(new SettingsScreen(*callbacks));
  window.show();
  QApplication::processEvents();

  const auto rowsPage = [](SettingsPageSpec spec) {
    return [spec]() -> QWidget* { return new SettingsPage(spec.title, spec.rows()); };
  };
  std::vector<std::pair<const char*, std::function<QWidget*()>>> pages = {
      {"root", [callbacks] { return new SettingsScreen(*callbacks); }},
      {"general", rowsPage(SettingsScreen::generalPage(callbacks))},
      {"visualisation", rowsPage(SettingsScreen::visualisationPage(callbacks))},
      {"pattern", rowsPage(settingspages::patternPage())},
      {"projectm", rowsPage(settingspages::projectMPage(callbacks))},
      {"playback", rowsPage(SettingsScreen::playbackPage())},
      {"data", rowsPage(SettingsScreen::dataPage(callbacks))},
      {"data-advanced", [callbacks] {
         return new SettingsPage(QStringLiteral("Advanced"), settingspages::dataAdvanced(callbacks));
       }},
      {"storage", [] { return new StorageScreen; }},
      {"about", [] { return new AboutScreen; }},
      {"about-credits", rowsPage(AboutScreen::creditsPage())},
      {"engines", rowsPage(enginepages::enginesPage(callbacks))},
      {"decoders", rowsPage(enginepages::decodersPage())},
      {"formats", rowsPage(engineformats::page())},
  };
  std::vector<std::string> engineNames;
  for (const EnginePage& e : enginepages::all())
    engineNames.push_back(std::string("engine ") + e.id);
  for (size_t i = 0; i < enginepages::all().size(); ++i)
    pages.emplace_back(engineNames[i].c_str(),
                       rowsPage(*enginepages::pageFor(QString::fromLatin1(enginepages::all()[i].id), callbacks)));
  // A first pass warms fonts, icons and styles up, as the tab's root page did for the user.
  for (const auto& [name, make] : pages) timePage(nav, make);
  double worst = 0;
  std::printf("%-20s %9s %14s %10s %14s %18s %10s\n", "page", "build ms", "first paint ms",
              "(cpu ms)", "longest event", "worst drag frame", "(cpu ms)");
  for (const auto& [name, make] : pages) {
    app.reset();
    const PageTiming t = timePage(nav, make);
    worst = std::max(worst, t.worstDragFrameMs);
    if (t.worstDragFrameMs < 0)
      std::printf("%-20s %9.1f %14.1f %10.1f %14.1f %18s\n", name, t.buildMs, t.firstPaintMs,
                  t.openCpuMs, t.longestEventMs, "-");
    else
      std::printf("%-20s %9.1f %14.1f %10.1f %14.1f %15.1f ms %10.1f\n", name, t.buildMs,
                  t.firstPaintMs, t.openCpuMs, t.longestEventMs, t.worstDragFrameMs,
                  t.worstDragCpuMs);
  }
  std::printf("worst drag frame over all pages: %.1f ms (goal: at most 16 ms)\n", worst);
  return 0;
}
