// The clean-ups and resets of the Data pages, and the barrier the account clean-ups run
// behind.

#include <QCoro/QCoroFuture>
#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>

#include "catalogue/quaven_db.h"
#include "l10n/app_localizations.h"
#include "persistence/local_db.h"
#include "platform/app_log.h"
#include "player/artwork_cache.h"
#include "settings/data_actions.h"
#include "sync/library_purge.h"
#include "ui/app_snack.h"
#include "ui/dialogs.h"
#include "ui/spinner.h"

namespace dataactions {

namespace {

// The barrier: modal, not closed by Escape or a click outside; only the work closes it.
class CleanBarrier : public QDialog {
public:
  explicit CleanBarrier(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("clean-barrier"));
    setWindowModality(Qt::ApplicationModal);
    setWindowFlag(Qt::WindowCloseButtonHint, false);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(24, 24, 24, 24);
    row->setSpacing(16);
    row->addWidget(new Spinner(20, 2.0, this));
    // The label opens with the scan text, so the barrier says something before the work reports
    // its first stage.
    label_ = new QLabel(stageText(QStringLiteral("scan")), this);
    label_->setTextFormat(Qt::PlainText);
    label_->setWordWrap(true);
    label_->setMinimumWidth(220);
    row->addWidget(label_, 1);
  }
  void setStage(const QString& stage) { label_->setText(stageText(stage)); }
  QString text() const { return label_->text(); }
  // The flag must be set before close(), since closeEvent refuses while it is false. Deletion is
  // left to the event loop.
  void finish() {
    done_ = true;
    close();
    deleteLater();
  }

protected:
  // QDialog turns Escape into reject(), so the empty override drops the key.
  void reject() override {}  // Escape
  // Refuses a close from the window system while the work runs. The base version is not called: it
  // goes through reject(), which does nothing here, and would keep the barrier open even after
  // finish().
  void closeEvent(QCloseEvent* e) override {
    if (!done_) e->ignore();
  }

private:
  QLabel* label_;
  bool done_ = false;
};

QWidget* barrierParent(const QPointer<QWidget>& w) { return w ? w->window() : nullptr; }

// The texts are taken by value because the coroutine still needs its arguments after its first
// suspension. The result is true only if the user agreed and the page still exists, so a yes given
// to a page that has since gone counts as a no.
QCoro::Task<bool> confirmed(QPointer<QWidget> context, QString title, QString body, QString yes,
                            bool destructive) {
  QFuture<bool> asked =
      Dialogs::confirm(barrierParent(context), title, body, yes, l10n().playerCancel(), destructive);
  const bool answer = co_await asked;
  co_return answer && context;
}

// The callbacks' own purge, where there is one, takes the place of the direct purge of the local
// database. Either way the task is passed on unawaited and the stages go to the same function.
QCoro::Task<int> purgeMissing(const Callbacks& c, datareset::StageFn onStage) {
  if (c && c->cleanups) return c->cleanups->purgeMissing(std::move(onStage));
  return librarypurge::purgeMissingLocalLibraryEntries(*LocalDb::instance(), std::move(onStage));
}

QCoro::Task<int> clearArtwork() { return ArtworkCache::instance().clearCache(); }

QString orphanText(int n) {
  return n > 0 ? l10n().settingsOrphansRemoved(n) : l10n().settingsDbClean();
}

// The log gets the name of the operation and the exception's text; the user sees only a general
// message.
void failed(QWidget* messenger, const char* what, const std::exception& e) {
  logLine(logSettings(),
          QStringLiteral("[settings] %1 failed: %2").arg(QLatin1String(what), QString::fromUtf8(e.what())));
  AppSnack::showOn(messenger, l10n().settingsCleanupFailed(), std::nullopt, true);
}

// Both the callbacks and their cleanups member may be absent, in which case nobody is told.
void historyCleared(const Callbacks& c) {
  if (c && c->cleanups) c->cleanups->historyCleared();
}

}  // namespace

// An unknown stage name falls back on the scan text, so the barrier's label always comes from one
// of these four.
QString stageText(const QString& stage) {
  const AppLocalizations& t = l10n();
  if (stage == QLatin1String("sync")) return t.cleanStageSync();
  if (stage == QLatin1String("purge")) return t.cleanStagePurge();
  if (stage == QLatin1String("delete")) return t.cleanStageDelete();
  return t.cleanStageScan();
}

