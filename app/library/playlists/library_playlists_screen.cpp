/*
 * Lists one level of the playlist library: favourites at the top level, then folders, the user's
 * playlists and saved catalogue playlists. load() reads the database into members and
 * loadPublicState() fetches review states from the account; both end in rebuildRows(), which
 * builds every row from those members. Each row carries a key made of its kind and id, and
 * opening, options and moves all work from that key. Actions write to the database and do not
 * touch the rows, because LocalDb::changed triggers a fresh load(). Opening a folder pushes
 * another instance of the same screen.
 */
#include "library/playlists/library_playlists_screen.h"

#include "l10n/app_localizations.h"
#include "blocks/library_sort.h"
#include "library/playlists/favourites_screen.h"
#include "library/playlists/local_playlist_screen.h"
#include "blocks/playlist_dialogs.h"
#include "blocks/playlist_icons.h"
#include "library/playlists/playlist_options.h"
#include "library/playlists/playlist_rows.h"
#include "persistence/local_db.h"
#include "persistence/track_record.h"
#include "sync/sync_service.h"
#include "player/artwork_list_images.h"
#include "ui/app_icons.h"
#include "ui/list_row.h"
#include "ui/modal_sheet.h"
#include "ui/navigator.h"
#include "ui/page_bar.h"
#include "ui/row_keys.h"
#include "ui/shared_widgets.h"
#include "playback/play_intents.h"
#include "blocks/catalogue_routes.h"
#include "ui/spinner.h"
#include "ui/theme.h"

#include <QCoro/QCoroFuture>
#include <QDragEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

// The "Move to parent folder" box shown inside a folder while a playlist is dragged.
class UpDropTarget : public QWidget {
public:
  // Called with the row number that the drag carries in its mime data; may be left unset.
  std::function<void(int row)> onDrop;
  explicit UpDropTarget(QWidget* parent) : QWidget(parent) {
    setAcceptDrops(true);
    setFixedHeight(60);
  }

protected:
  void dragEnterEvent(QDragEnterEvent* e) override {
    // Drags of another kind are refused on entry, so they neither light up the box nor reach
    // dropEvent().
    if (!e->mimeData()->hasFormat(PlaylistListView::mimeType())) return e->ignore();
    hover_ = true;
    update();
    e->acceptProposedAction();
  }
  void dragLeaveEvent(QDragLeaveEvent*) override {
    hover_ = false;
    update();
  }
  void dropEvent(QDropEvent* e) override {
    // Qt sends no leave event after a drop, so the highlight has to be cleared here too.
    hover_ = false;
    update();
    e->acceptProposedAction();
    if (onDrop) onDrop(e->mimeData()->data(PlaylistListView::mimeType()).toInt());
  }
  void paintEvent(QPaintEvent*) override {
    const ColorScheme& s = Theme::current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Insets the box within the widget: at the fixed height of 60 it runs from 6.5 to 53.5, which
    // leaves room for the 1.5 wide outline.
    const QRectF box = QRectF(rect()).adjusted(12.5, 6.5, -12.5, -6.5);
    p.setPen(QPen(hover_ ? s.primary : s.outlineVariant, 1.5));
    p.setBrush(hover_ ? withOpacity(s.primaryContainer, 0.6)
                      : withOpacity(s.surfaceContainer, 0.6));
    p.drawRoundedRect(box, 10, 10);
    const QString text = l10n().playlistMoveUp();
    const QFontMetrics fm(font());
    // Icon (20), gap (8) and text are centred as one block. With text 72 wide, w is 100; around a
    // centre of 200 the icon starts at 150 and the text at 178.
    const int w = 20 + 8 + fm.horizontalAdvance(text);
    const qreal x = box.center().x() - w / 2.0;
    paintPlaylistIcon(p, QRectF(x, box.center().y() - 10, 20, 20), PlaylistIcon::moveUp,
                      hover_ ? s.primary : s.onSurfaceVariant);
    p.setPen(hover_ ? s.primary : s.onSurface);
    p.drawText(QRectF(x + 28, box.top(), w, box.height()), Qt::AlignVCenter | Qt::AlignLeft, text);
  }

private:
  bool hover_ = false;
};

