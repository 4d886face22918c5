#pragma once
// What the settings tests share: a window with a navigator that shows the page under test,
// fresh in-memory settings per test, waits that poll for a condition, the dialogs and the
// message that are up, and PNG grabs in English and German (artefacts in the build tree).

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QSlider>
#include <QStyleOptionSlider>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <functional>

#include "l10n/app_localizations.h"
#include "persistence/local_db.h"
#include "persistence/user_settings.h"
#include "settings/row_keys.h"
#include "settings/settings_page.h"
#include "ui/app_snack.h"
#include "ui/navigator.h"
#include "ui/shared_widgets.h"
#include "ui/theme.h"

namespace settingstest {

inline void settle(int ms = 50) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Polls until done (up to 10 s: a loaded machine runs the database worker late).
inline bool settleUntil(const std::function<bool()>& done, int ms = 10000) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 10);
  return done();
}

template <typename F>
auto onDb(F f) {
  auto fut = LocalDb::instance()->run(std::move(f));
  fut.waitForFinished();
  if constexpr (!std::is_void_v<std::invoke_result_t<F, sqlite3*>>) return fut.result();
}

// The open dialog whose object name or window title is given (any when empty).
inline QDialog* openDialog(const QString& name = {}) {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    auto* d = qobject_cast<QDialog*>(w);
    if (d && d->isVisible() && (name.isEmpty() || d->objectName() == name || d->windowTitle() == name))
      return d;
  }
  return nullptr;
}

// Clicks the button of the open dialog that reads text; false when there is none.
inline bool answerDialog(const QString& text) {
  if (!settleUntil([] { return openDialog() != nullptr; }, 3000)) return false;
  for (QPushButton* b : openDialog()->findChildren<QPushButton*>())
    if (b->text() == text) {
      QTest::mouseClick(b, Qt::LeftButton);
      settle(20);
      return true;
    }
  return false;
}

// The keys of the reset map that hold a value.
inline QSet<QString> storedMapKeys(const UserSettings& s) {
  QSet<QString> out;
  for (const RowSettingKey& r : kRowSettingKeys)
    if (s.isSet(QString::fromLatin1(r.key))) out << QString::fromLatin1(r.key);
  return out;
}

// Writes a row through its own binding, as its control would.
inline void writeThrough(const RowSpec& spec, UserSettings& s) {
  if (spec.boolean.write) spec.boolean.write(s, !spec.boolean.read(s));
  if (spec.num.write) spec.num.write(s, spec.kind == RowKind::Color ? 0x123456 : (spec.min + spec.max) / 2);
  if (spec.choiceValue.write && !spec.options.empty())
    spec.choiceValue.write(s, spec.options.back().value);
}

// Drags a slider's handle with the mouse from where it stands to its right end, in steps of
// `step` pixels; `afterMove` runs after each move, before the button is let go.
inline void dragSliderToEnd(QSlider* slider, int step, const std::function<void()>& afterMove) {
  QStyleOptionSlider opt;
  opt.initFrom(slider);
  opt.minimum = slider->minimum();
  opt.maximum = slider->maximum();
  opt.sliderPosition = opt.sliderValue = slider->value();
  const QRect handle =
      slider->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, slider);
  const int y = handle.center().y();
  QTest::mousePress(slider, Qt::LeftButton, {}, handle.center());
  for (int x = handle.center().x() + step; x < slider->width() - 4 + step; x += step) {
    const QPointF at(std::min(x, slider->width() - 4), y);
    QMouseEvent move(QEvent::MouseMove, at, slider->mapToGlobal(at), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(slider, &move);
    afterMove();
  }
  QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(slider->width() - 4, y));
}

inline QByteArray bytesOf(const std::vector<uint8_t>& v) {
  return QByteArray(reinterpret_cast<const char*>(v.data()), qsizetype(v.size()));
}

// The colour that covers most of a rectangle of a picture: what lies behind a text.
inline QColor dominantColor(const QImage& image, const QRect& rect) {
  QHash<QRgb, int> counts;
  const QRect r = rect.intersected(image.rect());
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) ++counts[image.pixel(x, y) | 0xFF000000u];
  QRgb best = 0;
  int most = -1;
  for (auto it = counts.cbegin(); it != counts.cend(); ++it)
    if (it.value() > most) {
      most = it.value();
      best = it.key();
    }
  return QColor::fromRgb(best);
}

