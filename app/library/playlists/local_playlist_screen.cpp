/*
 * Shows one playlist as a list that can be played, filtered, reordered, edited and completed by
 * downloading missing songs. Loading has two stages: a first page fills view_ with partial_ set,
 * then reload() swaps in the whole list. Work that needs every entry waits for that swap, drags in
 * headOrder_ and actions in afterWhole_. visible_ maps each shown row to its position in view_, so
 * both must change together through prepareRows(). The async steps resume on the GUI thread, where
 * reloadSerial_ discards results that a newer reload has overtaken. Edits go to the database,
 * whose changed signal starts the next reload.
 */
#include "library/playlists/local_playlist_screen.h"

#include "catalogue/catalogue_errors.h"
#include "catalogue/quaven_db.h"
#include "l10n/app_localizations.h"
#include "blocks/list_filter_field.h"
#include "library/playlists/playlist_account.h"
#include "blocks/playlist_icons.h"
#include "library/playlists/playlist_options.h"
#include "library/playlists/playlist_rows.h"
#include "persistence/library_identity.h"
#include "persistence/local_db.h"
#include "player/artwork_list_images.h"
#include "ui/app_icons.h"
#include "ui/app_snack.h"
#include "ui/dialogs.h"
#include "ui/navigator.h"
#include "ui/page_bar.h"
#include "ui/row_keys.h"
#include "ui/spinner.h"
#include "ui/theme.h"

#include <QCoro/QCoroFuture>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent>

// What a row needs beside its entry, copied so that rows can be made on a pool thread.
struct PlaylistRowContext {
  QString elsewhere;
  QString missingRestorable;
  QString missing;
  bool editing = false;
  // True while a filter text is set; rows then lose their handle and cannot be dragged, because
  // neighbours on screen need not be neighbours in the playlist.
  bool filtered = false;
  // Holds entry ids rather than row numbers, so ticks survive a filter or a reorder.
  QSet<qint64> selected;
};

namespace {

constexpr int kFirstPage = 60;  // more rows than a tall window shows

QToolButton* iconButton(QWidget* parent, const QIcon& icon, const QString& tip, const char* name) {
  auto* b = new QToolButton(parent);
  b->setObjectName(QString::fromLatin1(name));
  b->setAutoRaise(true);
  b->setIcon(icon);
  b->setIconSize(QSize(22, 22));
  b->setToolTip(tip);
  return b;
}

// Works from its arguments alone and touches no widget, which lets reload() run it on a pool
// thread while rebuild() calls it directly. The numbers in visible are positions in view.entries()
// and must be in range.
QList<PlaylistRow> playlistRows(const LocalPlaylistView& view, const QList<int>& visible,
                                const PlaylistRowContext& x) {
  QList<PlaylistRow> rows;
  rows.reserve(visible.size());
  for (int i : visible) {
    const PlaylistEntry& e = view.entries()[i];
    PlaylistRow r;
    r.key = QString::number(e.id);
    r.title = e.displayTitle();
    // The number is the place in the whole playlist, not among the filtered rows: visible {4, 9}
    // gives the rows "5" and "10".
    r.number = QString::number(i + 1);
    r.checkable = x.editing;
    r.checked = x.selected.contains(e.id);
    r.selected = r.checked;
    r.roundAvatar = false;
    r.icon = 0xE415;
    r.iconTone = RowTone::outline;
    r.handle = !x.filtered;
    r.draggable = !x.filtered;
    if (e.track) {
      ArtworkRef ref;
      ref.url = e.track->artworkUrl.value_or(QString());
      ref.localFilePath = e.track->filePath;
      // With a known format the name is a stand-alone "x." plus the extension, so "mod" gives
      // "x.mod"; without one the real file name is used.
      ref.fileName = e.track->formatExt ? QStringLiteral("x.") + *e.track->formatExt
                                        : QFileInfo(e.track->filePath).fileName();
      r.art = ref;
    }
    // Tested before the missing-track case: such an entry is dimmed with the elsewhere text, while
    // an entry without any track gets an error-coloured text that depends on whether it can be
    // restored.
    if (view.fileMissingAt(i)) {
      r.dimTitle = true;
      r.subtitle = x.elsewhere;
    } else if (!e.track) {
      r.subtitle = e.isRestorable() ? x.missingRestorable : x.missing;
      r.subtitleTone = RowTone::error;
    } else {
      // An empty artist on the track counts as none, so the artist kept with the entry is shown,
      // or an empty text when that is unset too.
      r.subtitle = e.track->artist && !e.track->artist->isEmpty() ? *e.track->artist
                                                                  : e.artist.value_or(QString());
    }
    rows.append(r);
  }
  return rows;
}

}  // namespace

