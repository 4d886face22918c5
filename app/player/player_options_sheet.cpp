/*
 * Shows the options of the playing track in a sheet, offers the library toggle as a button too,
 * and carries out the library, favourite and delete actions. The sheet draws its rows at once from
 * the controller, then start() asks the library and the catalogue and has the rows rebuilt as
 * answers arrive. The sheet and the button share togglePlayerTrackInLibrary, which calls them back
 * just before it writes, so that they turn busy only once the reference is settled. Waiting
 * coroutines can outlive their widget, so they hold it in a QPointer and test that before touching
 * its members again.
 */
#include "player/player_options_sheet.h"

#include <QCoro/QCoroFuture>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "catalogue/quaven_db.h"
#include "catalogue/search_result.h"
#include "l10n/app_localizations.h"
#include "persistence/local_db.h"
#include "persistence/track_queries.h"
#include "platform/app_log.h"
#include "playback/player_controller.h"
#include "playback/track_enrichment.h"
#include "player/player_backdrop.h"
#include "player/player_icons.h"
#include "player/player_library_actions.h"
#include "player/player_screen.h"
#include "player/player_sheet_style.h"
#include "player/player_tint.h"
#include "ui/fit_scroll.h"
#include "ui/app_snack.h"
#include "ui/dialogs.h"
#include "ui/list_row.h"
#include "ui/modal_sheet.h"
#include "ui/shared_widgets.h"
#include "ui/spinner.h"

namespace {

// Code points handed to PlayerIcons::icon. For a track outside the library the sheet's row uses
// kAddToLibrary and the button kNotInLibrary; both use kInLibrary for one inside.
constexpr uint kInLibrary = 0xE376;
constexpr uint kAddToLibrary = 0xF15F;
constexpr uint kNotInLibrary = 0xE375;
constexpr uint kAlbum = 0xEE67;
constexpr uint kSubsongs = 0xF2DE;
constexpr uint kArtist = 0xE497;
constexpr uint kNotes = 0xF231;
constexpr uint kPlaylist = 0xE4D2;
constexpr uint kRedownload = 0xE514;
constexpr uint kEngine = 0xE683;
constexpr uint kSettings = 0xF36E;
constexpr uint kDelete = 0xE1BB;

// Builds the row without connecting it or placing it in a layout; the caller does both. With no
// iconColor the icon takes the muted onSurfaceVariant.
ListRow* row(QWidget* parent, uint icon, const QString& title, const QString& subtitle = {},
             std::optional<QColor> iconColor = std::nullopt) {
  const ColorScheme s = playersheet::scheme();
  auto* r = new ListRow(title, parent);
  r->setLeadingQIcon(PlayerIcons::icon(icon, iconColor.value_or(s.onSurfaceVariant), 24));
  if (!subtitle.isEmpty()) r->setSubtitle(subtitle);
  return r;
}

playeroptions::LibraryTrackFields fieldsOf(const PlayerController& c) {
  playeroptions::LibraryTrackFields f;
  f.title = c.displayTitle();
  f.artist = c.artist();
  f.album = c.album();
  f.albumId = c.albumId();
  f.artworkUrl = c.artworkUrl();
  // The part after the last slash: "/music/online/a.mod" gives "a.mod", and a path without a slash
  // is kept whole.
  f.filename = c.filePath().section(QLatin1Char('/'), -1);
  return f;
}

// The track's local row (made when missing), as the playlist picker adds it.
QCoro::Task<QStringList> trackRowIds(Track track, QString title) {
  // The title given by the caller replaces the track's own, so the row carries the title that was
  // on screen. A track without a catalogue id is stored with the source "local".
  localdb::UpsertTrack u = track.toUpsert();
  u.title = title;
  u.source = track.onlineId.isEmpty() ? QStringLiteral("local") : QStringLiteral("online");
  QCoro::Task<QString> row = QuavenDb::library()->upsertTrack(u);
  const QString id = co_await std::move(row);
  co_return QStringList{id};
}

// The library's own form when the shell gave one, else the decision without importing.
QCoro::Task<std::optional<QString>> ensurePlayerRef(QWidget* context, QString refId,
                                                    LibraryRefEnsurer ensureRef) {
  if (ensureRef) {
    QCoro::Task<std::optional<QString>> ask = ensureRef(context, refId);
    co_return co_await std::move(ask);
  }
  // The check asks the QPointer and not the raw pointer, so it turns false when the widget is
  // destroyed during the wait.
  QPointer<QWidget> alive(context);
  std::function<bool()> mounted = [alive] { return !alive.isNull(); };
  QCoro::Task<std::optional<QString>> ask =
      playeroptions::ensureAddableRef(QuavenDb::library(), refId, std::move(mounted));
  co_return co_await std::move(ask);
}

}  // namespace