// What a person looking at the window would notice on its labels: a text cut off, a text
// running out of the window (or out of the list it scrolls in), a text too faint on what is
// behind it (under 4.5:1). Only labels the page shows are looked at; the contrast only of
// those that lie on screen.
inline void expectReadable(QWidget* window) {
  const QImage shot = window->grab().toImage();
  const qreal dpr = shot.devicePixelRatio();
  for (QLabel* l : window->findChildren<QLabel*>()) {
    if (!l->isVisibleTo(window) || l->text().isEmpty() || !l->pixmap().isNull()) continue;
    if (l->textFormat() == Qt::RichText ||
        (l->textFormat() == Qt::AutoText && Qt::mightBeRichText(l->text())))
      continue;
    const std::string what = l->text().left(60).toStdString();
    // The area it scrolls in (or the window): it must hold the label from side to side.
    QWidget* area = window;
    bool sideways = false;
    for (QWidget* p = l->parentWidget(); p && p != window; p = p->parentWidget())
      if (auto* scroll = qobject_cast<QAbstractScrollArea*>(p->parentWidget());
          scroll && scroll->viewport() == p) {
        area = p;
        sideways = scroll->horizontalScrollBar()->isVisible();
        break;
      }
    const QRect inWindow(l->mapTo(window, QPoint(0, 0)), l->size());
    const QRect areaRect(area->mapTo(window, QPoint(0, 0)), area->size());
    if (!sideways) {
      EXPECT_GE(inWindow.left(), areaRect.left() - 1) << what;
      EXPECT_LE(inWindow.right(), areaRect.right() + 1) << "runs out of its list: " << what;
    }
    if (l->wordWrap())
      EXPECT_GE(l->height() + 1, l->heightForWidth(l->width())) << "cut off below: " << what;
    else
      EXPECT_GE(l->width() + 1, l->minimumSizeHint().width()) << "cut off: " << what;
    // Contrast, where it shows: inside every parent.
    QRect shown = inWindow;
    for (QWidget* p = l->parentWidget(); p && p != window; p = p->parentWidget())
      shown &= QRect(p->mapTo(window, QPoint(0, 0)), p->size());
    if (shown.isEmpty() || !l->isEnabled()) continue;
    const QPalette::ColorGroup group =
        l->isActiveWindow() ? QPalette::Active : QPalette::Inactive;
    const QColor bg = dominantColor(
        shot, QRect((shown.topLeft() * dpr), shown.size() * dpr));
    QColor fg = l->palette().color(group, l->foregroundRole());
    if (fg.alphaF() < 1) {
      const double a = fg.alphaF();
      fg = QColor::fromRgbF(float(fg.redF() * a + bg.redF() * (1 - a)),
                            float(fg.greenF() * a + bg.greenF() * (1 - a)),
                            float(fg.blueF() * a + bg.blueF() * (1 - a)));
    }
    EXPECT_GE(contrastRatio(fg, bg), 4.5)
        << what << ": " << fg.name().toStdString() << " on " << bg.name().toStdString();
  }
}

inline QString snackText() {
  QWidget* bar = AppSnack::currentBar();
  if (!bar) return {};
  auto* text = bar->findChild<SweepText*>();
  return text ? text->text() : QString();
}

class SettingsFixture : public ::testing::Test {
protected:
  void SetUp() override {
    UserSettings::initInMemory();
    setCurrentAppLocale(AppLocale::fromTag(u"en"));
    window = std::make_unique<QWidget>();
    window->resize(900, 700);
    auto* lay = new QVBoxLayout(window.get());
    lay->setContentsMargins(0, 0, 0, 0);
    nav = new Navigator(window.get());
    lay->addWidget(nav);
    AppSnack::setRootWindow(window.get());
    window->show();
  }
  void TearDown() override {
    // A dialog that deletes itself on closing (the colour picker) is gone after the settle.
    while (QPointer<QDialog> d = openDialog()) {
      d->done(QDialog::Rejected);
      if (d) d->close();
      settle(10);
      if (d && d->isVisible()) break;
    }
    AppSnack::dismiss();
    window.reset();
    settle(10);
  }
  UserSettings& settings() { return *UserSettings::instance(); }
  // Shows a page as the navigator's root.
  template <typename Page>
  Page* show(Page* page) {
    nav->setRoot(page);
    settle(20);
    // A long page builds its rows over a few turns of the event loop: use it once it has.
    if (auto* rows = qobject_cast<SettingsPage*>(static_cast<QWidget*>(page)))
      settleUntil([rows] { return rows->complete(); });
    return page;
  }
  SettingsPage* showRows(const SettingsPageSpec& spec) {
    return show(new SettingsPage(spec.title, spec.rows()));
  }
  // The window at a wide and a narrow size, in English and German, looked at as a person
  // would (expectReadable, then `check` with the page shown) and kept as PNGs for people:
  // `build` makes the page anew for each language.
  void grab(const QString& name, const std::function<QWidget*()>& build,
            const std::function<void(QWidget* page)>& check = {}) {
    const QString dir = qEnvironmentVariable("QUAVEN_TEST_OUTPUT", QDir::tempPath()) +
                        QStringLiteral("/settings");
    QDir().mkpath(dir);
    for (const char* lang : {"en", "de"}) {
      setCurrentAppLocale(AppLocale::fromTag(QString::fromLatin1(lang)));
      QWidget* page = build();
      nav->setRoot(page);
      for (QSize size : {QSize(1000, 760), QSize(420, 760)}) {
        const QString shot = QStringLiteral("%1_%2_%3").arg(name, QLatin1String(lang),
                                                             size.width() > 600 ? QStringLiteral("wide")
                                                                                : QStringLiteral("narrow"));
        SCOPED_TRACE(shot.toStdString());
        window->resize(size);
        // A long page builds its rows over a few turns of the event loop: look once it has.
        auto* rows = qobject_cast<SettingsPage*>(page);
        settleUntil([rows] { return !rows || rows->complete(); });
        settle(60);
        // Nested layouts settle over several passes, which a busy machine may not have run yet.
        for (int pass = 0; pass < 4; ++pass) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        window->grab().save(QStringLiteral("%1/%2.png").arg(dir, shot));
        expectReadable(window.get());
        if (check) check(page);
      }
    }
    setCurrentAppLocale(AppLocale::fromTag(u"en"));
    window->resize(900, 700);
  }

  std::unique_ptr<QWidget> window;
  Navigator* nav = nullptr;
};

}  // namespace settingstest