// Starts the first database read before any widget is made, so that it runs during the layout
// work; the reload() at the end picks it up through showFirstPage(). That call has to stay last,
// since it uses the list, the header buttons and the page stack.
LocalPlaylistScreen::LocalPlaylistScreen(UserPlaylist playlist, StartLocalQueue onStartLocalQueue,
                                         PlaylistRemote* remote, QWidget* parent)
    : QWidget(parent),
      playlist_(std::move(playlist)),
      onStartLocalQueue_(std::move(onStartLocalQueue)),
      remote_(remote) {
  // The first page is read while the screen builds itself.
  if (LocalDb* db = LocalDb::instance())
    firstPageRead_ = db->getPlaylistEntriesPage(playlist_.id, kFirstPage);
  const AppLocalizations& t = l10n();
  const ColorScheme& s = Theme::current();
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(0);
  bar_ = new PageBar(playlist_.name, this);
  fetchProgress_ = new QLabel(this);
  fetchProgress_->setObjectName(QStringLiteral("fetchProgress"));
  fetchProgress_->setContentsMargins(16, 0, 16, 0);
  fetchProgress_->setStyleSheet(QStringLiteral("color:%1;").arg(s.onSurfaceVariant.name()));
  fetchProgress_->hide();
  bar_->addAction(fetchProgress_);
  fetchButton_ = iconButton(this, AppIcons::icon(0xEFF2, s.onSurface, 22), t.playlistFetchMissing(),
                            "fetchMissing");
  fetchButton_->hide();
  connect(fetchButton_, &QToolButton::clicked, this, [this] { fetchAllMissing(); });
  bar_->addAction(fetchButton_);
  lay->addWidget(bar_);

  body_ = new QStackedWidget(this);
  // The order of the pages matters: prepareRows() selects them by number, 0 for the spinner, 1 for
  // the empty note and 2 for the list.
  body_->addWidget(makeSpinnerPage(body_));
  body_->addWidget(makeCentredNote(t.playlistEmpty(), body_));

  auto* page = new QWidget(body_);
  auto* pl = new QVBoxLayout(page);
  pl->setContentsMargins(0, 0, 0, 0);
  pl->setSpacing(0);
  auto* head = new QWidget(page);
  auto* hl = new QHBoxLayout(head);
  hl->setContentsMargins(16, 12, 16, 4);
  hl->setSpacing(8);
  playAll_ = makePlayAllButton(head);
  connect(playAll_, &QPushButton::clicked, this, &LocalPlaylistScreen::playAll);
  hl->addWidget(playAll_);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(0);
  count_ = new QLabel(head);
  count_->setStyleSheet(QStringLiteral("color:%1;").arg(s.onSurfaceVariant.name()));
  missingLabel_ = new QLabel(head);
  missingLabel_->setObjectName(QStringLiteral("missingCount"));
  QFont small = missingLabel_->font();
  small.setPointSizeF(small.pointSizeF() * 0.88);
  missingLabel_->setFont(small);
  missingLabel_->setStyleSheet(QStringLiteral("color:%1;").arg(s.error.name()));
  texts->addWidget(count_);
  texts->addWidget(missingLabel_);
  hl->addLayout(texts, 1);
  selectAll_ =
      iconButton(head, AppIcons::icon(0xE86C, s.onSurface, 22), t.storageSelectAll(), "selectAll");
  removeSelected_ = iconButton(head, playlistIcon(PlaylistIcon::remove, s.onSurface),
                               t.queueRemoveSelected(), "removeSelected");
  done_ = iconButton(head, AppIcons::icon(0xE156, s.onSurface, 22), t.queueEditDone(), "editDone");
  edit_ = iconButton(head, playlistIcon(PlaylistIcon::edit, s.onSurface), t.queueEdit(), "edit");
  options_ =
      iconButton(head, AppIcons::icon(0xE5D4, s.onSurface, 22), t.commonOptions(), "options");
  for (QToolButton* b : {selectAll_, removeSelected_, done_, edit_, options_}) hl->addWidget(b);
  connect(selectAll_, &QToolButton::clicked, this, &LocalPlaylistScreen::selectAllVisible);
  connect(removeSelected_, &QToolButton::clicked, this, [this] { removeSelected(); });
  connect(done_, &QToolButton::clicked, this, [this] { setEditing(false); });
  connect(edit_, &QToolButton::clicked, this, [this] { setEditing(true); });
  connect(options_, &QToolButton::clicked, this, [this] { showOptions(); });
  pl->addWidget(head);
  filterBox_ = new ListFilterField({}, page);
  connect(filterBox_, &ListFilterField::queryChanged, this,
          [this](const QString& q) { setQuery(q); });
  pl->addWidget(filterBox_);

  images_ = new ArtworkListImages(this);
  model_ = new PlaylistRowModel(this);
  list_ = new PlaylistListView(page);
  list_->setObjectName(QStringLiteral("entryList"));
  auto* delegate = new PlaylistRowDelegate(images_, list_);
  list_->setRowDelegate(delegate);
  list_->setModel(model_);
  list_->setDropMode(PlaylistListView::DropMode::reorder);
  // Its rows carry no badge, so all have one height: thousands lay out without asking each.
  list_->setUniformItemSizes(true);
  connect(images_, &ArtworkListImages::updated, list_->viewport(), qOverload<>(&QWidget::update));
  connect(list_, &QListView::clicked, this, [this, delegate](const QModelIndex& i) {
    if (!delegate->takeButtonClick()) tapRow(i.row());
  });
  // Ignored while editing: a gesture that emits both clicked and activated would toggle the same
  // tick twice and leave it unchanged.
  connect(list_, &QListView::activated, this, [this](const QModelIndex& i) {
    if (!editing_) tapRow(i.row());
  });
  connect(delegate, &PlaylistRowDelegate::checkClicked, this, &LocalPlaylistScreen::toggleSelected);
  connect(list_, &PlaylistListView::moveRequested, this,
          [this](int from, int to) { moveRow(from, to); });
  connect(list_, &PlaylistListView::contextMenuAt, this, &LocalPlaylistScreen::contextMenu);
  rowkeys::install(
      list_, [this](const QModelIndex& i) { tapRow(i.row()); },
      [this](const QModelIndex& i) {
        contextMenu(i.row(), list_->viewport()->mapToGlobal(list_->visualRect(i).center()));
      });
  // In edit mode the key removes the ticked entries without asking, and does nothing when none is
  // ticked. Outside it, the current row is removed after a confirmation.
  connect(list_, &PlaylistListView::deletePressed, this, [this] {
    if (editing_ && !selected_.isEmpty()) {
      removeSelected();
    } else if (!editing_ && list_->currentIndex().isValid()) {
      confirmAndRemoveRow(list_->currentIndex().row());
    }
  });
  pl->addWidget(list_, 1);
  body_->addWidget(page);
  lay->addWidget(body_, 1);

  if (LocalDb* db = LocalDb::instance()) connect(db, &LocalDb::changed, this, [this] { reload(); });
  reload();
}

