/*
 * Lets the user tick playlists and adds a set of tracks to them, browsing one folder at a time or
 * querying by filter text. A change of folder or filter goes through reload(), which reads the
 * database and hands the result to rebuild(), the one place that turns the state into rows, labels
 * and the button. Ticks are kept by playlist id apart from the listed rows, so they survive moving
 * between folders and filtering. confirm() resolves the track ids, asks about duplicates, writes,
 * and then closes the surrounding modal sheet.
 */
#include "library/playlists/add_to_playlist_sheet.h"

#include "l10n/app_localizations.h"
#include "library/playlists/playlist_account.h"
#include "blocks/playlist_dialogs.h"
#include "blocks/playlist_icons.h"
#include "persistence/local_db.h"
#include "ui/app_icons.h"
#include "ui/app_snack.h"
#include "ui/dialogs.h"
#include "ui/fit_scroll.h"
#include "ui/list_row.h"
#include "ui/modal_sheet.h"
#include "ui/shared_widgets.h"
#include "ui/theme.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoro/QCoroFuture>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

// The track ids are not resolved here: resolve_ is first called in confirm(), so the sheet opens
// without waiting for them. remote is kept as a plain pointer and has to stay valid until the
// adding is done.
AddToPlaylistSheet::AddToPlaylistSheet(ResolveTrackIds resolve, PlaylistRemote* remote,
                                       QWidget* parent)
    : QWidget(parent), resolve_(std::move(resolve)), remote_(remote) {
  const AppLocalizations& t = l10n();
  const ColorScheme& s = Theme::current();
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(0);

  auto* head = new QWidget(this);
  auto* hl = new QHBoxLayout(head);
  hl->setContentsMargins(16, 12, 8, 4);
  auto* title = new QLabel(t.playerAddToPlaylist(), head);
  QFont f = title->font();
  f.setPointSizeF(f.pointSizeF() * 1.2);
  f.setWeight(QFont::Medium);
  title->setFont(f);
  hl->addWidget(title, 1);
  auto* add = new QToolButton(head);
  add->setObjectName(QStringLiteral("createButton"));
  add->setAutoRaise(true);
  add->setIcon(playlistIcon(PlaylistIcon::create, s.onSurface));
  add->setIconSize(QSize(22, 22));
  add->setToolTip(t.playlistNewTooltip());
  connect(add, &QToolButton::clicked, this, [this] { create(); });
  hl->addWidget(add);
  lay->addWidget(head);

  auto* fbox = new QWidget(this);
  auto* fl = new QHBoxLayout(fbox);
  fl->setContentsMargins(16, 4, 16, 4);
  // The first callback has to run inside this constructor call, because filter_ is used right
  // below and by rebuild().
  auto* field = new CancelField(
      [this, &t](QWidget* p) {
        filter_ = new QLineEdit(p);
        filter_->setObjectName(QStringLiteral("playlistFilter"));
        filter_->setPlaceholderText(t.playlistFilterHint());
        filter_->addAction(AppIcons::icon(0xE567, Theme::current().onSurfaceVariant, 18),
                           QLineEdit::LeadingPosition);
        return filter_;
      },
      [this](const QString&) { reload(); }, 18.0, fbox);
  field->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid %1; border-radius: 10px; "
                                      "padding: 6px 8px; }")
                           .arg(s.outline.name()));
  // If one edit sets off both this signal and the field's own callback, two reloads start and the
  // serial in reload() lets only the later one show.
  connect(filter_, &QLineEdit::textChanged, this, [this] { reload(); });
  fl->addWidget(field);
  lay->addWidget(fbox);

  pathRow_ = new QWidget(this);
  auto* prl = new QHBoxLayout(pathRow_);
  prl->setContentsMargins(8, 4, 8, 0);
  auto* back = backButton_ = new QToolButton(pathRow_);
  back->setObjectName(QStringLiteral("backButton"));
  back->setAutoRaise(true);
  back->setIcon(playlistIcon(PlaylistIcon::back, s.onSurfaceVariant));
  back->setToolTip(t.navBack());
  connect(back, &QToolButton::clicked, this, &AddToPlaylistSheet::goBack);
  prl->addWidget(back);
  pathLabel_ = new QLabel(pathRow_);
  pathLabel_->setTextFormat(Qt::PlainText);
  pathLabel_->setStyleSheet(QStringLiteral("color:%1;").arg(s.onSurfaceVariant.name()));
  prl->addWidget(pathLabel_, 1);
  pathRow_->hide();
  lay->addWidget(pathRow_);

  // As tall as its rows, up to what the sheet's height cap leaves.
  auto* scroll = new FitScroll(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setFocusPolicy(Qt::NoFocus);  // its rows take the keys, not the area
  rows_ = new QWidget(scroll);
  rowsLayout_ = new QVBoxLayout(rows_);
  rowsLayout_->setContentsMargins(0, 4, 0, 4);
  rowsLayout_->setSpacing(0);
  scroll->setWidget(rows_);
  list_ = scroll;
  lay->addWidget(scroll, 1);
  // In place of the list when there is nothing to list, from its top.
  empty_ = new QLabel(this);
  empty_->setTextFormat(Qt::PlainText);
  // The label's own margin: the application's style sheet drops a widget's contents margins
  // when the sheet takes the label in.
  empty_->setMargin(24);
  empty_->setWordWrap(true);
  empty_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // The outline colour, darkened or lightened just enough to read on the sheet.
  QPalette hintPalette = empty_->palette();
  hintPalette.setColor(QPalette::WindowText, readableOn(s.outline, s.surfaceContainerLow));
  empty_->setPalette(hintPalette);
  empty_->hide();
  lay->addWidget(empty_, 1);

  auto* foot = new QWidget(this);
  auto* ftl = new QHBoxLayout(foot);
  ftl->setContentsMargins(16, 16, 16, 16);
  confirm_ = new QPushButton(foot);
  confirm_->setObjectName(QStringLiteral("confirmButton"));
  confirm_->setMinimumHeight(40);
  // The disabled colours carry an alpha of 12% and 38%, so they are written as HexArgb; the
  // default name() would drop the alpha and paint them solid.
  confirm_->setStyleSheet(
      QStringLiteral("QPushButton { background:%1; color:%2; border-radius:20px; "
                     "padding:8px 16px; } QPushButton:disabled { background:%3; "
                     "color:%4; }")
          .arg(s.primary.name(), s.onPrimary.name(),
               withOpacity(s.onSurface, 0.12).name(QColor::HexArgb),
               withOpacity(s.onSurface, 0.38).name(QColor::HexArgb)));
  connect(confirm_, &QPushButton::clicked, this, [this] { confirm(); });
  ftl->addWidget(confirm_);
  lay->addWidget(foot);
  // rebuild() reads the filter, the path row, the rows, the empty label and the button, so it can
  // run only once they all exist. It gives the button its text and disabled state before the first
  // listing arrives.
  rebuild();
  reload();
}