namespace {

// The prefixes tell the row kinds apart and keep equal ids of different kinds distinct. They are
// spelled out again where keys are tested, and their lengths (7, 3 and 6) are used to cut the id
// out, so a changed prefix must be changed there as well.
QString folderKey(const QString& id) { return QStringLiteral("folder:") + id; }
QString playlistKey(const QString& id) { return QStringLiteral("pl:") + id; }
QString savedKey(const QString& id) { return QStringLiteral("saved:") + id; }
// Matches none of the prefixes, so moveRowTo() leaves the favourites row where it is.
const QString kFavKey = QStringLiteral("fav");

ArtworkRef urlRef(const QString& url) {
  ArtworkRef ref;
  ref.url = url;
  return ref;
}

}  // namespace

// No folder means the top level. A folder is kept as a copy, so the title and parent stay as they
// were when the screen was opened.
LibraryPlaylistsScreen::LibraryPlaylistsScreen(std::optional<PlaylistFolder> folder,
                                               const AppContext& context, QWidget* parent)
    : QWidget(parent), ctx_(context), folder_(std::move(folder)) {
  if (ctx_.play)
    startLocalQueue_ = [play = ctx_.play](QWidget*, QList<TrackRecord> tracks,
                                          std::optional<int> start) {
      play->playLocal(tracks, start);
    };
  const AppLocalizations& t = l10n();
  const ColorScheme& s = Theme::current();
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(0);

  bar_ = new PageBar(folder_ ? folder_->name : t.pmTabPlaylists(), this);
  bar_->addAction(buildSortButton());
  auto* createButton = new QToolButton(this);
  createButton->setObjectName(QStringLiteral("createButton"));
  createButton->setAutoRaise(true);
  createButton->setIcon(playlistIcon(PlaylistIcon::create, s.onSurface));
  createButton->setIconSize(QSize(22, 22));
  createButton->setToolTip(t.playlistNewTooltip());
  connect(createButton, &QToolButton::clicked, this, [this] { create(); });
  bar_->addAction(createButton);
  lay->addWidget(bar_);

  // Page 0 is the spinner and page 1 the list; rebuildRows() selects them by index.
  body_ = new QStackedWidget(this);
  body_->addWidget(makeSpinnerPage(body_));

  auto* page = new QWidget(body_);
  auto* pl = new QVBoxLayout(page);
  pl->setContentsMargins(0, 0, 0, 0);
  pl->setSpacing(0);
  auto* searchBox = new QWidget(page);
  auto* sl = new QHBoxLayout(searchBox);
  sl->setContentsMargins(16, 4, 16, 8);
  // The builder also stores the edit in search_, which the connect below and load() use, so it has
  // to run while the field is being constructed.
  auto* field = new CancelField(
      [this, &t](QWidget* p) {
        search_ = new QLineEdit(p);
        search_->setObjectName(QStringLiteral("playlistSearch"));
        search_->setPlaceholderText(t.playlistSearchHint());
        search_->addAction(AppIcons::icon(0xE567, Theme::current().onSurfaceVariant, 18),
                           QLineEdit::LeadingPosition);
        return search_;
      },
      [this](const QString&) { load(); }, 18.0, searchBox);
  field->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid %1; border-radius: 10px; "
                                      "padding: 6px 8px; }")
                           .arg(s.outline.name()));
  connect(search_, &QLineEdit::textChanged, this, [this] { load(); });
  sl->addWidget(field);
  pl->addWidget(searchBox);

  up_ = new UpDropTarget(page);
  up_->hide();
  // Moves the dragged row one level up, to the parent of the open folder. No parent stands for the
  // top level, as in load().
  up_->onDrop = [this](int row) {
    setDragging(false);
    moveRowTo(row, folder_ ? folder_->parentId : std::nullopt);
  };
  pl->addWidget(up_);

  images_ = new ArtworkListImages(this);
  model_ = new PlaylistRowModel(this);
  list_ = new PlaylistListView(page);
  list_->setObjectName(QStringLiteral("playlistsList"));
  auto* delegate = new PlaylistRowDelegate(images_, list_);
  list_->setRowDelegate(delegate);
  list_->setModel(model_);
  list_->setDropMode(PlaylistListView::DropMode::into);
  connect(images_, &ArtworkListImages::updated, list_->viewport(), qOverload<>(&QWidget::update));
  // A click on the row's button also arrives as a click on the row. takeButtonClick() filters it
  // out, otherwise the options and the row's page would both open.
  connect(list_, &QListView::clicked, this, [this, delegate](const QModelIndex& i) {
    if (!delegate->takeButtonClick()) openRow(i.row());
  });
  connect(list_, &QListView::activated, this, [this](const QModelIndex& i) { openRow(i.row()); });
  rowkeys::install(
      list_, [this](const QModelIndex& i) { openRow(i.row()); },
      [this](const QModelIndex& i) { rowOptions(i.row()); });
  connect(delegate, &PlaylistRowDelegate::moreClicked, this, [this](int row) { rowOptions(row); });
  connect(list_, &PlaylistListView::contextMenuAt, this,
          [this](int row, QPoint) { rowOptions(row); });
  connect(list_, &PlaylistListView::dragStarted, this, [this] { setDragging(true); });
  connect(list_, &PlaylistListView::dragEnded, this, [this] { setDragging(false); });
  // Only folder rows take a drop; the key without its seven-character prefix is the target's id,
  // so "folder:abc" gives "abc".
  connect(list_, &PlaylistListView::droppedOnto, this, [this](int from, int target) {
    const QString key = model_->rowAt(target).key;
    if (key.startsWith(QLatin1String("folder:"))) moveRowTo(from, key.mid(7));
  });
  pl->addWidget(list_, 1);
  body_->addWidget(page);
  lay->addWidget(body_, 1);

  // The one place where edits come back to the list. Creating, renaming, moving and deleting rely
  // on it and do not reload by themselves.
  if (LocalDb* db = LocalDb::instance()) connect(db, &LocalDb::changed, this, [this] { load(); });
  if (SyncService* sync = SyncService::existing())
    connect(sync, &SyncService::changed, this, [this, sync] { syncChanged(sync->isRunning()); });
  // The two run independently: rows can appear before the review badges, which are added by a
  // second rebuild when the account answers.
  load();
  loadPublicState();
}