// ---------------------------------------------------------------- library toggle

QCoro::Task<std::optional<bool>> togglePlayerTrackInLibrary(QWidget* context,
                                                            PlayerController* controller,
                                                            QString refId, bool wasIn,
                                                            std::function<void()> beforeWrite,
                                                            LibraryRefEnsurer ensureRef) {
  // wasIn sets the direction: false adds, true removes. The answer is the new state, or none when
  // an addition stopped before its write, because the reference was refused or the widget or the
  // controller had gone. A removal has no such early end.
  QPointer<QWidget> alive(context);
  QPointer<PlayerController> c(controller);
  // Taken now: the screen may be gone when the write finishes.
  QWidget* messenger = AppSnack::rootWindow() ? AppSnack::rootWindow() : context->window();
  const QString added = l10n().playerAddedToLibrary();
  const QString removed = l10n().playerRemovedFromLibrary();
  LocalDb* db = QuavenDb::library();
  // Only an addition has to find a reference the library accepts; a removal goes by the one it was
  // given.
  if (!wasIn) {
    QCoro::Task<std::optional<QString>> ask =
        ensurePlayerRef(context, refId, std::move(ensureRef));
    const std::optional<QString> ensured = co_await std::move(ask);
    if (!ensured || !alive || !c) co_return std::nullopt;
    // The accepted reference may differ from the one asked about, and the write below must use the
    // accepted one.
    refId = *ensured;
  }
  // Called after the reference was accepted, so a refusal leaves the caller as it was. The
  // callback may close the sheet that is the context, so context must not be used below this line.
  if (beforeWrite) beforeWrite();
  // Copied once, before the write. The undo can come seconds later, when the controller may hold
  // another track, and sends these same fields.
  const playeroptions::LibraryTrackFields fields =
      c ? fieldsOf(*c) : playeroptions::LibraryTrackFields{};
  QCoro::Task<std::optional<localdb::TakenLibraryItem>> write =
      playeroptions::setTrackInLibrary(db, refId, !wasIn, fields);
  const std::optional<localdb::TakenLibraryItem> taken = co_await std::move(write);
  if (!wasIn) {
    AppSnack::showOn(messenger, added, 2000);
    co_return true;
  }
  // One click removes, easily by mistake while tracks advance: the message offers back what
  // the removal took, long enough to reach.
  if (!taken) {
    AppSnack::showOn(messenger, removed, 2000);
    co_return false;
  }
  // The action captures copies, as this coroutine has ended by the time it is clicked. Nobody
  // waits for the restore: a QCoro task starts at once and runs on after its handle is dropped.
  AppSnack::showWithAction(
      messenger, removed, l10n().commonUndo(),
      [db, taken, fields] { playeroptions::restoreTrackInLibrary(db, *taken, fields); }, 5000);
  co_return false;
}

// ---------------------------------------------------------------- sheet