// Joins three parts in a fixed order: orphans, unplayable entries, covers. With no orphan rows the
// first part is the "database clean" text instead of a count.
QString cleanupSummary(const datareset::LocalCleanupResult& r) {
  const AppLocalizations& t = l10n();
  return QStringList{orphanText(r.orphanRows), t.settingsCleanLocalDone(r.unplayableEntries),
                     t.settingsCacheCleared(r.cachedArtworks)}
      .join(QStringLiteral(" · "));
}

// Runs the work behind the barrier and returns once it has ended. An exception from the work
// reaches the caller, but only after the barrier has been closed.
QCoro::Task<void> withCleanBarrier(QWidget* context,
                                   std::function<QCoro::Task<void>(datareset::StageFn)> work) {
  // The barrier is a child of the page's window and is deleted with it if that goes first; the
  // guarded pointer then turns null, and later stages and the final close are skipped.
  QPointer<CleanBarrier> barrier = new CleanBarrier(context ? context->window() : nullptr);
  barrier->open();
  std::exception_ptr failure;
  try {
    datareset::StageFn onStage = [barrier](const QString& stage) {
      if (barrier) barrier->setStage(stage);
    };
    // The callers' lambdas are coroutines that read their captures from the closure itself. It
    // lives in the work parameter, in this coroutine's frame, and so outlasts the awaited task.
    QCoro::Task<void> running = work(onStage);
    co_await std::move(running);
  } catch (...) {
    // Kept rather than passed on at once, so that success and failure share the same closing step
    // below.
    failure = std::current_exception();
  }
  if (barrier) barrier->finish();
  if (failure) std::rethrow_exception(failure);
}

// Runs without asking first, and reports on the root window whether or not the page is still
// there.
QCoro::Task<void> cleanupOrphans(QPointer<QWidget> context, Callbacks callbacks) {
  Q_UNUSED(context);
  QWidget* messenger = AppSnack::rootWindow();
  try {
    QCoro::Task<int> purge = LocalDb::instance()->purgeOrphanEntries();
    const int n = co_await std::move(purge);
    historyCleared(callbacks);
    AppSnack::showOn(messenger, orphanText(n));
  } catch (const std::exception& e) {
    failed(messenger, "orphan clean-up", e);
  }
}

QCoro::Task<void> cleanMissingLocalEntries(QPointer<QWidget> context, Callbacks callbacks) {
  const AppLocalizations& t = l10n();
  QWidget* messenger = AppSnack::rootWindow();
  QCoro::Task<bool> asking = confirmed(context, t.settingsCleanLocalTitle(), t.settingsCleanLocalBody(),
                          t.commonDelete(), false);
  if (!co_await std::move(asking)) co_return;
  try {
    int n = 0;
    // Capturing n by reference holds because this coroutine stays suspended, with n in its frame,
    // until the barrier's task has ended; n is read only after that.
    std::function<QCoro::Task<void>(datareset::StageFn)> work =
        [&n, callbacks](datareset::StageFn onStage) -> QCoro::Task<void> {
      QCoro::Task<int> purging = purgeMissing(callbacks, std::move(onStage));
      n = co_await std::move(purging);
    };
    QCoro::Task<void> behindBarrier = withCleanBarrier(context, std::move(work));
    co_await std::move(behindBarrier);
    AppSnack::showOn(messenger, t.settingsCleanLocalDone(n));
  } catch (const std::exception& e) {
    failed(messenger, "missing-entry clean-up", e);
  }
}

QCoro::Task<void> cleanDatabaseAndCache(QPointer<QWidget> context, Callbacks callbacks) {
  const AppLocalizations& t = l10n();
  QWidget* messenger = AppSnack::rootWindow();
  QCoro::Task<bool> asking = confirmed(context, t.settingsCleanAll(), t.settingsCleanAllConfirmBody(),
                          t.commonDelete(), false);
  if (!co_await std::move(asking)) co_return;
  try {
    datareset::LocalCleanupResult r;
    // The clean-up receives its purge and its artwork step as functions, so the purge follows the
    // same choice as the single clean-up of missing entries. The result is written through a
    // reference into this coroutine's frame, which waits for the barrier below.
    std::function<QCoro::Task<void>(datareset::StageFn)> work =
        [&r, callbacks](datareset::StageFn onStage) -> QCoro::Task<void> {
      datareset::LocalCleanupServices services;
      services.purgeMissing = [callbacks](datareset::StageFn stage) {
        return purgeMissing(callbacks, std::move(stage));
      };
      services.clearArtworkCache = &clearArtwork;
      QCoro::Task<datareset::LocalCleanupResult> cleaning =
          datareset::runLocalCleanup(*LocalDb::instance(), std::move(services), std::move(onStage));
      r = co_await std::move(cleaning);
    };
    QCoro::Task<void> behindBarrier = withCleanBarrier(context, std::move(work));
    co_await std::move(behindBarrier);
    // Reached only when the whole clean-up succeeded; an exception skips both this notice and the
    // summary.
    historyCleared(callbacks);
    AppSnack::showOn(messenger, cleanupSummary(r), 6000);
  } catch (const std::exception& e) {
    failed(messenger, "clean-up", e);
  }
}