void LibraryPlaylistsScreen::syncChanged(bool running) {
  // A finished run may have published or withdrawn playlists: their review states follow.
  if (running) {
    // Only the step from running to stopped fetches the states again; further signals while idle
    // find the flag cleared and do nothing.
    syncWasRunning_ = true;
  } else if (syncWasRunning_) {
    syncWasRunning_ = false;
    loadPublicState();
  }
}

QWidget* LibraryPlaylistsScreen::upTarget() const { return up_; }

// Each action carries its meaning as data: a sort key, or "asc" or "desc". The separator carries
// none, which is how the code below skips it.
QWidget* LibraryPlaylistsScreen::buildSortButton() {
  const AppLocalizations& t = l10n();
  auto* button = new QToolButton(this);
  button->setObjectName(QStringLiteral("sortButton"));
  button->setAutoRaise(true);
  button->setIcon(AppIcons::icon(0xE164, Theme::current().onSurface, 22));
  button->setIconSize(QSize(22, 22));
  button->setToolTip(t.commonSort());
  button->setPopupMode(QToolButton::InstantPopup);
  auto* menu = new QMenu(button);
  const QList<QPair<QString, QString>> entries = {
      {QStringLiteral("name"), t.playlistNameHint()},
      {QStringLiteral("recent"), t.sortRecentlyModified()},
      {QStringLiteral("created"), t.sortCreationDate()}};
  for (const auto& [key, label] : entries) {
    QAction* a = menu->addAction(label);
    a->setCheckable(true);
    a->setData(key);
  }
  menu->addSeparator();
  QAction* asc = menu->addAction(t.searchSortAsc());
  asc->setCheckable(true);
  asc->setData(QStringLiteral("asc"));
  QAction* desc = menu->addAction(t.searchSortDesc());
  desc->setCheckable(true);
  desc->setData(QStringLiteral("desc"));
  // Checkable actions toggle themselves when clicked, so the marks are set again from the current
  // sort each time the menu opens.
  connect(menu, &QMenu::aboutToShow, this, [this, menu] {
    for (QAction* a : menu->actions()) {
      const QString v = a->data().toString();
      if (v == QLatin1String("asc"))
        a->setChecked(ascending_);
      else if (v == QLatin1String("desc"))
        a->setChecked(!ascending_);
      else if (!v.isEmpty())
        a->setChecked(v == sortKey_);
    }
  });
  // Key and direction are independent: choosing one keeps the other as it was.
  connect(menu, &QMenu::triggered, this, [this](QAction* a) {
    const QString v = a->data().toString();
    if (v == QLatin1String("asc") || v == QLatin1String("desc"))
      setSort(sortKey_, v == QLatin1String("asc"));
    else
      setSort(v, ascending_);
  });
  button->setMenu(menu);
  return button;
}