PlayerOptionsSheet::PlayerOptionsSheet(PlayerController* controller, QString refId,
                                       PlayerOptionsActions actions, QWidget* parent)
    : QWidget(parent),
      controller_(controller),
      refId_(std::move(refId)),
      actions_(std::move(actions)) {
  playersheet::applyPalette(this);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* body = new QWidget;
  rows_ = new QVBoxLayout(body);
  rows_->setContentsMargins(0, 0, 0, 8);
  rows_->setSpacing(0);
  outer->addWidget(sheetScroll(body, this));
  // Draws the rows before start() so that the sheet has content while the first answer is still on
  // its way.
  rebuild();
  start();
}

void PlayerOptionsSheet::show(QWidget* context, PlayerController* controller,
                              PlayerOptionsActions actions) {
  if (!controller) return;
  const std::optional<QString> ref = controller->libraryRefId();
  // Without a library reference the toggle would have nothing to act on, so no sheet opens.
  if (!ref) return;
  auto* sheet = new PlayerOptionsSheet(controller, *ref, std::move(actions));
  ModalSheet::open(context, sheet, playersheet::size(0.75));
}

void PlayerOptionsSheet::close() {
  // Does nothing while the widget is not inside a ModalSheet.
  if (ModalSheet* sheet = ModalSheet::of(this)) sheet->finish();
}

// Finds out in turn what the first drawing could not know: whether the track is in the library,
// which artists the catalogue knows, and whether a local album has this name. Each answer is
// stored before rebuild(), which reads it. An exception skips the questions left, but checked() is
// still emitted.
QCoro::Task<void> PlayerOptionsSheet::start() {
  QPointer<PlayerOptionsSheet> self(this);
  LocalDb* db = QuavenDb::library();
  try {
    QCoro::Task<bool> held = db->isInLibrary(QStringLiteral("track"), refId_);
    const bool in = co_await std::move(held);
    if (!self) co_return;
    inLibrary_ = in;
    rebuild();
    if (!controller_) co_return;
    const QString credit = controller_->artist();
    // Only a local track needs the lookup: with a catalogue id, rebuildRows() offers each credited
    // artist without asking.
    if (controller_->onlineId().isEmpty() && !credit.isEmpty()) {
      QCoro::Task<QSet<QString>> known =
          playeroptions::knownCatalogueArtists(splitArtistCredit(credit));
      const QSet<QString> names = co_await std::move(known);
      if (!self) co_return;
      knownArtists_ = names;
      rebuild();
    }
    // An album id is enough for the album row, so only a bare album name is looked up. The
    // controller is tested again, since it may have gone during the artist lookup.
    if (controller_ && !controller_->album().isEmpty() && controller_->albumId().isEmpty()) {
      QCoro::Task<bool> found = db->hasLocalAlbumByName(controller_->album());
      const bool local = co_await std::move(found);
      if (!self) co_return;
      localAlbumFound_ = local;
      rebuild();
    }
  } catch (const std::exception& e) {
    logLine(logPlayer(), QStringLiteral("[player] options: ") + QString::fromUtf8(e.what()));
  }
  // The catch above can also be reached after the sheet was destroyed, so the pointer is tested
  // once more before members are touched.
  if (!self) co_return;
  checked_ = true;
  emit checked();
}

namespace {
// Lists the rows in layout order, passing over the header and the dividers. A spacing item has no
// widget, and qobject_cast answers null for null.
QList<ListRow*> rowsOf(const QLayout* layout) {
  QList<ListRow*> out;
  for (int i = 0; i < layout->count(); ++i)
    if (auto* r = qobject_cast<ListRow*>(layout->itemAt(i)->widget())) out << r;
  return out;
}
}  // namespace