// The covers go first and the metadata second, one after the other: if clearing the covers throws,
// the metadata is left as it was. The message counts the covers only. Success is shown only while
// the page exists, a failure in either case.
QCoro::Task<void> clearCache(QPointer<QWidget> context) {
  QWidget* messenger = AppSnack::rootWindow();
  try {
    QCoro::Task<int> clearing = clearArtwork();
    const int covers = co_await std::move(clearing);
    QCoro::Task<void> metadata = LocalDb::instance()->clearMetadataCache();
    co_await std::move(metadata);
    if (context) AppSnack::showOn(messenger, l10n().settingsCacheCleared(covers));
  } catch (const std::exception& e) {
    failed(messenger, "cache clean-up", e);
  }
}

QCoro::Task<void> confirmClearHistory(QPointer<QWidget> context, Callbacks callbacks) {
  const AppLocalizations& t = l10n();
  QWidget* messenger = AppSnack::rootWindow();
  QCoro::Task<bool> asking = confirmed(context, t.settingsClearStatsTitle(), t.settingsClearStatsBody(),
                          t.commonDelete(), true);
  if (!co_await std::move(asking)) co_return;
  try {
    QCoro::Task<void> clearing = LocalDb::instance()->clearHistory();
    co_await std::move(clearing);
    // Told even when the page has closed during the deletion; only the message depends on the
    // page.
    historyCleared(callbacks);
    if (context) AppSnack::showOn(messenger, t.settingsStatsCleared());
  } catch (const std::exception& e) {
    failed(messenger, "statistics reset", e);
  }
}

QCoro::Task<void> confirmDeleteOnlineLibrary(QPointer<QWidget> context, Callbacks callbacks) {
  const AppLocalizations& t = l10n();
  QWidget* messenger = AppSnack::rootWindow();
  QCoro::Task<bool> asking = confirmed(context, t.settingsDeleteDownloadsTitle(), t.settingsDeleteDownloadsBody(),
                          t.commonDelete(), true);
  if (!co_await std::move(asking)) co_return;
  try {
    // Awaited to its end before the deletion starts, so the callback acts while the online library
    // is still in place. If it throws, nothing is deleted.
    if (callbacks && callbacks->cleanups) {
      QCoro::Task<void> lettingGo = callbacks->cleanups->onlineLibraryDeleting();
      co_await std::move(lettingGo);
    }
    QCoro::Task<void> deleting = QuavenDb::deleteOnlineLibrary();
    co_await std::move(deleting);
    if (context) AppSnack::showOn(messenger, t.settingsDownloadsDeleted());
  } catch (const std::exception& e) {
    failed(messenger, "downloads deletion", e);
  }
}

QCoro::Task<void> confirmResetDatabase(QPointer<QWidget> context, Callbacks callbacks) {
  const AppLocalizations& t = l10n();
  QWidget* messenger = AppSnack::rootWindow();
  QCoro::Task<bool> asking = confirmed(context, t.settingsResetDbTitle(), t.settingsResetDbBody(),
                          t.settingsReset(), true);
  if (!co_await std::move(asking)) co_return;
  try {
    QCoro::Task<void> reset = LocalDb::instance()->resetDatabase();
    co_await std::move(reset);
    // Told only after the reset has completed; a reset that throws goes straight to the failure
    // message.
    if (callbacks && callbacks->cleanups) callbacks->cleanups->databaseReset();
    if (context) AppSnack::showOn(messenger, t.settingsDbReset());
  } catch (const std::exception& e) {
    failed(messenger, "database reset", e);
  }
}

}  // namespace dataactions