// Each call takes a new serial and gives up after an await once a later call has raised it: if
// call 1 resumes when reloadSerial_ is already 2, it leaves the screen to call 2. self covers the
// other case, a screen destroyed while a read was pending.
QCoro::Task<void> LocalPlaylistScreen::reload() {
  LocalDb* db = LocalDb::instance();
  if (!db) co_return;
  QPointer<LocalPlaylistScreen> self(this);
  const quint64 serial = ++reloadSerial_;
  // Reading a long playlist and checking its files takes a second or more: a first page in
  // the playlist's order shows first, and the whole list is read after it.
  if (loading_) {
    auto paging = showFirstPage(serial);
    co_await paging;
    if (!self || serial != reloadSerial_) co_return;
  }
  auto reading = db->getPlaylistEntryRefs(playlist_.id);
  QList<PlaylistEntry> entries = co_await reading;
  // Copying a long playlist's tracks and making its rows each took more than a frame: both
  // run on a pool thread.
  QList<TrackRecord> tracks = co_await QtConcurrent::run([&entries] {
    QList<TrackRecord> out;
    out.reserve(entries.size());
    for (const PlaylistEntry& e : entries)
      if (e.track) out.append(*e.track);
    return out;
  });
  auto checking = LibraryPresence::shared().missingLocalTrackFiles(std::move(tracks));
  QSet<QString> missing = co_await checking;
  if (!self || serial != reloadSerial_) co_return;
  LocalPlaylistView next(std::move(entries), std::move(missing));
  std::optional<QList<qint64>> order;
  // Applies a drag made on the first page to the full list and keeps the resulting order for
  // storing. The exchange empties headOrder_ so that it is applied once, and it comes after the
  // serial check so that an overtaken reload does not use it up.
  if (headOrder_) order = next.putFirst(*std::exchange(headOrder_, std::nullopt));
  // Making a long playlist's rows took more than a frame: they are made on a pool thread,
  // and the list and its rows are shown together, so a row always names its entry.
  std::optional<QList<PlaylistRow>> rows;
  // prepareRows() raises this counter whenever it sets up rows. If it is 7 here and a new filter
  // makes it 8 during the await, the rows made below no longer fit the state.
  const quint64 rowsSerial = rowsSerial_;
  if (!next.entries().isEmpty()) {
    // The filter and the row context are evaluated here on the GUI thread, and QtConcurrent::run
    // copies its arguments, so the pool thread reads no member of the screen.
    rows =
        co_await QtConcurrent::run(playlistRows, next, next.visibleIndices(query_), rowContext());
    if (!self || serial != reloadSerial_) co_return;
  }
  // Rows shown meanwhile (a reorder on the first page, a filter, an edit) are made again.
  const bool redo = rowsSerial != rowsSerial_ || headOrder_;
  // A drag during the await left a newer order. It was computed from the first page as already
  // moved, so it includes the earlier drag and may replace its result.
  if (headOrder_) order = next.putFirst(*std::exchange(headOrder_, std::nullopt));
  // Has to be read before view_ is replaced, because it finds the entry's id through the old view_
  // and visible_.
  const std::optional<CurrentRow> onRow = currentRow();
  view_ = std::move(next);
  loading_ = false;
  partial_ = false;
  // Ticks of entries that have left the playlist are dropped; otherwise a later removal would
  // still pass their ids on.
  QSet<qint64> present;
  for (qint64 id : view_.ids()) present.insert(id);
  selected_.intersect(present);
  // No rows were made for an empty playlist; rebuild() then shows the empty note.
  if (redo || !rows) {
    rebuild(onRow);
  } else if (prepareRows()) {
    model_->setRows(std::move(*rows));
    restoreCurrent(onRow);
  }
  rebuildHeader();
  // Stored only now that the order covers the whole list. The task is not awaited, so the waiting
  // actions below start without waiting for the database.
  if (order) storeOrder(*order);
  // These actions test partial_ first, so it must be false by now or they would queue themselves
  // again. The list is emptied before the loop, so an action that appends another does not change
  // the list being walked.
  for (const std::function<void()>& f : std::exchange(afterWhole_, {})) f();
  // The record is read again to pick up a changed name. When it no longer exists, the old title
  // stays.
  auto fresh = db->playlistById(playlist_.id);
  const std::optional<UserPlaylist> current = co_await fresh;
  if (!self || !current) co_return;
  playlist_ = *current;
  bar_->setTitle(playlist_.name);
}