void LibraryPlaylistsScreen::setSort(const QString& key, bool ascending) {
  sortKey_ = key;
  ascending_ = ascending;
  load();
}

// Collects everything for the rows in locals across many awaits and publishes it in one go at the
// end, so that rebuildRows() does not see half of an old and half of a new listing. Does nothing
// without a database.
QCoro::Task<void> LibraryPlaylistsScreen::load() {
  LocalDb* db = LocalDb::instance();
  if (!db) co_return;
  QPointer<LibraryPlaylistsScreen> self(this);
  // Every key typed starts another load. If "a" takes number 1 and "ab" number 2, the first finds
  // loadSerial_ at 2 when it finishes and drops its result.
  const quint64 serial = ++loadSerial_;
  const QString text = search_->text();
  // Text of spaces only counts as no search. A real search is sent unscoped and skips folders and
  // saved playlists, so only the user's playlists are listed.
  const bool scoped = text.trimmed().isEmpty();
  const std::optional<QString> folderId = folder_ ? std::optional(folder_->id) : std::nullopt;
  const bool top = !folder_;

  localdb::PlaylistFilter f;
  f.folderId = folderId;
  f.scoped = scoped;
  if (!scoped) f.query = text.trimmed();
  f.orderBy = sortKey_;
  auto listing = db->getPlaylistsFiltered(f);
  QList<UserPlaylist> playlists = co_await listing;
  // The direction is not part of the filter, so descending order is made by turning the result
  // round.
  if (!ascending_) std::reverse(playlists.begin(), playlists.end());
  QList<PlaylistFolder> folders;
  if (scoped) {
    auto req = db->getPlaylistFolders(folderId);
    folders = co_await req;
  }
  qint64 favCount = 0;
  if (top) {
    auto req = db->getFavorites();
    favCount = (co_await req).size();
  }
  QList<LibraryItem> saved;
  if (scoped) {
    auto req = db->getLibraryItems(QStringLiteral("playlist"), folderId, true);
    saved = co_await req;
    // Saved playlists know two orders: by name, or by when they were added. The "recent" and
    // "created" keys therefore sort them alike.
    saved = sortKey_ == QLatin1String("name")
                ? sortLibraryItems(saved, LibrarySort::name, ascending_)
                : sortLibraryItems(saved, LibrarySort::added, !ascending_);
  }
  QHash<QString, QPair<std::optional<QString>, QString>> thumbs;
  // One request per playlist. Those without an artwork source get no entry, and rebuildRows() then
  // leaves their art unset.
  for (const UserPlaylist& p : playlists) {
    auto req = db->getPlaylistArtworkSource(p.id);
    if (const auto src = co_await req) thumbs.insert(p.id, *src);
  }
  std::optional<QString> favArt;
  if (top) {
    auto req = db->getFavoritesArtworkUrl();
    favArt = co_await req;
  }
  auto allReq = db->getAllPlaylistFolders();
  QList<PlaylistFolder> all = co_await allReq;
  // The last gate before any result is stored: a closed screen or a newer load ends the run here.
  if (!self || serial != loadSerial_) co_return;
  playlists_ = std::move(playlists);
  folders_ = std::move(folders);
  saved_ = std::move(saved);
  favouritesCount_ = favCount;
  thumbnails_ = std::move(thumbs);
  favouritesArtwork_ = favArt;
  allFolders_ = std::move(all);
  // Stored along with the results and not read from the field later, so the rows follow the query
  // they were loaded for, even while the next one is being typed.
  searching_ = !scoped;
  loading_ = false;
  rebuildRows();
}

