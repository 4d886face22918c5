/*
 * Shows one row per storage category with its file count and size, a button that clears it where
 * that is offered, and a click that opens its file list. load() measures all folders on a pool
 * thread and hands the result back to the UI thread, where showStats() fills the rows. clear()
 * runs as a coroutine that asks where needed, deletes, and then measures again, as does the
 * callback given when a category page is opened. The row, button and stat arrays share the index
 * given by slot().
 */
#include "settings/storage_screen.h"

#include <QCoro/QCoroFuture>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include "catalogue/quaven_db.h"
#include "l10n/app_localizations.h"
#include "persistence/local_db.h"
#include "platform/app_log.h"
#include "player/artwork_cache.h"
#include "settings/setting_formats.h"
#include "settings/setting_rows.h"
#include "settings/settings_context.h"
#include "settings/settings_icons.h"
#include "settings/settings_page.h"
#include "settings/soundfont_manager.h"
#include "settings/storage_category_screen.h"
#include "sync/local_file_host.h"
#include "ui/app_snack.h"
#include "ui/dialogs.h"
#include "ui/navigator.h"
#include "ui/page_bar.h"
#include "ui/spinner.h"
#include "ui/theme.h"

namespace {

uint iconOf(StorageKind kind) {
  switch (kind) {
    case StorageKind::downloads:
      return SettingsIcon::Download;
    case StorageKind::localImports:
      return SettingsIcon::Folder;
    case StorageKind::artwork:
      return SettingsIcon::Image;
    case StorageKind::soundfonts:
      return SettingsIcon::MusicNote;
    case StorageKind::presets:
      return SettingsIcon::Sparkle;
  }
  return 0;
}

// Three states are told apart: no value yet gives an ellipsis, while a measured empty category
// gives a count of 0.
QString subtitleOf(StorageKind kind, const std::optional<CategoryStat>& stat) {
  if (!stat) return QStringLiteral("…");
  const AppLocalizations& t = l10n();
  const QString size = settingformat::fileSize(stat->bytes);
  return kind == StorageKind::downloads ? t.storageDownloadsSubtitle(int(stat->files), size)
                                        : t.storageCategoryStat(int(stat->files), size);
}

// Answers true only if the user agreed and the widget still exists, so a caller may use its screen
// right after a true answer. The dialog can stay open for long, and the screen may be destroyed
// meanwhile.
QCoro::Task<bool> confirmClear(QPointer<QWidget> context, StorageKind kind, QString body) {
  const AppLocalizations& t = l10n();
  QFuture<bool> asked = Dialogs::confirm(context ? context->window() : nullptr,
                                         StorageScreen::title(kind), body, t.commonDelete(),
                                         t.playerCancel());
  const bool yes = co_await asked;
  co_return yes && context;
}

// The downloads go: the player lets go of everything below the folder, the tracks' rows
// under it go in one batch, then the folder (a link in its place is removed, not followed).
QCoro::Task<void> clearDownloads(LocalFileHost* host, QString folder) {
  if (host) {
    QCoro::Task<void> letGo = host->releaseFolder(folder);
    co_await std::move(letGo);
  }
  // The rows are deleted while the folder still stands; if this throws, the folder is not touched
  // and clear() logs the failure.
  QCoro::Task<int> rows = LocalDb::instance()->deleteEntriesUnderPath(folder);
  co_await std::move(rows);
  QCoro::Task<void> removal = QuavenDb::deleteOnlineLibrary();
  co_await std::move(removal);
}

}  // namespace

QString StorageScreen::title(StorageKind kind) {
  const AppLocalizations& t = l10n();
  switch (kind) {
    case StorageKind::downloads:
      return t.storageDownloads();
    case StorageKind::localImports:
      return t.storageLocalImports();
    case StorageKind::artwork:
      return t.storageArtworkCache();
    case StorageKind::soundfonts:
      return t.storageSoundfonts();
    case StorageKind::presets:
      return t.storagePresets();
  }
  return {};
}

// The position of a kind in kOrder, which is both the display order and the index into rows_,
// clears_ and stats_. A kind absent from kOrder would fall back to 0 and share the first row, so
// every kind shown must be listed there.
int StorageScreen::slot(StorageKind kind) {
  for (size_t i = 0; i < kOrder.size(); ++i)
    if (kOrder[i] == kind) return int(i);
  return 0;
}