void PlayerOptionsSheet::rebuild() {
  // The rows are made anew as the answers come: the keyboard keeps its place among them.
  // The window's focus, also while another window is active: it comes back on its return.
  const QList<ListRow*> before = rowsOf(rows_);
  const QWidget* keys = window()->focusWidget();
  qsizetype focusedAt = -1;
  for (qsizetype i = 0; i < before.size(); ++i)
    if (before[i] == keys) focusedAt = i;
  // The place must be found before this call: it hides the old rows, which moves the focus away,
  // and hands them over for deletion. Only the index is carried across.
  rebuildRows();
  const QList<ListRow*> after = rowsOf(rows_);
  // When no row had the focus it is left where it is, so a late answer does not pull the keyboard
  // into the list.
  if (focusedAt < 0 || after.isEmpty()) return;
  // The row at that place, else the nearest one that takes the keys (a busy row does not).
  // Shown at once (the layout would show it a turn later): a hidden row takes no focus.
  const qsizetype at = std::min(focusedAt, after.size() - 1);
  // Searches outwards, the lower row before the upper: from index 2 of five rows it tries 2, 3, 1,
  // 4, 0. Running d up to the row count reaches every row from any start.
  for (qsizetype d = 0; d < after.size(); ++d)
    for (qsizetype i : {at + d, at - d})
      if (i >= 0 && i < after.size() && after[i]->isEnabled()) {
        after[i]->show();
        after[i]->setFocus(Qt::OtherFocusReason);
        return;
      }
}