// Fetches the review states and display name that the badges and the options sheet need.
QCoro::Task<void> LibraryPlaylistsScreen::loadPublicState() {
  QPointer<LibraryPlaylistsScreen> self(this);
  auto fetching = PlaylistAccount::fetchPublicState(ctx_.playlists);
  PlaylistAccount::PublicState state = co_await fetching;
  if (!self) co_return;
  publicStates_ = std::move(state.states);
  displayName_ = state.displayName;
  // May run before the first load() is done; loading_ then keeps the spinner up, as only load()
  // clears it.
  rebuildRows();
}

// Makes all rows anew from the members, without reading the database, so it can be called whenever
// either source has news.
void LibraryPlaylistsScreen::rebuildRows() {
  const AppLocalizations& t = l10n();
  body_->setCurrentIndex(loading_ ? 0 : 1);
  QList<PlaylistRow> rows;
  if (!folder_ && !searching_) {
    PlaylistRow r;
    r.key = kFavKey;
    r.title = t.libraryFavorites();
    r.subtitle = t.playlistTrackCount(int(favouritesCount_));
    r.playlistIcon = int(PlaylistIcon::favourite);
    r.iconTone = RowTone::error;
    if (favouritesArtwork_ && !favouritesArtwork_->isEmpty()) r.art = urlRef(*favouritesArtwork_);
    // Clearing is the only option for favourites, so an empty list gets no button.
    r.more = favouritesCount_ > 0;
    rows.append(r);
  }
  // Empty during a search, since load() fetches folders only when scoped.
  for (const PlaylistFolder& f : folders_) {
    PlaylistRow r;
    r.key = folderKey(f.id);
    r.title = f.name;
    r.icon = 0xE1CB;
    r.roundAvatar = false;
    r.more = true;
    r.acceptsDrop = true;
    rows.append(r);
  }
  for (const UserPlaylist& p : playlists_) {
    PlaylistRow r;
    r.key = playlistKey(p.id);
    r.title = p.name;
    r.cloud = p.isSynced();
    r.subtitle = t.playlistTrackCount(int(p.trackCount));
    if (const auto it = thumbnails_.constFind(p.id); it != thumbnails_.cend()) {
      ArtworkRef ref;
      ref.url = it->first.value_or(QString());
      ref.localFilePath = it->second;
      // A source with neither address nor file counts as no artwork.
      if (!ref.url.isEmpty() || !ref.localFilePath.isEmpty()) r.art = ref;
    }
    // Playlists without a review, and those whose review is private, get no badge. What is neither
    // approved nor pending is shown as rejected, with the reviewer's note if there is one.
    if (const auto review = reviewOf(p.serverId, publicStates_);
        review && !reviewIsPrivate(*review)) {
      if (review->isApproved()) {
        r.badge = t.playlistPublishApproved();
        r.badgeTone = RowTone::primary;
      } else if (review->isPendingReview()) {
        r.badge = t.playlistPublishPending();
        r.badgeTone = RowTone::muted;
      } else {
        r.badge = review->reviewNote && !review->reviewNote->isEmpty()
                      ? t.playlistPublishRejected(*review->reviewNote)
                      : t.playlistPublishRejectedShort();
        r.badgeTone = RowTone::error;
      }
    }
    r.more = true;
    r.draggable = true;
    rows.append(r);
  }
  if (!searching_) {
    for (const LibraryItem& item : saved_) {
      PlaylistRow r;
      r.key = savedKey(item.refId);
      r.title = item.name;
      r.cloud = true;
      // The track count if it is known, otherwise the read-only text, followed by the author if
      // there is one.
      QStringList parts;
      if (const auto n = item.playlistCount())
        parts << t.playlistTrackCount(int(*n));
      else
        parts << t.playlistServerReadOnly();
      if (item.artist && !item.artist->isEmpty()) parts << t.playlistByAuthor(*item.artist);
      r.subtitle = parts.join(QStringLiteral("  ·  "));
      if (item.artworkUrl && !item.artworkUrl->isEmpty()) r.art = urlRef(*item.artworkUrl);
      r.icon = 0xE431;
      r.more = true;
      r.draggable = true;
      rows.append(r);
    }
  }
  list_->setRows(rows);
}

