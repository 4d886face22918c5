/*
 * Shows preset playlists as two lists of rows in one scrolling page, local above curated. Each
 * list is emptied and refilled whole: rebuild() fills the local one from the database and the
 * preset manager, showCurated() the curated one from what fetchCurated() stored. Buttons start
 * coroutines that change the database or the manager, and the signals wired in the constructor
 * then refill the rows; a clean-up also calls rebuild() itself. The tab may be destroyed while a
 * coroutine waits, so each holds a QPointer and checks it before touching the tab again.
 */
#include "visualizers/pm_playlists_tab.h"

#include "catalogue/quaven_db.h"
#include "l10n/app_localizations.h"
#include "persistence/local_db.h"
#include "platform/app_log.h"
#include "ui/app_snack.h"
#include "ui/list_row.h"
#include "ui/navigator.h"
#include "ui/spinner.h"
#include "ui/theme.h"
#include "visualizers/pm_playlist_screen.h"
#include "visualizers/pm_sheets.h"
#include "visualizers/pm_tab_parts.h"
#include "visualizers/preset_imports_screen.h"
#include "visualizers/preset_manager.h"
#include "visualizers/preset_packs_tab.h"
#include "visualizers/viz_icons.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Scales the label's own font instead of setting a fixed size, so a 10 pt label becomes 10.5 pt.
QLabel* sectionTitle(const QString& text, QWidget* parent) {
  auto* l = pmLabel(text, parent);
  QFont f = l->font();
  f.setWeight(QFont::Medium);
  f.setPointSizeF(f.pointSizeF() * 1.05);
  l->setFont(f);
  return l;
}

// Wraps because the page has no horizontal scroll bar: a long note would otherwise be cut off in a
// narrow window.
QLabel* noteText(const QString& text, QWidget* parent) {
  auto* l = pmLabel(text, parent, 0.9);
  l->setWordWrap(true);
  l->setContentsMargins(16, 4, 16, 4);
  return l;
}

}  // namespace

// The two row layouts start without a parent; the addLayout() calls below hand them to the page,
// and from then on only their contents change.
PmPlaylistsTab::PmPlaylistsTab(QWidget* parent)
    : QWidget(parent), local_(new QVBoxLayout), curated_(new QVBoxLayout) {
  const auto& t = l10n();
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  outer->addWidget(scroll);
  auto* content = new QWidget;
  content->setAutoFillBackground(false);
  scroll->setWidget(content);
  scroll->viewport()->setAutoFillBackground(false);
  auto* col = new QVBoxLayout(content);
  col->setContentsMargins(0, 0, 0, 24);
  col->setSpacing(0);

  auto* head = new QHBoxLayout;
  head->setContentsMargins(16, 12, 16, 4);
  head->addWidget(sectionTitle(t.pmLocalSection(), content), 1);
  newPlaylist_ = pmTextButton(t.pmNewPlaylist());
  newPlaylist_->setObjectName(QStringLiteral("newPlaylist"));
  newPlaylist_->setIcon(vizIcon(pm_icons::kAdd, Theme::current().primary, 18));
  connect(newPlaylist_, &QPushButton::clicked, this, [this] { newPlaylist(); });
  head->addWidget(newPlaylist_);
  auto* import = new QToolButton(content);
  import->setObjectName(QStringLiteral("importFiles"));
  import->setAutoRaise(true);
  import->setIconSize(QSize(22, 22));
  import->setIcon(vizIcon(pm_icons::kImport, Theme::current().onSurface, 22));
  import->setToolTip(t.pmImportFiles());
  import->setAccessibleName(t.pmImportFiles());
  connect(import, &QToolButton::clicked, this, [this] { importPresetFilesFromPicker(this); });
  head->addWidget(import);
  col->addLayout(head);
  local_->setSpacing(0);
  col->addLayout(local_);

  auto* divider = new QFrame(content);
  divider->setFrameShape(QFrame::HLine);
  divider->setStyleSheet(
      QStringLiteral("color: %1;").arg(cssColor(Theme::current().outlineVariant)));
  col->addSpacing(8);
  col->addWidget(divider);
  auto* curatedTitle = sectionTitle(t.pmCuratedSection(), content);
  curatedTitle->setContentsMargins(16, 8, 16, 4);
  col->addWidget(curatedTitle);
  curated_->setSpacing(0);
  col->addLayout(curated_);
  // Takes up the spare height, so that a few rows stay at the top and are not spread over the
  // page.
  col->addStretch(1);

  auto& manager = PresetManager::instance();
  // Connected before the first rebuild(): a change that arrives while it is still reading starts a
  // newer one, which supersedes it. Progress goes to showCurated() alone, so a running download
  // does not read the database again at each step.
  connect(&manager.database(), &LocalDb::changed, this, [this] { rebuild(); });
  connect(&manager, &PresetManager::changed, this, [this] { rebuild(); });
  connect(&manager, &PresetManager::progressChanged, this, &PmPlaylistsTab::showCurated);
  rebuild();
  fetchCurated();
}

