/*
 * Builds the roots of the Library and Local tabs, passes the Local tab's pick requests on to the
 * current shell or the import sheet, and resolves queue entries to track ids.
 */
#include "shell/library_wiring.h"

#include "blocks/playlist_track_ids.h"
#include "library/library_screen.h"
#include "library/local_library_screen.h"
#include "persistence/local_db.h"
#include "persistence/track_record.h"
#include "playback/queue_controller.h"
#include "shell/app_shell.h"
#include "shell/local_import_pickers.h"
#include "ui/app_context.h"

// Each run of catalogue rows and each run of local records is resolved at once.
QCoro::Task<QStringList> queueTrackIds(std::vector<QueueItemPtr> items) {
  QStringList ids;
  QList<SearchResult> rows;
  QList<TrackRecord> records;
  // Goes one step past the end with a null item, which flushes the last batch. For online A and B
  // followed by local C, the step at C resolves A and B together and the extra step resolves C, so
  // the ids keep the queue's order.
  for (size_t i = 0; i <= items.size(); ++i) {
    const QueueItem* item = i < items.size() ? items[i].get() : nullptr;
    const bool online = item && item->isOnline();
    if (!rows.isEmpty() && (!item || !online)) {
      // The batch is emptied as it is handed over, so the next run of rows starts from nothing.
      auto making = trackIdsForResults(std::exchange(rows, {}));
      ids += co_await std::move(making);
    }
    if (!records.isEmpty() && (!item || online)) {
      auto making = trackIdsForRecords(std::exchange(records, {}));
      ids += co_await std::move(making);
    }
    if (!item) break;
    if (online)
      rows << item->row();
    else
      records << item->record();
  }
  co_return ids;
}

void ShellLocalTab::pickAndPlayFiles() {
  if (AppShell* shell = AppShell::current()) shell->pickAndPlayLocalFiles();
}

void ShellLocalTab::pickAndPlayFolder() {
  if (AppShell* shell = AppShell::current()) shell->pickAndPlayLocalFolder();
}

void ShellLocalTab::showImportSheet(QWidget* context) {
  LocalImportPickers::showLocalImportSheet(context);
}

QWidget* makeLibraryTab(const AppContext& ctx) { return new LibraryScreen(ctx); }

QWidget* makeLocalTab(const AppContext& ctx, LocalTabHost& local) {
  return new LocalTabScreen(local, ctx);
}