void LibraryPlaylistsScreen::setDragging(bool dragging) {
  dragging_ = dragging;
  // The box makes sense only inside a folder, as the top level has no parent to move to.
  up_->setVisible(dragging && folder_.has_value());
}

// Finds the item behind the row by comparing keys with the lists the rows were made from. Rows out
// of range, or a screen outside a Navigator, do nothing.
void LibraryPlaylistsScreen::openRow(int row) {
  if (row < 0 || row >= model_->rowCount()) return;
  const QString key = model_->rowAt(row).key;
  Navigator* nav = Navigator::of(this);
  if (!nav) return;
  if (key == kFavKey) {
    nav->push(new FavouritesScreen(startLocalQueue_), QStringLiteral("favorites"));
  } else if (key.startsWith(QLatin1String("folder:"))) {
    for (const PlaylistFolder& f : folders_)
      if (folderKey(f.id) == key)
        nav->push(new LibraryPlaylistsScreen(f, ctx_), QStringLiteral("playlist-folder:") + f.id);
  } else if (key.startsWith(QLatin1String("pl:"))) {
    for (const UserPlaylist& p : playlists_)
      if (playlistKey(p.id) == key)
        nav->push(new LocalPlaylistScreen(p, startLocalQueue_, ctx_.playlists),
                  QStringLiteral("playlist:") + p.id);
  } else if (key.startsWith(QLatin1String("saved:"))) {
    for (const LibraryItem& item : saved_) {
      if (savedKey(item.refId) != key) continue;
      // A saved item holds only part of a playlist, so the record for the catalogue page is filled
      // from the stored fields and marked as not owned.
      Playlist p;
      p.id = item.refId;
      p.slug = item.filename.value_or(QString());
      p.name = item.name;
      p.coverUrl = item.artworkUrl;
      p.trackCount = 0;
      p.totalCount = -1;
      p.isOwned = false;
      p.reviewStatus = QStringLiteral("private");
      // Without a router that can show this route, the click has no effect.
      if (ctx_.router && ctx_.router->can(Route::CataloguePlaylist))
        ctx_.router->openCataloguePlaylist(this, p, ctx_);
    }
  }
}