// Reads everything first and touches the rows only afterwards, so the old rows stay visible during
// the waits. Calls may overlap, since several signals start one; the latest call wins.
QCoro::Task<void> PmPlaylistsTab::rebuild() {
  QPointer<PmPlaylistsTab> self(this);
  const quint64 generation = ++generation_;
  auto& manager = PresetManager::instance();
  QList<PmPlaylist> playlists;
  QList<PresetManager::OrphanFile> singles;
  QStringList userPresets;
  // The three reads share one try: if one throws, the lists read before it are kept, the rest stay
  // empty, and the rows are still built from what there is.
  try {
    auto imported = manager.userPresets();
    userPresets = co_await std::move(imported);
    if (!self) co_return;
    auto listing = manager.database().pmPlaylists();
    playlists = co_await std::move(listing);
    if (!self) co_return;
    auto finding = manager.orphanSingles();
    singles = co_await std::move(finding);
  } catch (const std::exception& e) {
    logLine(logVisualizers(),
            QStringLiteral("[preset] playlists tab: ") + QString::fromUtf8(e.what()));
  }
  // With two quick changes the calls get, say, generations 5 and 6; when the first resumes it
  // finds 6 and leaves without touching a row or emitting rebuilt().
  if (!self || generation != generation_) co_return;
  const QList<PresetManager::OrphanBundle> bundles = manager.orphanTextureBundles();
  const auto& t = l10n();
  const ColorScheme& s = Theme::current();
  // Nothing is awaited from here to the end, so no other rebuild can mix its rows with these.
  pmDropRows(local_);

  auto* imports = new ListRow(t.pmSourceImports(), this);
  imports->setObjectName(QStringLiteral("imports"));
  imports->setLeadingIcon(pm_icons::kFolder);
  imports->setSubtitle(t.pmPresetCount(userPresets.size()));
  if (manager.activeSource() == QLatin1String("user"))
    imports->setTrailingIcon(pm_icons::kCheck, s.primary);
  else
    imports->setTrailingIcon(pm_icons::kChevron);
  connect(imports, &ListRow::clicked, this, [this] {
    // The screen is created only once a navigator is found; without one a click does nothing and
    // no widget is left without an owner.
    if (Navigator* nav = Navigator::of(this))
      nav->push(new UserImportsScreen, QStringLiteral("pm-imports"));
  });
  local_->addWidget(imports);

  if (!singles.isEmpty()) {
    qint64 bytes = 0;
    for (const auto& f : singles) bytes += f.bytes;
    local_->addWidget(cleanUpRow(
        pm_icons::kPreset, t.pmSingleDownloads(),
        t.pmPresetCount(singles.size()) + QStringLiteral(" \u00b7 ") + presetBytesText(bytes),
        []() -> QCoro::Task<QString> {
          auto purging = PresetManager::instance().purgeOrphanSingles();
          co_return l10n().pmCleanedUp(co_await std::move(purging));
        }));
  }
  if (!bundles.isEmpty()) {
    qint64 bytes = 0;
    for (const auto& b : bundles) bytes += b.bytes;
    local_->addWidget(cleanUpRow(pm_icons::kPack, t.pmUnusedTextures(), presetBytesText(bytes),
                                 []() -> QCoro::Task<QString> {
                                   auto purging = PresetManager::instance().purgeOrphanTextures();
                                   const qint64 freed = co_await std::move(purging);
                                   // Reports the amount the purge returned, not the sum shown in
                                   // the row, which was counted when the row was built.
                                   co_return l10n().pmTexturesFreed(presetBytesText(freed));
                                 }));
  }

  if (playlists.isEmpty()) {
    local_->addWidget(noteText(t.pmNoPlaylists(), this));
  } else {
    const QString active = manager.activeSource();
    for (const PmPlaylist& p : playlists) {
      auto* row = new ListRow(p.name, this);
      row->setObjectName(QStringLiteral("playlist:") + p.id);
      row->setLeadingIcon(p.serverId ? pm_icons::kCloud : pm_icons::kPlaylist);
      row->setSubtitle(t.pmPresetCount(p.itemCount));
      // The source's name is the prefix and the playlist's id, the same form useCurated() passes
      // to applySource(): id "7" is matched by "plist:7".
      if (active == QStringLiteral("plist:") + p.id) row->setTrailingIcon(pm_icons::kCheck, s.primary);
      // Copied because p refers into a list that ends with this coroutine, while the click comes
      // later.
      const QString id = p.id;
      connect(row, &ListRow::clicked, this, [this, id] {
        if (Navigator* nav = Navigator::of(this))
          nav->push(new PmPlaylistDetailScreen(id), QStringLiteral("pm-playlist"));
      });
      local_->addWidget(row);
    }
  }
  emit rebuilt();
}