// Shows the start of the playlist early and leaves the rest to reload(). A failed read or an empty
// page changes nothing, so the spinner stays until the whole list is there.
QCoro::Task<void> LocalPlaylistScreen::showFirstPage(quint64 serial) {
  LocalDb* db = LocalDb::instance();
  QPointer<LocalPlaylistScreen> self(this);
  localdb::PlaylistEntriesPage page;
  QSet<QString> missing;
  try {
    // The read begun in the constructor can be awaited once; a later call, made while nothing has
    // shown yet, starts its own.
    auto reading = firstPageRead_ ? std::move(*std::exchange(firstPageRead_, std::nullopt))
                                  : db->getPlaylistEntriesPage(playlist_.id, kFirstPage);
    page = co_await reading;
    QList<TrackRecord> tracks;
    for (const PlaylistEntry& e : page.entries)
      if (e.track) tracks.append(*e.track);
    auto checking = LibraryPresence::shared().missingLocalTrackFiles(tracks);
    missing = co_await checking;
  } catch (...) {
    co_return;  // the whole list still comes
  }
  // Too late once anything shows, or once a newer read has started.
  if (!self || serial != reloadSerial_ || !loading_ || page.entries.isEmpty()) co_return;
  const std::optional<CurrentRow> current = currentRow();
  view_ = LocalPlaylistView(std::move(page.entries), std::move(missing));
  // The size of the whole playlist, which the header and the filter field use while view_ holds
  // just the first page.
  total_ = page.total;
  loading_ = false;
  partial_ = true;
  rebuild(current);
}