void PlayerOptionsSheet::rebuildRows() {
  while (QLayoutItem* item = rows_->takeAt(0)) {
    // Hidden now: a row on its way out is no place for the keyboard when the sheet shows.
    if (QWidget* w = item->widget()) {
      w->hide();
      // Not deleted on the spot: removing from the library goes from the row's click to rebuild()
      // without a wait, so that row is still emitting its signal.
      w->deleteLater();
    }
    // takeAt() gives the layout item to the caller, and deleting it does not delete the widget it
    // held.
    delete item;
  }
  // With the controller gone the sheet stays empty, because everything below reads from it.
  if (!controller_) return;
  const PlayerController& c = *controller_;
  const AppLocalizations& t = l10n();
  const ColorScheme s = playersheet::scheme();
  QWidget* body = rows_->parentWidget();

  // Header: title and credit.
  auto* header = new QWidget(body);
  auto* hl = new QVBoxLayout(header);
  hl->setContentsMargins(16, 0, 16, 8);
  hl->setSpacing(2);
  auto* title = new ScrollingText(c.displayTitle(), header, 1500, 40.0);
  title->setStyleFont(playersheet::scaled(font(), 1.15, QFont::Bold));
  hl->addWidget(title);
  if (!c.artist().isEmpty()) {
    auto* credit = new ScrollingText(c.artist(), header, 1500, 40.0);
    credit->setStyleFont(playersheet::scaled(font(), 0.88));
    QPalette pal = credit->palette();
    pal.setColor(QPalette::WindowText, s.onSurfaceVariant);
    credit->setPalette(pal);
    hl->addWidget(credit);
  }
  rows_->addWidget(header);

  // The in-library state gets the primary colour; otherwise none is passed and row() uses its
  // default. While a write runs the row is disabled and loses its icon.
  ListRow* library = row(body, inLibrary_ ? kInLibrary : kAddToLibrary,
                         inLibrary_ ? t.playlistRemoveFromLibrary() : t.trackOptionsAddToLibrary(),
                         {}, inLibrary_ ? std::optional(s.primary) : std::nullopt);
  library->setObjectName(QStringLiteral("options-library"));
  library->setEnabled(!busy_);
  if (busy_) library->setLeadingQIcon(QIcon());
  connect(library, &ListRow::clicked, this, [this] { toggleLibrary(); });
  rows_->addWidget(library);
  rows_->addWidget(playersheet::divider(body));

  const QString album = c.album();
  // The row needs a name, a handler and a page to open, which is there with an album id or when
  // start() found a local album of that name.
  if (!album.isEmpty() && (!c.albumId().isEmpty() || localAlbumFound_) && actions_.onViewAlbum) {
    ListRow* r = row(body, kAlbum, t.trackOptionsViewAlbum(), album);
    r->setObjectName(QStringLiteral("options-album"));
    connect(r, &ListRow::clicked, this, [this] {
      if (!controller_) return;
      // The handler and the page are copied before close(), since the sheet may go with it, and
      // its members too. The other rows that close the sheet keep the same order: copy, close,
      // call.
      const auto go = actions_.onViewAlbum;
      const AlbumRef page = playingAlbumPage(*controller_);
      close();
      go(page);
    });
    rows_->addWidget(r);
  }
  if (actions_.onViewSubsongs) {
    ListRow* r = row(body, kSubsongs, t.playerViewSubsongs());
    r->setObjectName(QStringLiteral("options-subsongs"));
    connect(r, &ListRow::clicked, this, [this] {
      const auto go = actions_.onViewSubsongs;
      close();
      go();
    });
    rows_->addWidget(r);
  }
  const bool catalogue = !c.onlineId().isEmpty();
  for (const QString& name : splitArtistCredit(c.artist())) {
    // For a local track credited to A and B of whom the catalogue knows B, only B gets a row.
    // Until start() has its answer the set is empty and a local track shows no artist.
    if (!catalogue && !knownArtists_.contains(name)) continue;
    if (!actions_.onViewArtist) break;
    ListRow* r = row(body, kArtist, t.trackOptionsViewArtist(), name);
    r->setObjectName(QStringLiteral("options-artist"));
    connect(r, &ListRow::clicked, this, [this, name] {
      const auto go = actions_.onViewArtist;
      close();
      go(name);
    });
    rows_->addWidget(r);
  }
  const QList<SongNote> notes = controller_->enrichment().notes();
  if (!notes.isEmpty() && actions_.onShowNotes) {
    // The first note's title; its text may be HTML, shown only by the notes sheet.
    ListRow* r = row(body, kNotes, t.contextNotes(), notes.first().title.value_or(QString()));
    connect(r, &ListRow::clicked, this, [this, notes] {
      const auto go = actions_.onShowNotes;
      // The sheet is about to close, so the notes are opened from its window instead.
      QWidget* context = window();
      close();
      go(context, notes);
    });
    rows_->addWidget(r);
  }
  if (actions_.onAddToPlaylist) {
    ListRow* r = row(body, kPlaylist, t.playerAddToPlaylist());
    connect(r, &ListRow::clicked, this, [this] {
      if (!controller_) return;
      // Track and title are copied at the click, because the function passed on may be called
      // later, when another track is playing. The local row is made only when that function is
      // called.
      const Track track = controller_->track();
      const QString title = controller_->displayTitle();
      const auto go = actions_.onAddToPlaylist;
      QWidget* context = window();
      close();
      go(context, [track, title] { return trackRowIds(track, title); });
    });
    rows_->addWidget(r);
  }
  if (actions_.onRedownload && playeroptions::offersRedownload(c.filePath(), c.onlineId())) {
    ListRow* r = row(body, kRedownload, t.playerRedownload());
    connect(r, &ListRow::clicked, this, [this] {
      const auto go = actions_.onRedownload;
      close();
      go();
    });
    rows_->addWidget(r);
  }
  rows_->addWidget(playersheet::divider(body));
  // A back-end without a settings page gets no row, even with a handler set.
  if (const auto page = playeroptions::engineSettingsTitle(c.backendName());
      page && actions_.onOpenEngineSettings) {
    ListRow* r = row(body, kEngine, t.playerEngineSettings(), *page);
    r->setObjectName(QStringLiteral("options-engine"));
    connect(r, &ListRow::clicked, this, [this] {
      const auto go = actions_.onOpenEngineSettings;
      // Asked again at the click, since the engine may have changed after the row was built; the
      // name is empty when the controller has gone.
      const QString backend = controller_ ? controller_->backendName() : QString();
      close();
      go(backend);
    });
    rows_->addWidget(r);
  }
  if (actions_.onOpenSettings) {
    ListRow* r = row(body, kSettings, t.navSettings());
    connect(r, &ListRow::clicked, this, [this] {
      const auto go = actions_.onOpenSettings;
      close();
      go();
    });
    rows_->addWidget(r);
  }
  // Needs no handler in actions_, unlike the rows above, because the sheet deletes the file
  // itself.
  if (playeroptions::isDownloadedFile(c.filePath())) {
    ListRow* r = row(body, kDelete, t.trackOptionsDeleteDownload());
    r->setObjectName(QStringLiteral("options-delete"));
    connect(r, &ListRow::clicked, this, [this] { deleteDownload(); });
    rows_->addWidget(r);
  }
  rows_->addSpacing(8);
  // Comes after the last row so that the new widgets are covered too; then the surrounding sheet,
  // if there is one, is fitted to the new content.
  playersheet::spreadPalette(this);
  if (ModalSheet* sheet = ModalSheet::of(this)) sheet->fitToContent();
}