// No value stands for the top level; otherwise it is the deepest folder of the path.
std::optional<QString> AddToPlaylistSheet::folderId() const {
  return path_.isEmpty() ? std::nullopt : std::optional(path_.last().id);
}

// Reloads can overlap, so each takes a number before its first wait and only the newest may show
// its result. If typing "a" starts number 5 and "ab" starts number 6, then 5 finishing last finds
// serial_ at 6 and is dropped.
QCoro::Task<void> AddToPlaylistSheet::reload() {
  LocalDb* db = LocalDb::instance();
  QPointer<AddToPlaylistSheet> self(this);
  const quint64 serial = ++serial_;
  const QString q = filter_->text();
  localdb::PlaylistFilter f;
  f.folderId = folderId();
  // Blank text counts as no filter: "  " lists the current folder, while " mix " searches for
  // "mix". rebuild() applies the same trimmed test, and the two have to agree or the path row and
  // the empty text would not fit the rows.
  f.scoped = q.trimmed().isEmpty();
  if (!f.scoped) f.query = q.trimmed();
  f.orderBy = QStringLiteral("name");
  auto listing = db->getPlaylistsFiltered(f);
  QList<UserPlaylist> playlists = co_await listing;
  QList<PlaylistFolder> folders;
  // While filtering, the folder list stays empty, which also clears the folder rows of the
  // previous listing.
  if (f.scoped) {
    auto req = db->getPlaylistFolders(folderId());
    folders = co_await req;
  }
  if (!self || serial != serial_) co_return;
  playlists_ = std::move(playlists);
  folders_ = std::move(folders);
  rebuild();
  emit reloaded();
}