// order must name every entry of the playlist. The push gets the database and the playlist id but
// not the order, so the order has to be stored before it starts.
QCoro::Task<void> LocalPlaylistScreen::storeOrder(QList<qint64> order) {
  LocalDb* db = LocalDb::instance();
  auto storing = db->setPlaylistEntryOrder(playlist_.id, order);
  co_await storing;
  auto pushing = PlaylistAccount::pushIfLinked(remote_, db, playlist_.id);
  co_await pushing;
}

void LocalPlaylistScreen::rebuildHeader() {
  const AppLocalizations& t = l10n();
  // With 60 of 5000 entries loaded this gives 5000, while the missing count below covers the 60
  // until the whole list arrives.
  const int n = partial_ ? int(total_) : int(view_.entries().size());
  count_->setText(t.playlistTrackCount(n));
  const int missing = view_.missingCount();
  missingLabel_->setVisible(missing > 0);
  if (missing > 0) missingLabel_->setText(t.playlistMissingCount(missing));
  playAll_->setVisible(!editing_);
  playAll_->setEnabled(!view_.queueTracks().isEmpty());
  edit_->setVisible(!editing_);
  options_->setVisible(!editing_);
  // Looks at the visible rows alone, by the same test as selectAllVisible(), so the icon and tip
  // announce what the next click will do. With no visible rows it is false.
  bool allSelected = !visible_.isEmpty();
  for (int i : visible_)
    if (!selected_.contains(view_.entries()[i].id)) allSelected = false;
  selectAll_->setVisible(editing_ && !visible_.isEmpty());
  selectAll_->setToolTip(allSelected ? t.pmSelectNone() : t.storageSelectAll());
  selectAll_->setIcon(
      AppIcons::icon(allSelected ? 0xE836 : 0xE86C, Theme::current().onSurface, 22));
  removeSelected_->setVisible(editing_);
  removeSelected_->setEnabled(!selected_.isEmpty());
  done_->setVisible(editing_);
  fetchProgress_->setVisible(fetching_);
  fetchProgress_->setText(QStringLiteral("%1/%2").arg(fetchDone_).arg(fetchTotal_));
  fetchButton_->setVisible(!fetching_ && !view_.restorable().isEmpty());
}

// Shows the page the state asks for; true when rows are to be made for visible_.
bool LocalPlaylistScreen::prepareRows() {
  // Comes before the test for emptiness: view_ is also empty before the first read, and the empty
  // note would show in place of the spinner.
  if (loading_) {
    body_->setCurrentIndex(0);
    return false;
  }
  if (view_.entries().isEmpty()) {
    body_->setCurrentIndex(1);
    rebuildHeader();
    return false;
  }
  body_->setCurrentIndex(2);
  // Uses the full size during the first page, so a long playlist has its filter field from the
  // start.
  filterBox_->setVisible((partial_ ? total_ : view_.entries().size()) >= kFilterFromCount);
  // From here on row r means entries()[visible_[r]]: with visible_ {2, 7}, row 1 is entry 7. The
  // model must receive rows made from the same list.
  visible_ = view_.visibleIndices(query_);
  ++rowsSerial_;
  return true;
}

PlaylistRowContext LocalPlaylistScreen::rowContext() const {
  const AppLocalizations& t = l10n();
  // The values follow the field order of PlaylistRowContext. editing and filtered are both bool,
  // so swapping them would still compile.
  return {elsewhereText(),          t.playlistEntryMissingRestorable(),
          t.playlistEntryMissing(), editing_,
          !query_.isEmpty(),        selected_};
}

// Suits changes of filter, ticks or entry data. A caller that reorders or replaces view_ has to
// take currentRow() beforehand and pass it to the other overload.
void LocalPlaylistScreen::rebuild() { rebuild(currentRow()); }

void LocalPlaylistScreen::rebuild(std::optional<CurrentRow> current) {
  if (!prepareRows()) return;
  model_->setRows(playlistRows(view_, visible_, rowContext()));
  restoreCurrent(current);
  rebuildHeader();
}