QCoro::Task<void> PlayerOptionsSheet::toggleLibrary() {
  if (busy_ || !controller_) co_return;
  QPointer<PlayerOptionsSheet> self(this);
  QCoro::Task<std::optional<bool>> done =
      togglePlayerTrackInLibrary(
          this, controller_, refId_, inLibrary_,
          [self] {
            // The sheet can go while the reference is being settled, so the callback tests for it
            // first. Closing it here does not stop the write, which works on its own copies.
            if (!self) return;
            self->busy_ = true;
            self->rebuild();
            self->close();
          },
          actions_.ensureLibraryRef);
  // The answer is not used: either the sheet is already closing, or the addition stopped early and
  // the sheet stays as it was.
  co_await std::move(done);
}

QCoro::Task<void> PlayerOptionsSheet::deleteDownload() {
  if (!controller_ || controller_->filePath().isEmpty()) co_return;
  QPointer<PlayerOptionsSheet> self(this);
  // Copied before the question, because the player may move on while the dialog is open; the file
  // named there is the one deleted.
  const QString path = controller_->filePath();
  const AppLocalizations& t = l10n();
  QFuture<bool> asked = Dialogs::confirm(window(), t.playerDeleteDownloadTitle(),
                                         t.trackOptionsDeleteDownloadBody(path), t.commonDelete(),
                                         t.playerCancel(), true);
  const bool yes = co_await asked;
  if (!yes || !self) co_return;
  // Taken before the sheet goes with its close.
  const auto fileDeleted = actions_.onFileDeleted;
  // Held in a QPointer, as the window may be destroyed during the waits below, and then the
  // failure goes to the log alone.
  QPointer<QWidget> messenger = AppSnack::rootWindow() ? AppSnack::rootWindow() : window();
  close();
  try {
    // The player lets go of the file before it goes.
    if (fileDeleted) {
      QCoro::Task<bool> stopped = fileDeleted(path);
      co_await std::move(stopped);
    }
    // An exception from the callback above skips this step and is reported in the same way as a
    // failed deletion.
    QCoro::Task<void> gone = QuavenDb::deleteLocalTrack(path);
    co_await std::move(gone);
  } catch (const std::exception& e) {
    logLine(logPlayer(), QStringLiteral("[player] delete: ") + QString::fromUtf8(e.what()));
    // In the user's words; the reason is in the log.
    if (messenger) AppSnack::showOn(messenger, t.localManageFailed(), std::nullopt, true);
  }
}

// ---------------------------------------------------------------- library button

LibraryToggleButton::LibraryToggleButton(PlayerController* controller,
                                         LibraryRefEnsurer ensureRef, QWidget* parent)
    : QToolButton(parent), controller_(controller), ensureRef_(std::move(ensureRef)) {
  setAutoRaise(true);
  setIconSize(QSize(24, 24));
  setCursor(Qt::PointingHandCursor);
  connect(this, &QToolButton::clicked, this, [this] { toggle(); });
  // Follows changes in the local database made elsewhere too, so a toggle in the options sheet
  // also reaches this button.
  connect(QuavenDb::library(), &LocalDb::changed, this, [this] { recheck(); });
  connect(&PlayerTint::notifier(), &PlayerTint::changed, this, &LibraryToggleButton::refresh);
  if (controller_)
    connect(controller_, &PlayerController::changed, this, [this] {
      // A new track is a new state.
      const QString ref = controller_ ? controller_->libraryRefId().value_or(QString()) : QString();
      // The signal also comes for changes within the same track; those must not reset the state or
      // start another query.
      if (ref == refId_) return;
      refId_ = ref;
      // Shown as outside the library until recheck() answers for the new track.
      inLibrary_ = false;
      busy_ = false;
      refresh();
      recheck();
    });
  // A missing reference is kept as an empty text, which disables the button and makes recheck()
  // and toggle() return at once.
  refId_ = controller_ ? controller_->libraryRefId().value_or(QString()) : QString();
  refresh();
  recheck();
}