void AddToPlaylistSheet::rebuild() {
  const AppLocalizations& t = l10n();
  const ColorScheme& s = Theme::current();
  // The rows are made anew: keys that were on a row, or on the back button, go on to the row
  // made for the same thing, else the one asked for (the folder just left), else the first.
  QWidget* focus = QApplication::focusWidget();
  // Taken before anything is hidden or replaced, since hiding the focused widget moves the focus.
  // It is false while the user types in the filter, so new results don't pull the keys away.
  const bool keysHere = focus && (rows_->isAncestorOf(focus) || pathRow_->isAncestorOf(focus));
  // Cleared as it is read, so the wish from goBack() serves one rebuild. Otherwise the object name
  // is the key: ticking the row "playlist-7" finds the new "playlist-7". The back button's name
  // matches no row, which leaves the first one.
  QString keysTo = std::exchange(focusRow_, QString());
  if (keysTo.isEmpty() && keysHere) keysTo = focus->objectName();
  QList<ListRow*> made;
  const bool searching = !filter_->text().trimmed().isEmpty();
  // path_ itself is kept during a search, so clearing the filter returns to the same folder.
  pathRow_->setVisible(!searching && !path_.isEmpty());
  QStringList names;
  for (const PlaylistFolder& f : path_) names << f.name;
  // The label may not have its real width yet; the floor of 80 pixels keeps some of the path
  // readable.
  pathLabel_->setText(pathLabel_->fontMetrics().elidedText(
      names.join(QStringLiteral(" / ")), Qt::ElideRight, std::max(80, pathLabel_->width())));
  // takeAt() hands over the layout item but not its widget, so both are disposed of. The widget
  // goes by deleteLater() because a click on a row leads here through setTicked(), while that row
  // is still sending its signal.
  while (QLayoutItem* item = rowsLayout_->takeAt(0)) {
    if (QWidget* w = item->widget()) w->deleteLater();
    delete item;
  }
  const bool none = folders_.isEmpty() && playlists_.isEmpty();
  list_->setVisible(!none);
  empty_->setVisible(none);
  empty_->setText(searching ? t.playlistNoMatch() : t.playlistNoneCreateHint());
  for (const PlaylistFolder& f : folders_) {
    auto* row = new ListRow(f.name, rows_);
    row->setObjectName(QStringLiteral("folder-") + f.id);
    row->setLeadingIcon(0xE1CB, s.onSurfaceVariant);
    row->setTrailingText(QStringLiteral("›"));
    // Captures a copy of the folder, as the next reload replaces folders_.
    connect(row, &QAbstractButton::clicked, this, [this, f] { enterFolder(f); });
    rowsLayout_->addWidget(row);
    made << row;
  }
  for (const UserPlaylist& p : playlists_) {
    auto* row = new ListRow(p.name, rows_);
    row->setObjectName(QStringLiteral("playlist-") + p.id);
    row->setDense(false);
    const bool ticked = selected_.contains(p.id);
    row->setLeadingIcon(ticked ? 0xE86C : 0xE836, ticked ? s.primary : s.outline);
    row->setSubtitle(t.playlistTrackCount(int(p.trackCount)));
    row->setSelectedRow(ticked);
    const QString id = p.id;
    // The tick is looked up at the time of the click, so the row needs no state of its own.
    connect(row, &QAbstractButton::clicked, this,
            [this, id] { setTicked(id, !selected_.contains(id)); });
    rowsLayout_->addWidget(row);
    made << row;
  }
  rowsLayout_->addStretch();
  // Rows made now would come last in the Tab order: they go between the path and the button.
  QWidget* before = backButton_;
  for (ListRow* row : std::as_const(made)) {
    QWidget::setTabOrder(before, row);
    before = row;
  }
  QWidget::setTabOrder(before, confirm_);
  if (keysHere) {
    // With no rows left, the keys go to the filter field.
    QWidget* target = made.isEmpty() ? static_cast<QWidget*>(filter_) : made.first();
    for (ListRow* row : std::as_const(made))
      if (row->objectName() == keysTo) target = row;
    target->show();  // the layout shows new rows later; a hidden one takes no focus
    target->setFocus(Qt::OtherFocusReason);
  }
  // Counts every tick, including playlists in other folders or hidden by the filter.
  confirm_->setText(selected_.isEmpty() ? t.playlistSelectOne()
                                        : t.playlistAddToN(int(selected_.size())));
  confirm_->setEnabled(!selected_.isEmpty() && !busy_);
}

void AddToPlaylistSheet::enterFolder(const PlaylistFolder& folder) {
  path_.append(folder);
  reload();
}