// A null context is replaced by a default one, so context_ can be dereferenced later without a
// check.
StorageScreen::StorageScreen(StorageFolders folders,
                             std::shared_ptr<const SettingsContext> context, QWidget* parent)
    : QWidget(parent),
      folders_(std::move(folders)),
      context_(context ? std::move(context) : std::make_shared<const SettingsContext>()) {
  setObjectName(QStringLiteral("storage-screen"));
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(0);
  lay->addWidget(new PageBar(l10n().storageTitle(), this));
  stack_ = new QStackedWidget(this);
  auto* scroll = new QScrollArea(stack_);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  auto* body = new QWidget(scroll);
  auto* col = new QVBoxLayout(body);
  col->setContentsMargins(0, 8, 0, 32 + SettingsInset::instance().bottom());
  // Keeps the last row clear of whatever covers the bottom edge: an inset of 56 gives a margin of
  // 88. The screen is the receiver, so the connection ends with it and col is not used afterwards.
  connect(&SettingsInset::instance(), &SettingsInset::changed, this,
          [col](int bottom) { col->setContentsMargins(0, 8, 0, 32 + bottom); });
  col->setSpacing(0);
  const ColorScheme& s = Theme::current();
  for (StorageKind kind : kOrder) {
    const int i = slot(kind);
    // Built without title or subtitle; the title follows here and the subtitle comes from
    // showStats().
    auto* tileRow = new SettingsTile(rows::tile(iconOf(kind), {}, {}, {}, false), body);
    tileRow->setTitle(title(kind));
    tileRow->setObjectName(QStringLiteral("storage-row"));
    auto* trailing = new QWidget(tileRow);
    auto* tl = new QHBoxLayout(trailing);
    tl->setContentsMargins(0, 0, 0, 0);
    tl->setSpacing(8);
    // Local imports get no clear button, so their place in clears_ is never assigned here;
    // showStats() tests for that.
    if (kind != StorageKind::localImports) {
      auto* button = new QPushButton(l10n().storageClear(), trailing);
      button->setFlat(true);
      button->setProperty("flat", true);
      button->setStyleSheet(QStringLiteral("QPushButton:disabled { color: %1; }")
                                .arg(cssColor(withOpacity(s.onSurface, 0.38))));
      button->setEnabled(false);
      connect(button, &QPushButton::clicked, this, [this, kind] { clear(kind); });
      clears_[size_t(i)] = button;
      tl->addWidget(button);
    }
    tl->addWidget(new IconView(SettingsIcon::Chevron, QPalette::PlaceholderText, 20, trailing));
    tileRow->setTrailing(trailing);
    connect(tileRow, &SettingsTile::clicked, this, [this, kind] { open(kind); });
    rows_[size_t(i)] = tileRow;
    col->addWidget(tileRow);
  }
  col->addWidget(rowwidgets::divider(body));
  col->addStretch(1);
  scroll->setWidget(body);
  // The order matters: setBusy() selects page 0 for the rows and page 1 for the spinner.
  stack_->addWidget(scroll);
  stack_->addWidget(centredSpinner(stack_));
  lay->addWidget(stack_, 1);
  // Run before the first measurement so that the rows show the ellipsis and their clear buttons
  // stay disabled until load() delivers.
  showStats();
  load();
}

std::optional<CategoryStat> StorageScreen::stat(StorageKind kind) const {
  return stats_[size_t(slot(kind))];
}
SettingsTile* StorageScreen::row(StorageKind kind) const { return rows_[size_t(slot(kind))]; }
QPushButton* StorageScreen::clearButton(StorageKind kind) const {
  return clears_[size_t(slot(kind))];
}

void StorageScreen::showStats() {
  for (StorageKind kind : kOrder) {
    const size_t i = size_t(slot(kind));
    rows_[i]->setSubtitle(subtitleOf(kind, stats_[i]));
    // Disabled while unmeasured, and for an empty category.
    if (clears_[i]) clears_[i]->setEnabled(stats_[i] && stats_[i]->files > 0);
  }
}

void StorageScreen::setBusy(bool busy) {
  busy_ = busy;
  stack_->setCurrentIndex(busy ? 1 : 0);
}

void StorageScreen::load() {
  // Each call takes a new number, and a result is accepted only if its number is still the current
  // one. If a second load() starts while the first is walking, the first carries 1 against a
  // current 2 and is dropped, so figures from before a deletion cannot overwrite newer ones.
  const int gen = ++generation_;
  measuring_ = true;
  // The pool thread gets its own copy and never touches the widget.
  const StorageFolders f = folders_;
  auto measuring = QtConcurrent::run([f] {
    std::array<CategoryStat, 5> out{};
    for (StorageKind kind : kOrder) {
      // A kind may have several folders: presets add up their four sub-folders into one figure.
      CategoryStat sum;
      for (const QString& folder : f.foldersOf(kind)) {
        const CategoryStat s = storagefiles::statDir(folder);
        sum.files += s.files;
        sum.bytes += s.bytes;
      }
      out[size_t(slot(kind))] = sum;
    }
    return out;
  });
  QPointer<StorageScreen> self(this);
  // Passing this as the context runs the continuation on the screen's thread, where widgets may be
  // changed.
  measuring.then(this, [self, gen](const std::array<CategoryStat, 5>& stats) {
    if (!self || gen != self->generation_) return;
    for (size_t i = 0; i < stats.size(); ++i) self->stats_[i] = stats[i];
    self->measuring_ = false;
    self->showStats();
    emit self->measured();
  });
}