// Copies the key first, then dispatches on its prefix to the sheet for that kind of row.
QCoro::Task<void> LibraryPlaylistsScreen::rowOptions(int row) {
  if (row < 0 || row >= model_->rowCount()) co_return;
  const QString key = model_->rowAt(row).key;
  if (key == kFavKey) {
    if (favouritesCount_ > 0) {
      auto step = favouritesOptions();
      co_await step;
    }
  } else if (key.startsWith(QLatin1String("folder:"))) {
    for (const PlaylistFolder& f : folders_)
      if (folderKey(f.id) == key) {
        // The folder is passed by value and the loop is left right after the await: a load may
        // have replaced folders_ meanwhile, and going on with the loop would use iterators of the
        // old list.
        auto step = folderOptions(f);
        co_await step;
        co_return;
      }
  } else if (key.startsWith(QLatin1String("pl:"))) {
    for (const UserPlaylist& p : playlists_) {
      if (playlistKey(p.id) != key) continue;
      // Hands over what the screen has already fetched, so the sheet can start from it.
      PlaylistOptions::Known known;
      known.review = reviewOf(p.serverId, publicStates_);
      known.reviewKnown = true;
      known.displayName = displayName_;
      known.displayNameKnown = true;
      known.pendingReviews = pendingReviewCount(publicStates_);
      known.folders = allFolders_;
      QPointer<LibraryPlaylistsScreen> self(this);
      auto step = PlaylistOptions::show(
          this, ctx_.playlists,
          [self]() -> QCoro::Task<void> {
            if (self) co_await self->loadPublicState();
          },
          p, known);
      co_await step;
      co_return;
    }
  } else if (key.startsWith(QLatin1String("saved:"))) {
    for (const LibraryItem& item : saved_)
      if (savedKey(item.refId) == key) {
        auto step = savedOptions(item);
        co_await step;
        co_return;
      }
  }
}

QCoro::Task<void> LibraryPlaylistsScreen::folderOptions(PlaylistFolder folder) {
  const AppLocalizations& t = l10n();
  QPointer<LibraryPlaylistsScreen> self(this);
  auto asking = askChoice(
      this, {{QStringLiteral("rename"), t.commonRename(), {}, 0, int(PlaylistIcon::edit)},
             {QStringLiteral("delete"), t.commonDelete(), {}, 0, int(PlaylistIcon::remove), true}});
  const QVariant choice = co_await asking;
  // An invalid choice means the sheet was dismissed.
  if (!self || !choice.isValid()) co_return;
  LocalDb* db = LocalDb::instance();
  if (choice.toString() == QLatin1String("rename")) {
    auto prompting = promptName(this, t.playlistRenameFolderTitle(), folder.name);
    const std::optional<QString> name = co_await prompting;
    // A cancelled prompt and an empty name both leave the folder as it was.
    if (!name || name->isEmpty()) co_return;
    auto renaming = db->renamePlaylistFolder(folder.id, *name);
    co_await renaming;
    co_return;
  }
  // Counts the contents first, so that the question can say what the folder holds. With three
  // playlists and no subfolders the text is the header and one bullet line; an empty folder gets
  // its own wording.
  auto counting = db->countFolderContents(folder.id);
  const auto [subfolders, playlists] = co_await counting;
  if (!self) co_return;
  QString body;
  if (subfolders == 0 && playlists == 0) {
    body = t.playlistDeleteFolderEmptyBody();
  } else {
    QStringList lines{t.playlistDeleteFolderContentsHeader()};
    if (playlists > 0)
      lines << QStringLiteral("• ") + t.playlistFolderPlaylistCount(int(playlists));
    if (subfolders > 0)
      lines << QStringLiteral("• ") + t.playlistFolderSubfolderCount(int(subfolders));
    body = lines.join(QLatin1Char('\n'));
  }
  auto asked = confirmPlaylistAction(this, t.playlistDeleteFolderTitle(folder.name), body);
  const bool yes = co_await asked;
  if (!yes) co_return;
  auto deleting = PlaylistAccount::deleteFolder(ctx_.playlists, db, folder.id);
  co_await deleting;
}