// The folder's id is noted before it leaves the path. Going back from A / B lists A and asks for
// the row of B, which gets the focus if the keys were in the list or on the back button.
void AddToPlaylistSheet::goBack() {
  if (path_.isEmpty()) return;
  focusRow_ = QStringLiteral("folder-") + path_.last().id;
  path_.removeLast();
  reload();
}

// Keeps selected_ free of duplicates and in the order of ticking. The listing has not changed, so
// a rebuild is enough and the database is not read.
void AddToPlaylistSheet::setTicked(const QString& playlistId, bool ticked) {
  if (ticked && !selected_.contains(playlistId))
    selected_.append(playlistId);
  else if (!ticked)
    selected_.removeAll(playlistId);
  rebuild();
}

// The new item goes into the folder open when the dialog is answered. A cancelled dialog changes
// nothing.
QCoro::Task<void> AddToPlaylistSheet::create() {
  QPointer<AddToPlaylistSheet> self(this);
  auto asking = askCreate(this);
  const std::optional<CreateRequest> request = co_await asking;
  if (!self || !request) co_return;
  LocalDb* db = LocalDb::instance();
  if (request->folder) {
    auto creating = db->createPlaylistFolder(request->name, folderId());
    co_await creating;
  } else {
    // A playlist made here is ticked at once.
    auto creating = db->createPlaylist(request->name, folderId());
    const QString id = co_await creating;
    // The playlist exists by now even if the sheet was closed meanwhile; only the tick depends on
    // the sheet.
    if (self && !selected_.contains(id)) selected_.append(id);
  }
  if (!self) co_return;
  auto reloading = reload();
  co_await reloading;
}

// busy_ disables the button and turns away a second call while the first is waiting. The window
// for messages is picked at the start, so a failure can still be reported after the sheet has
// closed.
QCoro::Task<void> AddToPlaylistSheet::confirm() {
  if (selected_.isEmpty() || busy_) co_return;
  const AppLocalizations& t = l10n();
  QWidget* messenger = AppSnack::rootWindow() ? AppSnack::rootWindow() : window();
  QPointer<AddToPlaylistSheet> self(this);
  busy_ = true;
  rebuild();
  // Rows can still be clicked during the waits, so the set to write is fixed here.
  const QStringList chosen = selected_;
  std::exception_ptr failure;
  try {
    auto resolving = resolve_();
    const QStringList ids = co_await resolving;
    LocalDb* db = LocalDb::instance();
    auto counting = db->countTracksAlreadyInPlaylists(chosen, ids);
    const qint64 dup = co_await counting;
    bool skip = false;
    // If the sheet is gone there is nothing to ask on, and skip stays false: all tracks are added,
    // repeated ones included.
    if (dup > 0 && self) {
      auto asking =
          Dialogs::choose(this, t.playlistDuplicatesTitle(), t.playlistDuplicatesBody(int(dup)),
                          {t.playerCancel(), t.playlistSkipDuplicates(), t.playlistAddAgain()});
      const int answer = co_await asking;
      // The answer is the button's index: 0 cancels, as does a negative value, 1 skips the
      // duplicates and 2 adds them again. Cancelling keeps the ticks and frees the button.
      if (answer <= 0) {
        if (self) {
          busy_ = false;
          rebuild();
        }
        co_return;
      }
      skip = answer == 1;
    }
    auto adding = db->addTracksToPlaylists(chosen, ids, skip);
    co_await adding;
    if (self)
      if (ModalSheet* sheet = ModalSheet::of(self)) sheet->finish();
    for (const QString& id : chosen) PlaylistAccount::pushIfLinked(remote_, db, id);
    co_return;
  } catch (...) {
    // A failure in resolving, counting or adding ends up here. The message is shown first, then
    // the sheet, if still open, is enabled again with its ticks kept for another try.
    failure = std::current_exception();
  }
  AppSnack::showOn(messenger, t.playlistAddFailed(describeError(failure)));
  if (self) {
    busy_ = false;
    rebuild();
  }
}

// confirm() closes the sheet by looking up the ModalSheet around the widget, so the widget closes
// itself after adding only when shown in one, as here.
QFuture<QVariant> showAddToPlaylistSheet(QWidget* context, ResolveTrackIds resolve,
                                         PlaylistRemote* remote) {
  return ModalSheet::ask(context, new AddToPlaylistSheet(std::move(resolve), remote),
                         SheetSize{0.75, 0.0, {}});
}