std::optional<LocalPlaylistScreen::CurrentRow> LocalPlaylistScreen::currentRow() const {
  // Without a current index the row is -1, which idsOfRows() skips, so the result is nullopt.
  const int row = list_->currentIndex().row();
  const QList<qint64> ids = idsOfRows({row});
  if (ids.isEmpty()) return std::nullopt;
  return CurrentRow{ids.first(), row};
}

void LocalPlaylistScreen::restoreCurrent(std::optional<CurrentRow> current) {
  // New rows reset the list: the entry the user was on (a click that played it, a key) stays
  // the current one, so that the keys act on it and not on the first row; when it went, the
  // row that took its place does.
  if (!current || visible_.isEmpty()) return;
  // The old row number is the fallback, cut to the new length: if row 9 was the last of ten and
  // its entry went, row 8 becomes current. A match by id below overrides it.
  int row = std::min(current->row, int(visible_.size()) - 1);
  for (int i = 0; i < visible_.size(); ++i)
    if (view_.entries()[visible_[i]].id == current->id) row = i;
  // NoUpdate moves the current index without changing the view's selection.
  list_->selectionModel()->setCurrentIndex(model_->index(row), QItemSelectionModel::NoUpdate);
}

// Turns row numbers into entry ids, which stay valid across a rebuild; rows out of range are
// skipped.
QList<qint64> LocalPlaylistScreen::idsOfRows(const QList<int>& rows) const {
  QList<qint64> ids;
  for (int r : rows)
    if (r >= 0 && r < visible_.size()) ids.append(view_.entries()[visible_[r]].id);
  return ids;
}

void LocalPlaylistScreen::setQuery(const QString& q) {
  if (q == query_) return;
  // Set before the field is updated: should that emit queryChanged, the nested call finds the same
  // text and stops.
  query_ = q;
  filterBox_->setQuery(q);
  rebuild();
}

void LocalPlaylistScreen::setEditing(bool editing) {
  editing_ = editing;
  // Ticks are dropped on entering and on leaving edit mode, so a caller that still needs them
  // copies them first.
  selected_.clear();
  rebuild();
}

void LocalPlaylistScreen::toggleSelected(int row) {
  if (!editing_ || row < 0 || row >= visible_.size()) return;
  const qint64 id = view_.entries()[visible_[row]].id;
  if (!selected_.remove(id)) selected_.insert(id);
  rebuild();
}

void LocalPlaylistScreen::selectAllVisible() {
  // visible_ covers only the first page for now, and ticking it alone would miss the rest; the
  // action is repeated once the list is whole.
  if (partial_) {
    afterWhole_.append([this] { selectAllVisible(); });
    return;
  }
  bool all = true;
  for (int i : visible_)
    if (!selected_.contains(view_.entries()[i].id)) all = false;
  // When all visible rows are ticked, every tick goes, including those on rows the filter hides.
  // Otherwise the visible rows are added and hidden ticks stay.
  if (all)
    selected_.clear();
  else
    for (int i : visible_) selected_.insert(view_.entries()[i].id);
  rebuild();
}

void LocalPlaylistScreen::tapRow(int row) {
  if (row < 0 || row >= visible_.size()) return;
  if (editing_) return toggleSelected(row);
  const int i = visible_[row];
  switch (view_.tapAt(i)) {
    case LocalPlaylistView::Tap::fileElsewhere:
      AppSnack::show(this, elsewhereText());
      return;
    case LocalPlaylistView::Tap::lost:
      AppSnack::show(this, l10n().playlistEntryMissing());
      return;
    case LocalPlaylistView::Tap::play:
      // The queue is the whole playlist.
      if (partial_)
        afterWhole_.append([this, id = view_.entries()[i].id] { playEntry(id); });
      else
        playEntry(view_.entries()[i].id);
      return;
  }
}

// Takes an id because a tap on the first page may run after the whole list has replaced view_,
// when the old position could name another entry. The state is checked again, since the entry may
// have gone or lost its file meanwhile.
void LocalPlaylistScreen::playEntry(qint64 id) {
  const int i = int(view_.ids().indexOf(id));
  if (i < 0 || view_.tapAt(i) != LocalPlaylistView::Tap::play || !onStartLocalQueue_) return;
  // The start position counts within the queue and not within the list, so playIndexOf()
  // translates it.
  onStartLocalQueue_(this, view_.queueTracks(), view_.playIndexOf(i));
}