// The caller supplies the work as a coroutine that returns the message to show, so both kinds of
// leftovers share the button handling and the error logging.
QWidget* PmPlaylistsTab::cleanUpRow(uint icon, const QString& title, const QString& subtitle,
                                    std::function<QCoro::Task<QString>()> purge) {
  auto* clean = pmTextButton(l10n().pmCleanUp());
  connect(clean, &QPushButton::clicked, this, [this, clean, purge] {
    // Disabled before the purge starts, so a second click cannot start it again while it runs.
    clean->setEnabled(false);
    // The coroutine takes its values as parameters, not captures: parameters are copied into its
    // frame, while captures would stay in this temporary lambda, which is gone after the first
    // suspension.
    [](QPointer<PmPlaylistsTab> self, std::function<QCoro::Task<QString>()> purge)
        -> QCoro::Task<void> {
      try {
        auto purging = purge();
        const QString done = co_await std::move(purging);
        // The purge has finished by now even if the tab was closed; only the message and the
        // refresh are skipped.
        if (!self) co_return;
        AppSnack::show(self, done);
        // The purge of textures touches no database row: the tab asks again by itself.
        self->rebuild();
      } catch (const std::exception& e) {
        logLine(logVisualizers(),
                QStringLiteral("[preset] clean-up failed: ") + QString::fromUtf8(e.what()));
      }
    }(this, purge);
  });
  return pmIconRow(icon, pmLabel(title), pmLabel(subtitle, nullptr, 0.9), clean, this);
}

QCoro::Task<void> PmPlaylistsTab::newPlaylist() {
  QPointer<PmPlaylistsTab> self(this);
  auto prompting = promptPmPlaylistName(this);
  const std::optional<QString> name = co_await std::move(prompting);
  // No name or an empty one creates nothing. The new row is not added here: it comes with the
  // rebuild that follows the database's changed signal.
  if (!self || !name || name->isEmpty()) co_return;
  auto creating = PresetManager::instance().database().createPmPlaylist(*name);
  co_await std::move(creating);
}

