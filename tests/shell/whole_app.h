#pragma once
// What the tests of the whole application share: bounded waits, the visible widget of a
// kind, and a profile that has seen this version's release notes and tour, so that the
// screens show at once.

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QWidget>
#include <functional>

#include "catalogue/client_info.h"
#include "persistence/data_reset.h"
#include "persistence/preference_store.h"
#include "persistence/user_settings.h"

namespace wholeapp {

inline bool waitUntil(const std::function<bool()>& done, int ms = 5000) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

template <typename W>
W* visible(const QString& name = {}) {
  for (QWidget* w : QApplication::allWidgets())
    if (auto* x = qobject_cast<W*>(w);
        x && x->isVisible() && (name.isEmpty() || x->objectName() == name))
      return x;
  return nullptr;
}

inline void skipFirstRunPages() {
  ClientInfo& info = ClientInfo::instance();
  bool loaded = false;
  auto reading = [](ClientInfo& i, bool& done) -> QCoro::Task<void> {
    co_await i.ensureLoaded();
    done = true;
  };
  auto running = reading(info, loaded);
  waitUntil([&] { return loaded; }, 20000);
  // A first start's reset clears the settings: it runs first.
  const QString support = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  QDir().mkpath(support);
  auto prefs = PreferenceStore::openDefault();
  datareset::maybeResetLocalData(support, *prefs);
  prefs->setValue("app.release_notes_shown", UserSettings::kCurrentReleaseNotes);
  prefs->setValue("onboarding.seen_build", info.appBuild.value_or(QString()));
}

}  // namespace wholeapp