void LocalPlaylistScreen::playAll() {
  if (partial_) {
    afterWhole_.append([this] { playAll(); });
    return;
  }
  const QList<TrackRecord> q = view_.queueTracks();
  if (!q.isEmpty() && onStartLocalQueue_) onStartLocalQueue_(this, q, std::nullopt);
}

QCoro::Task<void> LocalPlaylistScreen::moveRow(int from, int to) {
  // Rows are dragged only without a filter, so visible positions are list positions.
  if (!query_.isEmpty()) co_return;
  // Taken before the move, as afterwards the same row number can belong to a different entry.
  const std::optional<CurrentRow> current = currentRow();
  // The new order shows at once and is stored afterwards, so the row does not jump back while the
  // database works.
  const QList<qint64> order = view_.move(from, to);
  rebuild(current);
  // Storing the first page's order alone would drop the rest: it waits for the whole list.
  if (partial_) {
    headOrder_ = order;
    co_return;
  }
  auto storing = storeOrder(order);
  co_await storing;
}

// Leaves view_ as it is: the rows go with the reload that the database's changed signal starts.
// The push follows the removal so that it finds the shortened playlist.
QCoro::Task<void> LocalPlaylistScreen::removeEntries(QList<qint64> ids) {
  if (ids.isEmpty()) co_return;
  LocalDb* db = LocalDb::instance();
  auto removing = db->removePlaylistEntries(playlist_.id, ids);
  co_await removing;
  auto pushing = PlaylistAccount::pushIfLinked(remote_, db, playlist_.id);
  co_await pushing;
}

QCoro::Task<void> LocalPlaylistScreen::removeSelected() {
  if (selected_.isEmpty()) co_return;
  // Copied first, because setEditing(false) clears selected_.
  const QList<qint64> ids(selected_.cbegin(), selected_.cend());
  setEditing(false);
  auto removing = removeEntries(ids);
  co_await removing;
}

void LocalPlaylistScreen::contextMenu(int row, QPoint globalPos) {
  if (row < 0 || row >= visible_.size()) return;
  const AppLocalizations& t = l10n();
  auto* menu = new QMenu(this);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  // Left out in edit mode, where tapRow() would toggle the tick instead of playing.
  if (!editing_) {
    menu->addAction(AppIcons::icon(0xE037, Theme::current().onSurface, 18), t.pmPlayNow(), this,
                    [this, row] { tapRow(row); });
  }
  menu->addAction(playlistIcon(PlaylistIcon::remove, Theme::current().error, 18), t.commonDelete(),
                  this, [this, row] { confirmAndRemoveRow(row); });
  menu->popup(globalPos);
}

QCoro::Task<void> LocalPlaylistScreen::confirmAndRemoveRow(int row) {
  const QList<qint64> ids = idsOfRows({row});
  if (ids.isEmpty()) co_return;
  // The id is fixed before the question is asked: a reload while the dialog is open can shift the
  // rows, and the answer must still apply to the entry named in it.
  const qint64 id = ids.first();
  const AppLocalizations& t = l10n();
  QPointer<LocalPlaylistScreen> self(this);
  auto asking = Dialogs::confirm(
      this, playlist_.name, t.playlistRemoveEntryConfirm(view_.entries()[visible_[row]].displayTitle()),
      t.commonDelete(), t.playerCancel(), true);
  const bool yes = co_await asking;
  if (!yes || !self) co_return;
  auto removing = removeEntries({id});
  co_await removing;
}

QCoro::Task<void> LocalPlaylistScreen::showOptions() {
  QPointer<LocalPlaylistScreen> self(this);
  PlaylistOptions::Known known;
  // The callbacks hold the guarded pointer, as they may run after the screen is gone. The page is
  // popped only when it is on top, so that no other page is closed in its place.
  known.onDeleted = [self] {
    if (!self) return;
    if (Navigator* nav = Navigator::of(self); nav && nav->topPage() == self) nav->pop();
  };
  auto showing = PlaylistOptions::show(
      this, remote_,
      [self]() -> QCoro::Task<void> {
        if (self) co_await self->reload();
      },
      playlist_, known);
  co_await showing;
}