// Runs once, from the constructor. The first showCurated() finds no list yet and so shows the
// spinner.
QCoro::Task<void> PmPlaylistsTab::fetchCurated() {
  QPointer<PmPlaylistsTab> self(this);
  showCurated();
  QList<PresetPlaylistInfo> list;
  bool failed = false;
  try {
    auto fetching = QuavenDb::listPresetPlaylists();
    list = co_await std::move(fetching);
  } catch (const std::exception& e) {
    failed = true;
    logLine(logVisualizers(),
            QStringLiteral("[preset] curated playlists: ") + QString::fromUtf8(e.what()));
  }
  if (!self) co_return;
  curatedFailed_ = failed;
  // Set after a failure too, then to an empty list: an unset list means "still loading" and would
  // keep the spinner turning.
  curatedList_ = list;
  showCurated();
}

// Draws from stored state alone, so it may run at any moment, even when progress is reported
// before the list has arrived.
void PmPlaylistsTab::showCurated() {
  pmDropRows(curated_);
  const auto& t = l10n();
  if (!curatedList_) {
    auto* box = new QWidget(this);
    auto* h = new QHBoxLayout(box);
    h->setContentsMargins(16, 16, 16, 16);
    h->addWidget(new Spinner(24, 3.0, box), 0, Qt::AlignCenter);
    curated_->addWidget(box);
    return;
  }
  // A failed fetch also leaves the list empty, so the flag decides which of the two notes is
  // shown.
  if (curatedFailed_ || curatedList_->isEmpty()) {
    curated_->addWidget(noteText(curatedFailed_ ? t.pmPacksOffline() : t.searchNoResults(), this));
    return;
  }
  const auto& progress = PresetManager::instance().progress();
  for (const PresetPlaylistInfo& info : *curatedList_) {
    const QString key = QStringLiteral("srvlist:") + info.id;
    QWidget* second = nullptr;
    QWidget* trailing = nullptr;
    // While an import has progress, the bar takes the place of the count and the button is left
    // out, so the row offers no second import of the same playlist.
    if (progress.contains(key)) {
      auto* bar = new QProgressBar;
      bar->setTextVisible(false);
      bar->setFixedHeight(4);
      const double f = progress.value(key);
      // A fraction is shown in thousandths: 0.25 sets the bar to 250 of 1000. At zero there is
      // nothing to measure yet, and the empty range makes the bar run as busy.
      if (f > 0) {
        bar->setRange(0, 1000);
        bar->setValue(int(f * 1000));
      } else {
        bar->setRange(0, 0);  // indeterminate
      }
      second = bar;
    } else {
      second = pmLabel(t.pmPresetCount(info.itemCount), nullptr, 0.9);
      auto* use = pmTextButton(t.pmImportPlaylist());
      use->setObjectName(QStringLiteral("curated:") + info.id);
      connect(use, &QPushButton::clicked, this, [this, info] { useCurated(info); });
      trailing = use;
    }
    curated_->addWidget(pmIconRow(pm_icons::kCloud, pmLabel(info.name), second, trailing, this));
  }
}

// Takes info by value so that the coroutine's frame owns it: progress during the import refills
// the rows, which drops the button whose handler held the other copy.
QCoro::Task<void> PmPlaylistsTab::useCurated(PresetPlaylistInfo info) {
  QPointer<PmPlaylistsTab> self(this);
  auto& manager = PresetManager::instance();
  try {
    auto importing = manager.importServerPlaylist(info);
    const QString id = co_await std::move(importing);
    // Needs the id of the local playlist that the import returned, so it must come second. It does
    // not check self: closing the tab during the import does not keep the playlist from becoming
    // the source. An error in either step ends in the same failure message.
    auto applying = manager.applySource(QStringLiteral("plist:") + id);
    co_await std::move(applying);
    if (self) AppSnack::show(self, l10n().pmPlaylistImported());
  } catch (const std::exception& e) {
    logLine(logVisualizers(),
            QStringLiteral("[preset] curated playlist failed: ") + QString::fromUtf8(e.what()));
    if (self) AppSnack::show(self, l10n().pmDownloadFailed());
  }
}