// Draws from inLibrary_, busy_ and refId_, so it has to be called after one of them changes.
void LibraryToggleButton::refresh() {
  const AppLocalizations& t = l10n();
  const ColorScheme s = playersheet::scheme();
  setIcon(PlayerIcons::icon(inLibrary_ ? kInLibrary : kNotInLibrary,
                            readableOnBackdrop(inLibrary_ ? s.primary : s.onSurfaceVariant), 24));
  setToolTip(inLibrary_ ? t.playlistRemoveFromLibrary() : t.trackOptionsAddToLibrary());
  // The button shows only an icon, so the tooltip also serves as its name for screen readers.
  setAccessibleName(toolTip());
  setEnabled(!busy_ && !refId_.isEmpty());
}

QCoro::Task<void> LibraryToggleButton::recheck() {
  if (refId_.isEmpty()) co_return;
  // Checks can overlap, and only the latest may set the state. If check 4 is waiting when a change
  // starts check 5, the late answer of 4 finds 5 in generation_ and is dropped.
  const quint64 generation = ++generation_;
  QPointer<LibraryToggleButton> self(this);
  const QString ref = refId_;
  QCoro::Task<bool> held = QuavenDb::library()->isInLibrary(QStringLiteral("track"), ref);
  const bool in = co_await std::move(held);
  // The reference is compared as well: when the track goes and refId_ turns empty, recheck()
  // returns before raising the generation, so the number alone would let the old answer through.
  if (!self || generation != generation_ || ref != refId_) co_return;
  inLibrary_ = in;
  refresh();
}

QCoro::Task<void> LibraryToggleButton::toggle() {
  if (busy_ || refId_.isEmpty() || !controller_) co_return;
  QPointer<LibraryToggleButton> self(this);
  QCoro::Task<std::optional<bool>> done =
      togglePlayerTrackInLibrary(
          this, controller_, refId_, inLibrary_,
          [self] {
            if (!self) return;
            // Reached once the reference is settled; from here the button is disabled until the
            // write has ended.
            self->busy_ = true;
            self->refresh();
          },
          ensureRef_);
  const std::optional<bool> now = co_await std::move(done);
  if (!self) co_return;
  busy_ = false;
  // None means that nothing was written, so the state shown before stays.
  if (now) inLibrary_ = *now;
  refresh();
}

QCoro::Task<void> togglePlayerFavourite(QWidget* context, PlayerController* controller,
                                        LibraryRefEnsurer ensureRef) {
  QPointer<PlayerController> c(controller);
  if (!c) co_return;
  // Taking the mark off needs no accepted reference, so it skips the question that setting it must
  // pass.
  if (c->isFavourite()) {
    QCoro::Task<void> off = c->toggleFavorite();
    co_await std::move(off);
    co_return;
  }
  const std::optional<QString> ref = c->libraryRefId();
  if (!ref) co_return;
  QCoro::Task<std::optional<QString>> ask = ensurePlayerRef(context, *ref, std::move(ensureRef));
  const std::optional<QString> ensured = co_await std::move(ask);
  // The controller may have gone while the reference was being settled, and a refusal leaves the
  // favourite unset.
  if (!ensured || !c) co_return;
  QCoro::Task<void> on = c->toggleFavorite(*ensured);
  co_await std::move(on);
}