void StorageScreen::open(StorageKind kind) {
  QPointer<StorageScreen> self(this);
  // The page has no parent yet, so it is deleted by hand when there is no navigator to push it to.
  auto* page = new StorageCategoryScreen(kind, title(kind), folders_, context_);
  Navigator* nav = Navigator::of(this);
  if (!nav) {
    delete page;
    return;
  }
  // Files may have been deleted on the category page, so the callback measures again; the guarded
  // pointer covers a screen that is gone by then.
  nav->push(page, QStringLiteral("storage-category"), [self] {
    if (self) self->load();
  });
}

void StorageScreen::clear(StorageKind kind) {
  QPointer<StorageScreen> self(this);
  const StorageFolders f = folders_;
  LocalFileHost* host = context_->localFiles();
  // The lambda captures nothing and takes all it needs as parameters: those are copied into the
  // coroutine's frame, whereas captures would die with the temporary lambda at the first
  // suspension.
  [](QPointer<StorageScreen> self, StorageKind kind, StorageFolders f,
     LocalFileHost* host) -> QCoro::Task<void> {
    const AppLocalizations& t = l10n();
    // Fetched before any waiting, so the artwork message does not depend on this screen still
    // existing.
    QWidget* messenger = AppSnack::rootWindow();
    try {
      switch (kind) {
        case StorageKind::downloads: {
          QCoro::Task<bool> asking = confirmClear(QPointer<QWidget>(self.data()), kind, t.storageDownloadsClearBody());
          // A refusal leaves at once: nothing was deleted, so there is no spinner to take down and
          // nothing to measure.
          if (!co_await std::move(asking)) co_return;
          // self is valid here because confirmClear answers true only while the screen exists. It
          // must be tested again after the next wait.
          self->setBusy(true);
          QCoro::Task<void> clearing = clearDownloads(host, f.downloads);
          co_await std::move(clearing);
          break;
        }
        case StorageKind::artwork: {
          // The artwork category is cleared without a question. The number of covers is kept for
          // the message, which is shown only after the metadata cache has been cleared too.
          QCoro::Task<int> clearing = ArtworkCache::instance().clearCache();
          const int covers = co_await std::move(clearing);
          QCoro::Task<void> metadata = LocalDb::instance()->clearMetadataCache();
          co_await std::move(metadata);
          AppSnack::showOn(messenger, t.settingsCacheCleared(covers));
          break;
        }
        case StorageKind::soundfonts: {
          QCoro::Task<bool> asking = confirmClear(QPointer<QWidget>(self.data()), kind, t.storageSoundfontsClearBody());
          if (!co_await std::move(asking)) co_return;
          QCoro::Task<bool> clearing = SoundfontManager::instance().clearAll();
          co_await std::move(clearing);
          break;
        }
        case StorageKind::presets: {
          QCoro::Task<bool> asking = confirmClear(QPointer<QWidget>(self.data()), kind, t.storagePresetsClearBody());
          if (!co_await std::move(asking)) co_return;
          // Only the four sub-folders are removed; projectm itself and anything else in it stay.
          // The walk runs off the UI thread. Missing sub-folders are skipped, and the isSymLink
          // test also catches a link whose target is gone, for which exists() is false.
          auto removal = QtConcurrent::run([f] {
            for (const QString& sub : f.foldersOf(StorageKind::presets))
              if (QFileInfo(sub).exists() || QFileInfo(sub).isSymLink())
                storagefiles::removeTreeInside(sub, f.projectm);
          });
          co_await removal;
          break;
        }
        case StorageKind::localImports:
          // Nothing is cleared for this kind, which has no button; the case keeps the switch
          // complete.
          co_return;
      }
    } catch (const std::exception& e) {
      logLine(logSettings(), QStringLiteral("[storage] clear failed: ") + QString::fromUtf8(e.what()));
    }
    // Reached after success and after a logged failure alike. The deletion runs to its end even if
    // the screen was closed; otherwise the rows come back and are measured again, so a partly
    // finished removal shows its real remainder.
    if (!self) co_return;
    self->setBusy(false);
    self->load();
  }(self, kind, f, host);
}