// Looks for a library track that matches the entry's stored identifiers and ties the entry to it.
// Without a match nothing changes. After a match the one entry is replaced in view_, so its row
// updates without a full reload.
QCoro::Task<void> LocalPlaylistScreen::bindNow(PlaylistEntry entry) {
  LocalDb* db = LocalDb::instance();
  QPointer<LocalPlaylistScreen> self(this);
  QVariantMap snapshot;
  snapshot.insert(QStringLiteral("song_id"), entry.songId.value_or(QString()));
  if (entry.filePath) snapshot.insert(QStringLiteral("file_path"), *entry.filePath);
  if (entry.relPath) snapshot.insert(QStringLiteral("rel_path"), *entry.relPath);
  snapshot.insert(QStringLiteral("entry_path"), entry.entryPath);
  snapshot.insert(QStringLiteral("subsong_idx"), entry.subsongIdx);
  auto finding = db->resolvePlaylistEntry(snapshot);
  const std::optional<TrackRecord> track = co_await finding;
  if (!track || !self) co_return;
  auto binding = db->bindPlaylistEntry(entry.id, *track);
  co_await binding;
  if (!self) co_return;
  view_.replace(entry.withTrack(*track));
  rebuild();
}

// Downloads the restorable entries one after another, adds each file to the library and binds its
// entry. fetching_ keeps a second run from starting while one is under way.
QCoro::Task<void> LocalPlaylistScreen::fetchAllMissing() {
  if (partial_) {
    afterWhole_.append([this] { fetchAllMissing(); });
    co_return;
  }
  const AppLocalizations& t = l10n();
  // A copy, because reloads during the downloads can replace view_ while the loop is still
  // running.
  const QList<PlaylistEntry> restorable = view_.restorable();
  if (restorable.isEmpty() || fetching_) co_return;
  QPointer<LocalPlaylistScreen> self(this);
  fetching_ = true;
  fetchDone_ = 0;
  fetchTotal_ = int(restorable.size());
  rebuildHeader();
  int failed = 0;
  LocalDb* db = LocalDb::instance();
  for (const PlaylistEntry& entry : restorable) {
    std::optional<SearchResult> song;
    bool cancelled = false;
    bool errored = false;
    try {
      if (entry.songId && !entry.songId->isEmpty()) {
        auto asking = QuavenDb::getSongContext(*entry.songId);
        const std::optional<SongContext> ctx = co_await asking;
        if (ctx) song = ctx->song;
      }
      if (song) {
        auto downloading = QuavenDb::downloadToLibrary(*song);
        const QString path = co_await downloading;
        localdb::UpsertTrack u;
        u.filePath = path;
        u.subsongIdx = entry.subsongIdx;
        // The entry's own title wins over the catalogue's, while artist, album and duration come
        // from the catalogue first and fall back to the entry.
        u.title = entry.title && !entry.title->isEmpty() ? entry.title : song->title;
        u.artist =
            !song->artistNames.isEmpty() ? std::optional(song->artistNames.first()) : entry.artist;
        u.metaAlbum = song->album ? song->album : entry.album;
        // Milliseconds become seconds: 215000 gives 215.0.
        u.durationS =
            song->durationMs ? std::optional(double(*song->durationMs) / 1000.0) : entry.durationS;
        u.formatExt = song->formatExt;
        u.albumId = song->albumId;
        u.collectionSlug = song->collection;
        u.platformName = song->platform;
        u.artworkUrl = song->artworkUrl;
        u.onlineId = song->songId;
        u.source = QStringLiteral("online");
        // The track has to be in the database before bindNow(), which searches there for a match.
        auto upserting = db->upsertTrack(u);
        co_await upserting;
        auto binding = bindNow(entry);
        co_await binding;
      }
    } catch (const DownloadCancelledException&) {
      cancelled = true;
    } catch (...) {
      // One failed song does not end the run; the loop goes on with the next entry.
      errored = true;
    }
    // Leaves the loop and not the function, since fetching_ must still be cleared below; otherwise
    // the fetch button would stay hidden and later runs would be refused.
    if (cancelled) break;
    // Reached when the entry has no song id or the catalogue returned nothing for it: it counts as
    // failed without advancing the progress figure.
    if (!song && !errored) {
      ++failed;
      continue;
    }
    if (errored) ++failed;
    if (!self) co_return;
    ++fetchDone_;
    rebuildHeader();
  }
  if (!self) co_return;
  // Cleared before reload(), whose header update then hides the progress text and offers the
  // button again if entries are still restorable.
  fetching_ = false;
  reload();
  AppSnack::show(this, failed > 0 ? t.playlistFetchPartial() : t.playlistFetchDone());
}
