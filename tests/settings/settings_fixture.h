#pragma once
// What the settings tests share: a window with a navigator that shows the page under test,
// fresh in-memory settings per test, waits that poll for a condition, the dialogs and the
// message that are up, and PNG grabs in English and German (artefacts in the build tree).

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QPointer>
#include <QPushButton>
#include <QSet>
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

inline QByteArray bytesOf(const std::vector<uint8_t>& v) {
  return QByteArray(reinterpret_cast<const char*>(v.data()), qsizetype(v.size()));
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
    while (QDialog* d = openDialog()) {
      d->done(QDialog::Rejected);
      d->close();
      settle(10);
      if (d->isVisible()) break;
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
    return page;
  }
  SettingsPage* showRows(const SettingsPageSpec& spec) {
    return show(new SettingsPage(spec.title, spec.rows()));
  }
  // PNGs of the window at a wide and a narrow size, in English and German: `build` makes
  // the page anew for each language.
  void grab(const QString& name, const std::function<QWidget*()>& build) {
    const QString dir = qEnvironmentVariable("QUAVEN_TEST_OUTPUT", QDir::tempPath()) +
                        QStringLiteral("/settings");
    QDir().mkpath(dir);
    for (const char* lang : {"en", "de"}) {
      setCurrentAppLocale(AppLocale::fromTag(QString::fromLatin1(lang)));
      nav->setRoot(build());
      for (QSize size : {QSize(1000, 760), QSize(420, 760)}) {
        window->resize(size);
        settle(60);
        window->grab().save(QStringLiteral("%1/%2_%3_%4.png")
                                .arg(dir, name, QLatin1String(lang),
                                     size.width() > 600 ? QStringLiteral("wide")
                                                        : QStringLiteral("narrow")));
      }
    }
    setCurrentAppLocale(AppLocale::fromTag(u"en"));
    window->resize(900, 700);
  }

  std::unique_ptr<QWidget> window;
  Navigator* nav = nullptr;
};

}  // namespace settingstest