// Takes the item by value, since saved_ can be replaced while the sheet is open.
QCoro::Task<void> LibraryPlaylistsScreen::savedOptions(LibraryItem item) {
  const AppLocalizations& t = l10n();
  QPointer<LibraryPlaylistsScreen> self(this);
  QList<ChoiceRow> rows;
  // Moving is offered only if there is at least one folder anywhere, not just on this level.
  if (!allFolders_.isEmpty())
    rows.append({QStringLiteral("move"), t.playlistMoveToFolder(), {}, 0xE1CB});
  rows.append({QStringLiteral("remove"),
               t.playlistRemoveFromLibrary(),
               {},
               0,
               int(PlaylistIcon::remove),
               true});
  auto asking = askChoice(this, rows);
  const QVariant choice = co_await asking;
  if (!self || !choice.isValid()) co_return;
  LocalDb* db = LocalDb::instance();
  if (choice.toString() == QLatin1String("move")) {
    auto picking = pickFolder(this, allFolders_, item.folderId);
    const std::optional<FolderChoice> picked = co_await picking;
    if (!picked) co_return;
    auto moving = db->setLibraryItemFolder(item.refId, picked->folderId);
    co_await moving;
    co_return;
  }
  // Removes the item locally first, so the row goes at once, then queues the removal for the
  // account. The nudge comes last, when the queued change is there for the sync to find.
  auto removing = db->removeFromLibrary(QStringLiteral("playlist"), item.refId);
  co_await removing;
  localdb::LibraryChange change;
  change.itemId = item.refId;
  change.itemType = QStringLiteral("playlist");
  change.value = false;
  auto queueing = db->queueLibraryChange(change);
  co_await queueing;
  SyncService::nudgeIfStarted();
}

QCoro::Task<void> LibraryPlaylistsScreen::favouritesOptions() {
  const AppLocalizations& t = l10n();
  QPointer<LibraryPlaylistsScreen> self(this);
  auto asking = askChoice(this, {{QStringLiteral("clear"),
                                  t.playlistClearFavorites(),
                                  {},
                                  0,
                                  int(PlaylistIcon::remove),
                                  true}});
  const QVariant choice = co_await asking;
  if (!self || !choice.isValid()) co_return;
  auto asked =
      confirmPlaylistAction(this, t.playlistClearFavoritesTitle(), t.playlistClearFavoritesBody());
  const bool yes = co_await asked;
  // From here on only the database is used, so clearing goes ahead even if the screen has been
  // closed in the meantime.
  if (!yes) co_return;
  auto clearing = LocalDb::instance()->clearAllFavorites();
  co_await clearing;
}

// Asks for a name and whether to make a folder or a playlist, then creates it in the open folder,
// or at the top level when there is none.
QCoro::Task<void> LibraryPlaylistsScreen::create() {
  auto asking = askCreate(this);
  const std::optional<CreateRequest> request = co_await asking;
  if (!request) co_return;
  LocalDb* db = LocalDb::instance();
  const std::optional<QString> here = folder_ ? std::optional(folder_->id) : std::nullopt;
  if (request->folder) {
    auto creating = db->createPlaylistFolder(request->name, here);
    co_await creating;
  } else {
    auto creating = db->createPlaylist(request->name, here);
    co_await creating;
  }
}

// Moves a playlist or a saved item into the folder, or to the top level if folderId is empty.
// Favourites and folder rows match neither prefix and stay put.
QCoro::Task<void> LibraryPlaylistsScreen::moveRowTo(int row, std::optional<QString> folderId) {
  if (row < 0 || row >= model_->rowCount()) co_return;
  // Hides the move-up box at once, without waiting for the database.
  setDragging(false);
  const QString key = model_->rowAt(row).key;
  LocalDb* db = LocalDb::instance();
  if (key.startsWith(QLatin1String("pl:"))) {
    // Cuts the prefix off to get the id: "pl:42" from position 3 and "saved:42" from position 6
    // both give "42".
    auto moving = db->movePlaylistToFolder(key.mid(3), folderId);
    co_await moving;
  } else if (key.startsWith(QLatin1String("saved:"))) {
    auto moving = db->setLibraryItemFolder(key.mid(6), folderId);
    co_await moving;
  }
}
