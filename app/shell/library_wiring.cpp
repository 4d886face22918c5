#include "shell/library_wiring.h"

#include "catalogue/download_manager.h"
#include "catalogue/download_status.h"
#include "library/download_banner.h"
#include "library/download_queue_screen.h"
#include "library/library_screen.h"
#include "library/playlists/add_to_playlist_sheet.h"
#include "blocks/playlist_track_ids.h"
#include "library/local_library_screen.h"
#include "persistence/local_db.h"
#include "persistence/track_record.h"
#include "playback/queue_controller.h"
#include "shell/local_import_pickers.h"
#include "ui/app_context.h"

// Each run of catalogue rows and each run of local records is resolved at once.
QCoro::Task<QStringList> queueTrackIds(std::vector<QueueItemPtr> items) {
  QStringList ids;
  QList<SearchResult> rows;
  QList<TrackRecord> records;
  for (size_t i = 0; i <= items.size(); ++i) {
    const QueueItem* item = i < items.size() ? items[i].get() : nullptr;
    const bool online = item && item->isOnline();
    if (!rows.isEmpty() && (!item || !online)) {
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

void wireLibraryScreens(AppShell::Services& services, const AppContext& ctx,
                        LocalTabHost& local) {
  services.tabRoots[ShellTab::Library] = [&ctx](AppShell*) -> QWidget* {
    return new LibraryScreen(ctx);
  };
  services.tabRoots[ShellTab::Local] = [&ctx, &local](AppShell*) -> QWidget* {
    return new LocalTabScreen(local, ctx);
  };
  services.downloadBanner = [](AppShell* shell) -> QWidget* {
    auto* banner = new DownloadBanner(shell);
    QObject::connect(banner, &DownloadBanner::shownChanged, shell, &AppShell::refresh);
    // The badges of the rail and the phone bar follow the queue and the status; the status
    // changes with every chunk received, the badges only when their count or mark does.
    auto last = std::make_shared<std::pair<int, bool>>(-1, false);
    const auto follow = [shell, last] {
      const std::pair<int, bool> now{shell->downloadActivityCount(),
                                     DownloadManager::instance().paused()};
      if (now == *last) return;
      *last = now;
      shell->refreshDownloads();
    };
    QObject::connect(&DownloadManager::instance(), &DownloadManager::changed, shell, follow);
    QObject::connect(&DownloadStatus::instance(), &DownloadStatus::changed, shell, follow);
    return banner;
  };
  services.downloadActivityCount = [] {
    return DownloadManager::instance().activityCount(DownloadStatus::instance());
  };
  services.downloadsPaused = [] { return DownloadManager::instance().paused(); };
  services.downloadQueueScreen = [](AppShell*) -> QWidget* { return new DownloadQueueScreen; };
}
