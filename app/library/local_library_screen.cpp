/*
 * Shows one folder of the downloads or imports as a list, with playing, selecting and deleting,
 * and for imports also creating, renaming and moving. load() gathers tracks from the database and
 * folders from the disk, rebuild() combines them with the filter into rows, and refreshBar()
 * matches the bar to the selection. Opening a folder pushes another page of the same class. The
 * coroutines check after a wait that their screen still exists, and load() also drops results
 * overtaken by a newer load. The tab screen shows the two counts and opens the browser at either
 * source.
 */
#include "library/local_library_screen.h"
#include "blocks/library_unavailable.h"

#include "catalogue/format_metadata.h"
#include "catalogue/quaven_db.h"
#include "engine/formats.h"
#include "l10n/app_localizations.h"
#include "blocks/library_icons.h"
#include "library/local_library_rows.h"
#include "persistence/local_db.h"
#include "persistence/local_files.h"
#include "persistence/track_record.h"
#include "platform/app_log.h"
#include "player/artwork_cache.h"
#include "player/artwork_images.h"
#include "player/artwork_list_images.h"
#include "player/artwork_paint.h"
#include "player/artwork_resolver.h"
#include "blocks/radio_surprise_buttons.h"
#include "sync/local_import.h"
#include "sync/local_manage.h"
#include "ui/app_icons.h"
#include "ui/app_snack.h"
#include "ui/dialogs.h"
#include "ui/list_row.h"
#include "ui/navigator.h"
#include "ui/page_bar.h"
#include "ui/row_keys.h"
#include "ui/row_paint.h"
#include "ui/shared_widgets.h"
#include "ui/router.h"
#include "ui/spinner.h"
#include "ui/theme.h"
#include "ui/title_sweep.h"

#include <QAbstractListModel>
#include <QCoro/QCoroFuture>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDirIterator>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPromise>
#include <QPushButton>
#include <QRandomGenerator>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent>
#include <random>

namespace {
constexpr uint kFolderIcon = 0xE1CB;
constexpr uint kPlayIcon = 0xE037;
constexpr uint kPlayAllIcon = 0xE05F;
constexpr uint kCloseIcon = 0xE168;
constexpr uint kSearchIcon = 0xE567;

QToolButton* barButton(QWidget* parent, const QIcon& icon, const QString& tip) {
  auto* b = new QToolButton(parent);
  b->setAutoRaise(true);
  b->setIcon(icon);
  b->setIconSize(QSize(22, 22));
  b->setMinimumSize(40, 40);
  b->setToolTip(tip);
  return b;
}

// A name from the user; none for cancel or an empty answer. The part before the last dot is
// pre-selected when that dot is past the first character.
QFuture<std::optional<QString>> askName(QWidget* parent, const QString& title, const QString& label,
                                        const QString& initial = {}) {
  // The answer lambda is copied into two connections and a QPromise can only be moved, so the
  // promise and the answered flag are held through shared pointers.
  auto promise = std::make_shared<QPromise<std::optional<QString>>>();
  promise->start();
  auto* dlg = new QDialog(parent);
  dlg->setAttribute(Qt::WA_DeleteOnClose);
  dlg->setWindowTitle(title);
  dlg->setWindowModality(Qt::WindowModal);
  auto* lay = new QVBoxLayout(dlg);
  lay->setContentsMargins(24, 24, 24, 16);
  auto* head = new QLabel(title, dlg);
  head->setTextFormat(Qt::PlainText);
  QFont f = head->font();
  f.setPointSizeF(f.pointSizeF() * 1.35);
  head->setFont(f);
  lay->addWidget(head);
  auto* caption = new QLabel(label, dlg);
  caption->setTextFormat(Qt::PlainText);
  lay->addWidget(caption);
  auto* edit = new QLineEdit(initial, dlg);
  const qsizetype dot = initial.lastIndexOf(QLatin1Char('.'));
  // With "mod.intro.xm" the last dot is at 9 and "mod.intro" is selected, so typing keeps the
  // extension. ".name" has its dot at 0 and is selected whole.
  if (dot > 0)
    edit->setSelection(0, int(dot));
  else
    edit->selectAll();
  lay->addWidget(edit);
  auto* buttons = new QDialogButtonBox(dlg);
  auto* cancel = buttons->addButton(l10n().playerCancel(), QDialogButtonBox::RejectRole);
  auto* ok = buttons->addButton(l10n().commonOk(), QDialogButtonBox::AcceptRole);
  ok->setDefault(true);
  Q_UNUSED(cancel);
  lay->addWidget(buttons);
  auto answered = std::make_shared<bool>(false);
  auto answer = [promise, answered](std::optional<QString> v) {
    // Accepting answers first and then closes the dialog, whose finished signal answers again with
    // none. The first answer must win, as the promise takes one result.
    if (*answered) return;
    *answered = true;
    if (v) *v = v->trimmed();
    if (v && v->isEmpty()) v.reset();
    promise->addResult(v);
    promise->finish();
  };
  QObject::connect(buttons, &QDialogButtonBox::accepted, dlg, [dlg, edit, answer] {
    answer(edit->text());
    dlg->close();
  });
  QObject::connect(buttons, &QDialogButtonBox::rejected, dlg, &QDialog::close);
  // Covers the other ways out, such as Cancel, Escape and the window's close button. Without an
  // answer here the waiting coroutine would not resume.
  QObject::connect(dlg, &QDialog::finished, dlg, [answer] { answer(std::nullopt); });
  Dialogs::handBackKeysOnClose(dlg);
  // Returns at once; the caller waits on the future while the event loop keeps running.
  dlg->open();
  edit->setFocus();
  return promise->future();
}

// The destination folders of a move: the root and every folder below it, without the
// sources and what lies inside them, by lower-cased path. On a pool thread.
QStringList destinationDirs(const QString& root, const QStringList& sources) {
  QStringList dirs{root};
  QDirIterator it(root, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    it.next();
    // Links to folders are not offered as destinations, and the iterator does not descend into
    // them either.
    if (!it.fileInfo().isSymLink()) dirs << it.filePath();
  }
  QStringList out;
  for (const QString& d : dirs) {
    const bool inside = std::any_of(sources.begin(), sources.end(), [&](const QString& s) {
      return localmanage::movesIntoItself(s, d);
    });
    if (!inside) out << d;
  }
  // The root is the start of every other path, so it sorts first when it is among the
  // destinations.
  std::sort(out.begin(), out.end(),
            [](const QString& a, const QString& b) { return a.toLower() < b.toLower(); });
  return out;
}

}  // namespace

// ---------------------------------------------------------------- browser

LocalLibraryScreen::LocalLibraryScreen(Options options, const AppContext& context, QWidget* parent)
    : QWidget(parent), o_(std::move(options)), ctx_(context), db_(context.db) {
  setObjectName(QStringLiteral("local-library"));
  const AppLocalizations& t = l10n();
  const ColorScheme& s = Theme::current();
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(0);
  bar_ = new PageBar(o_.title.value_or(t.storageLocalImports()), this);
  lay->addWidget(bar_);

  auto* filterBox = new QWidget(this);
  auto* fl = new QHBoxLayout(filterBox);
  fl->setContentsMargins(16, 8, 16, 4);
  auto* framed = new QWidget(filterBox);
  framed->setObjectName(QStringLiteral("localFilter"));
  framed->setAttribute(Qt::WA_StyledBackground);
  framed->setFixedHeight(40);
  // The selector limits the border to this frame; a bare rule would reach the child widgets too.
  framed->setStyleSheet(QStringLiteral("#localFilter { border: 1px solid %1; border-radius: 6px; }")
                            .arg(cssColor(s.outline)));
  auto* row = new QHBoxLayout(framed);
  row->setContentsMargins(8, 0, 4, 0);
  auto* icon = new QLabel(framed);
  icon->setPixmap(AppIcons::pixmap(kSearchIcon, s.onSurfaceVariant, 20, devicePixelRatioF()));
  row->addWidget(icon);
  // filter_ is assigned inside this callback, so the field has to be built before the textChanged
  // connection below can use it.
  auto* field = new CancelField(
      [this, &t](QWidget* p) {
        filter_ = new QLineEdit(p);
        filter_->setFrame(false);
        filter_->setPlaceholderText(t.browseFilterByTitle());
        filter_->setStyleSheet(
            QStringLiteral("QLineEdit { background: transparent; border: none; }"));
        return filter_;
      },
      {}, 18.0, framed);
  row->addWidget(field, 1);
  fl->addWidget(framed);
  connect(filter_, &QLineEdit::textChanged, this, &LocalLibraryScreen::setFilter);
  lay->addWidget(filterBox);

  auto* tools = new QWidget(this);
  auto* tl = new QHBoxLayout(tools);
  tl->setContentsMargins(16, 0, 16, 4);
  tl->setSpacing(0);
  count_ = new QLabel(tools);
  count_->setTextFormat(Qt::PlainText);
  QFont cf = count_->font();
  cf.setPointSizeF(cf.pointSizeF() * 0.9);
  count_->setFont(cf);
  tl->addWidget(count_, 1);
  playAll_ = barButton(tools, AppIcons::icon(kPlayAllIcon, s.onSurface, 22), t.commonPlayAll());
  playButtons_ = new RadioSurpriseButtons(false, tools);
  tl->addWidget(playAll_);
  tl->addSpacing(8);
  tl->addWidget(playButtons_);
  connect(playAll_, &QToolButton::clicked, this, [this] {
    QList<TrackRecord> ts;
    // Reads view_ at the click, so it plays what the latest rebuild() left in view, filter
    // included.
    for (const auto& e : view_.tracksInView) ts << e.second;
    play(ts);
  });
  lay->addWidget(tools);

  body_ = new QStackedWidget(this);
  // The order of the pages matters: the spinner is 0, the empty text 1 and the list 2, and
  // rebuild() switches by these numbers.
  body_->addWidget(centredSpinner(body_));
  empty_ = new QLabel(body_);
  empty_->setTextFormat(Qt::PlainText);
  empty_->setAlignment(Qt::AlignCenter);
  empty_->setWordWrap(true);
  empty_->setContentsMargins(24, 24, 24, 24);
  empty_->setText(o_.source == LocalBrowseSource::downloads ? t.libraryEmpty()
                                                            : t.localLibraryEmpty());
  body_->addWidget(empty_);
  model_ = new LocalRowsModel(this);
  // The model borrows a pointer to this list instead of a copy. Changes to the selection therefore
  // have to end in a repaint, which refreshBar() asks for.
  model_->selection = &selection_;
  auto* delegate = new LocalRowDelegate(this);
  list_ = new QListView(body_);
  list_->setObjectName(QStringLiteral("local-rows"));
  list_->setAccessibleName(o_.title.value_or(t.storageLocalImports()));
  list_->setModel(model_);
  list_->setItemDelegate(delegate);
  TitleSweep::attach(list_);
  list_->setFrameShape(QFrame::NoFrame);
  list_->setUniformItemSizes(true);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->setMouseTracking(true);
  list_->viewport()->setAttribute(Qt::WA_Hover);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  // Two filters are needed because key presses arrive at the list itself and mouse events at its
  // viewport.
  list_->installEventFilter(this);
  list_->viewport()->installEventFilter(this);
  // The menu key selects a row, as a right click does.
  rowkeys::install(
      list_, [this](const QModelIndex& i) { activate(i.row()); },
      [this](const QModelIndex& i) { toggle(model_->rows.at(i.row()).key()); });
  // Track covers report through the delegate's own loader, folder pictures through the shared
  // ArtworkImages; either one repaints the visible rows.
  connect(delegate->images(), &ArtworkListImages::updated, list_->viewport(),
          qOverload<>(&QWidget::update));
  connect(&ArtworkImages::instance(), &ArtworkImages::ready, list_->viewport(),
          qOverload<>(&QWidget::update));
  body_->addWidget(list_);
  lay->addWidget(body_, 1);

  // Must come after the model is created, since refreshBar() writes its selecting flag and calls
  // touch().
  refreshBar();
  if (db_) connect(db_, &LocalDb::changed, this, [this] { load(); });
  load();
}

QString LocalLibraryScreen::rootPath() const {
  // An explicit root wins over the source. If the source's folder cannot be determined, the
  // exception ends here and the path is empty.
  if (!o_.root.isEmpty()) return o_.root;
  try {
    return o_.source == LocalBrowseSource::downloads ? QuavenDb::onlineLibraryDir()
                                                     : localImportsDir();
  } catch (const std::exception&) {
    return {};
  }
}

// Reads the database first and the folder on disk second, and replaces the members only after
// both, so the rows shown stay consistent while it waits.
QCoro::Task<void> LocalLibraryScreen::load() {
  if (!db_) co_return;
  QPointer<LocalLibraryScreen> self(this);
  // Each database change starts another load while an older one may still wait. If load 3 is
  // waiting when load 4 starts, it finds gen_ at 4 and leaves without touching the screen.
  const quint64 gen = ++gen_;
  QList<LocalEntry> tracks;
  QHash<QString, QString> names;
  try {
    if (o_.source == LocalBrowseSource::downloads) {
      auto reading = db_->getDownloadedTracks();
      tracks = co_await reading;
      auto naming = db_->albumNamesById();
      names = co_await naming;
    } else {
      auto reading = db_->getLocalImports();
      tracks = co_await reading;
    }
  } catch (const std::exception& e) {
    // The load goes on with whatever was read before the failure, so folders found on disk still
    // show.
    logLine(logScreens(), QStringLiteral("[local] load failed: ") + QString::fromUtf8(e.what()));
  }
  if (!self) co_return;
  // Imported files of the folders below count when the library lacks them (an import cut
  // short): the folders' counts, and their delete questions, say what is on disk. (A
  // download's folder holds album members that are no track until played: not counted.)
  LocalPlayableTest playable;
  if (o_.source == LocalBrowseSource::imports)
    playable = [](const QString& rel) {
      return !isInCompanionDir(rel) && localAudioFormatOf(rel).has_value();
    };
  auto listing = listLocalDir(rootPath() + QLatin1Char('/') + o_.relDir, playable);
  LocalDirListing found = co_await listing;
  // The last wait is behind us here. Nothing below suspends, so the entries, listing and selection
  // change together.
  if (!self || gen != gen_) co_return;
  // The archive cache lives in the downloads tree but holds no download of the user's.
  if (o_.source == LocalBrowseSource::downloads && o_.relDir.isEmpty())
    found.folders.remove(QuavenDb::kArchiveCacheFolder);
  albumNames_ = std::move(names);
  listing_ = found;
  entries_.clear();
  // Tracks of deeper folders are kept too, as folder rows need them for playing and deleting.
  // relDir ends in a slash when not empty, so "a/" takes "a/b/x.mod" but not "ab/x.mod".
  for (const LocalEntry& e : tracks)
    if (e.first.startsWith(o_.relDir) && !isInCompanionDir(e.first)) entries_ << e;
  // Keys whose tracks or folders have gone leave the selection. The set decides what to drop,
  // while selection_ keeps the order of the rest.
  const QSet<QString> kept =
      pruneLocalSelection(QSet<QString>(selection_.begin(), selection_.end()), entries_);
  selection_.erase(std::remove_if(selection_.begin(), selection_.end(),
                                  [&](const QString& k) { return !kept.contains(k); }),
                   selection_.end());
  loading_ = false;
  rebuild();
  emit loaded();
  // Not awaited: the rows show at once and the pictures follow.
  loadFolderArt(gen);
}

// A picture for each folder that holds tracks in a folder of its own below this one, all
// looked up at once and applied together. Folders known only from the disk get none.
QCoro::Task<void> LocalLibraryScreen::loadFolderArt(quint64 gen) {
  QPointer<LocalLibraryScreen> self(this);
  QStringList names;
  for (const LocalEntry& e : entries_) {
    // Takes the first segment below this folder. With relDir "a/", the track "a/b/c/x.mod" leaves
    // "b/c/x.mod" and gives "b"; a track directly in the folder has no slash left and gives none.
    const QString rest = e.first.mid(o_.relDir.size());
    const qsizetype slash = rest.indexOf(QLatin1Char('/'), 1);
    if (slash > 0 && !names.contains(rest.left(slash))) names << rest.left(slash);
  }
  const QString dir = rootPath() + QLatin1Char('/') + o_.relDir;
  std::vector<QCoro::Task<std::optional<QString>>> lookups;
  lookups.reserve(size_t(names.size()));
  for (const QString& name : names)
    lookups.push_back(ArtworkCache::instance().findFolderArtwork(dir + name));
  QHash<QString, QString> found;
  try {
    // Awaited in the order of names, because the index is what pairs a result with its folder.
    for (size_t i = 0; i < lookups.size(); ++i) {
      const std::optional<QString> art = co_await std::move(lookups[i]);
      if (art) found.insert(names.at(qsizetype(i)), *art);
    }
  } catch (const std::exception& e) {
    // Pictures found before the failure are still applied below.
    logLine(logScreens(), QStringLiteral("[local] folder art: ") + QString::fromUtf8(e.what()));
  }
  // Results of an overtaken load are dropped, and an unchanged set of pictures causes no repaint.
  if (!self || gen != gen_ || found == model_->folderArt) co_return;
  model_->folderArt = std::move(found);
  model_->touch();
}

const QHash<QString, QString>& LocalLibraryScreen::folderArt() const { return model_->folderArt; }

// In selection mode, going back ends that mode and counts as handled; otherwise false leaves the
// step to the caller.
bool LocalLibraryScreen::handleBack() {
  if (!selecting_) return false;
  exitSelection();
  return true;
}

void LocalLibraryScreen::setFilter(const QString& text) {
  query_ = text.trimmed();
  // Brings the field in line when the filter is set from code. setText() calls this method again
  // through textChanged, and that call finds both equal and stops. Comparing trimmed text leaves a
  // space the user has just typed in place: "ab " still matches the query "ab".
  if (filter_->text().trimmed() != query_) filter_->setText(text);
  // During the first load the query is just stored, and the rebuild() at its end applies it.
  if (!loading_) rebuild();
}

// Works from the entries and listing already in memory, so typing in the filter reads neither disk
// nor database.
void LocalLibraryScreen::rebuild() {
  const AppLocalizations& t = l10n();
  view_ = buildLocalFolderView(entries_, o_.relDir, query_, listing_.folders,
                               listing_.playableBelow);
  QList<LocalRow> rows;
  // With a filter, playlists and folders are left out and the list holds tracks alone.
  if (query_.isEmpty()) {
    for (const QString& path : listing_.playlistFiles) {
      const QFileInfo f(path);
      // The values are matched to the fields of LocalRow by position: kind, path, prefix, label,
      // second line, count, track. Reordering those fields means changing the three places here
      // that build rows.
      rows.append(
          {LocalRow::Playlist, path, {}, f.completeBaseName(), f.suffix().toUpper(), 0, {}});
    }
    for (const LocalFolderEntry& f : view_.folders) {
      // The prefix is built as relDir, name and slash, the same form deleteSelection() uses to
      // find a folder's key: "a/" and "b" give "a/b/".
      rows.append({LocalRow::Folder,
                   {},
                   o_.relDir + f.name + QLatin1Char('/'),
                   localSegmentLabel(f.name, albumNames_),
                   t.statsTrackCount(f.count),
                   f.count,
                   {}});
    }
  }
  for (const LocalEntry& e : view_.shownTracks) {
    LocalRow r{LocalRow::Track, e.second.filePath, {}, {}, {}, 0, e.second};
    // A file with more than one subsong is shown under its container name, since the title of a
    // single subsong would not describe the whole file.
    r.label = e.second.subsongCount.value_or(1) > 1 ? containerNameOf(e.second)
                                                    : e.second.displayTitle();
    // Unfiltered rows show the format in capitals. Filtered rows show a readable path instead,
    // which tells tracks of the same title apart.
    r.second = query_.isEmpty() ? e.second.formatExt.value_or(QString()).toUpper()
                                : localdb::readableRelPath(e.first, albumNames_);
    rows.append(r);
  }
  model_->set(rows);
  count_->setText(t.statsTrackCount(view_.tracksInView.size()));
  const bool none = view_.tracksInView.isEmpty();
  playAll_->setEnabled(!none);
  PlayActions actions;
  if (!none) {
    // Left unset when there is nothing to play. Both actions read view_ when they run, and the
    // shuffle reorders a copy, so the list on screen keeps its order.
    actions.radio = [this] {
      QList<TrackRecord> ts;
      for (const auto& e : view_.tracksInView) ts << e.second;
      std::mt19937 rng(QRandomGenerator::global()->generate());
      std::shuffle(ts.begin(), ts.end(), rng);
      play(ts);
    };
    actions.surprise = [this] {
      if (view_.tracksInView.isEmpty()) return;
      // bounded() excludes its limit: with 5 tracks it gives 0 to 4. The check before it keeps the
      // limit above zero.
      const auto i = QRandomGenerator::global()->bounded(int(view_.tracksInView.size()));
      play({view_.tracksInView.at(i).second});
    };
  }
  playButtons_->setActions(actions);
  // Decided by rows and not by tracks, so a folder holding nothing but playlist files still shows
  // its list.
  body_->setCurrentIndex(rows.isEmpty() ? 1 : 2);
  refreshBar();
}

// Builds the bar's buttons anew from the source, the folder and the selection. Whatever changes
// one of these has to call it, and the touch() at its end repaints the check marks.
void LocalLibraryScreen::refreshBar() {
  const AppLocalizations& t = l10n();
  const ColorScheme& s = Theme::current();
  // deleteLater() and not delete, because this often runs inside the click of one of these very
  // buttons.
  for (QToolButton* b : actions_) b->deleteLater();
  actions_.clear();
  const auto add = [&](QToolButton* b, std::function<void()> fn) {
    connect(b, &QToolButton::clicked, this, std::move(fn));
    bar_->addAction(b);
    actions_ << b;
  };
  const bool imports = o_.source == LocalBrowseSource::imports;
  model_->selecting = selecting_;
  if (!selecting_) {
    bar_->setTitle(o_.title.value_or(t.storageLocalImports()));
    if (!view_.keysInView.isEmpty())
      add(barButton(bar_, LibraryIcons::icon(LibraryIcon::selectAll, s.onSurface, 22),
                    t.storageSelectAll()),
          [this] { selectAll(); });
    if (imports)
      add(barButton(bar_, LibraryIcons::icon(LibraryIcon::newFolder, s.onSurface, 22),
                    t.playlistNewFolder()),
          [this] { createFolder(); });
    // Pages opened from a folder row inherit the host, so it is the empty relDir that keeps the
    // import button to the top level.
    if (o_.relDir.isEmpty() && o_.host)
      add(barButton(bar_, LibraryIcons::icon(LibraryIcon::importFiles, s.onSurface, 22),
                    t.localImportFiles()),
          [this] { o_.host->showImportSheet(this); });
  } else {
    bar_->setTitle(t.storageSelectedCount(selection_.size()));
    add(barButton(bar_, AppIcons::icon(kCloseIcon, s.onSurface, 22), t.playerCancel()),
        [this] { exitSelection(); });
    // all_of is true for an empty list, hence the first test. Selected keys that are not in view
    // make no difference.
    const bool all = !view_.keysInView.isEmpty() &&
                     std::all_of(view_.keysInView.begin(), view_.keysInView.end(),
                                 [&](const QString& k) { return selection_.contains(k); });
    if (all)
      add(barButton(bar_, LibraryIcons::icon(LibraryIcon::selectAll, s.primary, 22),
                    t.pmSelectNone()),
          [this] {
            // Clears the selection but stays in selection mode, unlike exitSelection().
            selection_.clear();
            refreshBar();
            model_->touch();
          });
    else
      add(barButton(bar_, LibraryIcons::icon(LibraryIcon::selectAll, s.onSurface, 22),
                    t.storageSelectAll()),
          [this] { selectAll(); });
    add(barButton(bar_, AppIcons::icon(kPlayAllIcon, s.onSurface, 22), t.commonPlayAll()), [this] {
      // The tracks are collected before exitSelection() empties the selection they come from.
      const QList<TrackRecord> ts =
          expandLocalSelection(entries_, QSet<QString>(selection_.begin(), selection_.end()));
      exitSelection();
      play(ts);
    });
    if (imports && selection_.size() == 1)
      add(barButton(bar_, LibraryIcons::icon(LibraryIcon::rename, s.onSurface, 22),
                    t.localRename()),
          [this] { renameSelection(); });
    if (imports)
      add(barButton(bar_, LibraryIcons::icon(LibraryIcon::move, s.onSurface, 22), t.localMove()),
          [this] { moveSelection(); });
    add(barButton(bar_, LibraryIcons::icon(LibraryIcon::remove, s.onSurface, 22),
                  t.storageDeleteSelection()),
        [this] { deleteSelection(); });
  }
  model_->touch();
}

QString LocalLibraryScreen::countText() const { return count_->text(); }

void LocalLibraryScreen::toggle(const QString& key) {
  // Playlist rows have an empty key, so a right click on one does not start selection mode.
  if (key.isEmpty()) return;
  selecting_ = true;
  // Removing the last key leaves selection mode on; it ends through exitSelection().
  if (selection_.contains(key))
    selection_.removeAll(key);
  else
    selection_ << key;
  refreshBar();
}

void LocalLibraryScreen::selectAll() {
  selecting_ = true;
  // Adds to what is selected already, without duplicates, as the size of selection_ is shown as
  // the count.
  for (const QString& k : view_.keysInView)
    if (!selection_.contains(k)) selection_ << k;
  refreshBar();
}

void LocalLibraryScreen::exitSelection() {
  selection_.clear();
  selecting_ = false;
  refreshBar();
}

void LocalLibraryScreen::play(const QList<TrackRecord>& tracks) {
  if (tracks.isEmpty()) return;
  QStringList paths;
  for (const TrackRecord& t : tracks) paths << t.filePath;
  // The opener plays them as a second launch would hand them over.
  if (ctx_.router && ctx_.router->can(Route::LocalPaths)) ctx_.router->openLocalPaths(paths);
}

void LocalLibraryScreen::activate(int row) {
  if (row < 0 || row >= model_->rows.size()) return;
  const LocalRow r = model_->rows.at(row);
  if (r.kind == LocalRow::Playlist) {
    // In selection mode a click on a playlist does nothing, as it has no key to toggle. Otherwise
    // its path travels in a bare record, which is enough because play() reads just filePath.
    if (!selecting_)
      play({[&] {
        TrackRecord t;
        t.filePath = r.path;
        return t;
      }()});
    return;
  }
  if (selecting_) {
    toggle(r.key());
    return;
  }
  if (r.kind == LocalRow::Track) {
    play({r.track});
    return;
  }
  // The next page copies source, root and host from this one and differs in folder and title.
  Options next = o_;
  next.relDir = r.prefix;
  next.title = r.label;
  auto* page = new LocalLibraryScreen(next, ctx_);
  // The page has no parent yet. The navigator receives it, and without one it is deleted here so
  // that it does not leak.
  if (Navigator* nav = Navigator::of(this))
    nav->push(page, QStringLiteral("local:") + r.prefix);
  else
    delete page;
}

bool LocalLibraryScreen::eventFilter(QObject* o, QEvent* e) {
  if (o == list_->viewport() && e->type() == QEvent::MouseButtonRelease) {
    auto* m = static_cast<QMouseEvent*>(e);
    const QPoint pos = m->position().toPoint();
    const QModelIndex index = list_->indexAt(pos);
    // Clicks on the empty area are left to the view.
    if (!index.isValid()) return false;
    const LocalRow& r = model_->rows.at(index.row());
    if (m->button() == Qt::RightButton || (m->modifiers() & Qt::ControlModifier)) {
      toggle(r.key());  // the long press of a touch screen
      return true;
    }
    if (m->button() == Qt::LeftButton) {
      // Tests the rectangle the delegate painted the button in. In selection mode the button is
      // not drawn, and a click there toggles the row like anywhere else.
      if (r.kind == LocalRow::Folder && !selecting_ &&
          localFolderPlayRect(list_->visualRect(index)).contains(pos)) {
        QList<TrackRecord> ts;
        // Searches entries_ and not the rows, so tracks at any depth below the folder are played.
        for (const LocalEntry& en : entries_)
          if (en.first.startsWith(r.prefix)) ts << en.second;
        play(ts);
        return true;
      }
      activate(index.row());
      return true;
    }
  }
  // The right button toggles a row on release, so the context menu event that comes with it is
  // swallowed.
  if (o == list_->viewport() && e->type() == QEvent::ContextMenu) return true;
  if (o == list_ && e->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(e);
    const QModelIndex cur = list_->currentIndex();
    // Outside selection mode Escape is passed on, so it keeps its meaning for the rest of the
    // window.
    if (k->key() == Qt::Key_Escape && selecting_) {
      exitSelection();
      return true;
    }
    if (k->key() == Qt::Key_Delete) {
      // A selection takes precedence over the current row. Without one, the current track or
      // folder is deleted after a question, and a playlist row is left alone.
      if (selecting_ && !selection_.isEmpty()) {
        deleteSelection();
      } else if (cur.isValid()) {
        const LocalRow r = model_->rows.at(cur.row());
        if (r.kind == LocalRow::Track) confirmAndDeleteTrack(r.track);
        if (r.kind == LocalRow::Folder) {
          // The question names the folder as it is on disk, not by its label: prefix "a/b/" in
          // relDir "a/" gives "b".
          const QString name = r.prefix.mid(o_.relDir.size()).chopped(1);
          confirmAndDeleteFolder(r.prefix, name, r.count);
        }
      }
      return true;
    }
  }
  return QWidget::eventFilter(o, e);
}

// The path is taken by value because the coroutine can outlive its caller's string. Nothing of the
// screen is used after the wait, so no check for its existence is needed here.
QCoro::Task<void> LocalLibraryScreen::deleteTrack(QString path) {
  try {
    auto deleting = o_.source == LocalBrowseSource::downloads
                        ? localmanage::deleteDownloadedTrack(ctx_.localFiles, path)
                        : localmanage::deleteLocalImportTrack(ctx_.localFiles, path);
    co_await deleting;
  } catch (const std::exception& e) {
    logLine(logScreens(), QStringLiteral("[local] delete failed: ") + QString::fromUtf8(e.what()));
  }
}

QCoro::Task<void> LocalLibraryScreen::deleteFolder(QString prefix) {
  try {
    // The two sources expect different arguments: downloads an absolute path without the closing
    // slash, such as root plus "/a/b" for "a/b/", imports the relative prefix unchanged.
    auto deleting =
        o_.source == LocalBrowseSource::downloads
            ? localmanage::deleteDownloadedFolder(ctx_.localFiles, rootPath() + QLatin1Char('/') + prefix.chopped(1))
            : localmanage::deleteLocalImportFolder(ctx_.localFiles, prefix);
    co_await deleting;
  } catch (const std::exception& e) {
    logLine(logScreens(), QStringLiteral("[local] delete failed: ") + QString::fromUtf8(e.what()));
  }
}

// The record is a copy, since a reload while the question is open can replace the row it came
// from.
QCoro::Task<void> LocalLibraryScreen::confirmAndDeleteTrack(TrackRecord track) {
  const AppLocalizations& t = l10n();
  QPointer<LocalLibraryScreen> self(this);
  auto asking =
      Dialogs::confirm(this, t.commonDelete(), t.localDeleteTrackConfirm(track.displayTitle()),
                       t.commonDelete(), t.playerCancel(), true);
  const bool yes = co_await asking;
  if (!yes || !self) co_return;
  auto deleting = deleteTrack(track.filePath);
  co_await deleting;
}

QCoro::Task<void> LocalLibraryScreen::confirmAndDeleteFolder(QString prefix, QString name,
                                                             int count) {
  const AppLocalizations& t = l10n();
  QPointer<LocalLibraryScreen> self(this);
  auto asking = Dialogs::confirm(this, t.commonDelete(), t.localDeleteFolderConfirm(name, count),
                                 t.commonDelete(), t.playerCancel(), true);
  const bool yes = co_await asking;
  // No answer in the affirmative, or a screen closed meanwhile, ends it before anything is
  // deleted.
  if (!yes || !self) co_return;
  auto deleting = deleteFolder(prefix);
  co_await deleting;
}

QCoro::Task<void> LocalLibraryScreen::deleteSelection() {
  const AppLocalizations& t = l10n();
  QPointer<LocalLibraryScreen> self(this);
  const QList<TrackRecord> covered =
      expandLocalSelection(entries_, QSet<QString>(selection_.begin(), selection_.end()));
  // A selected folder goes with the files the library does not know too.
  qsizetype files = covered.size();
  // With 5 known tracks selected and 2 unregistered files in a selected folder, the question says
  // 7.
  for (const LocalFolderEntry& f : view_.folders)
    if (selection_.contains(localDirKey(o_.relDir + f.name + QLatin1Char('/'))))
      files += f.unregistered;
  auto asking = Dialogs::confirm(this, t.storageDeleteSelection(),
                                 t.storageDeleteSelectionBody(int(files)), t.commonDelete(),
                                 t.playerCancel(), true);
  const bool yes = co_await asking;
  if (!yes || !self) co_return;
  // Made after the answer, so it reflects a reload that happened while the question was open, and
  // before exitSelection() clears the keys it needs.
  const LocalDeletePlan plan = planLocalDelete(entries_, selection_);
  exitSelection();
  // Deletes one after the other. The plan is local to the coroutine, so reloads between the steps
  // do not alter it, but the screen can be closed during any wait and is checked after each one.
  for (const QString& prefix : plan.folderPrefixes) {
    auto deleting = deleteFolder(prefix);
    co_await deleting;
    if (!self) co_return;
  }
  for (const QString& path : plan.trackPaths) {
    auto deleting = deleteTrack(path);
    co_await deleting;
    if (!self) co_return;
  }
}

void LocalLibraryScreen::manageFailed(const std::exception_ptr& e) {
  const AppLocalizations& t = l10n();
  QString text = t.localManageFailed();
  try {
    // Rethrowing is how the type of a stored exception is recovered. Other types, and errors
    // without a case of their own, keep the general text.
    std::rethrow_exception(e);
  } catch (const LocalManageException& m) {
    switch (m.error()) {
      case LocalManageError::badName:
        text = t.localNameInvalid();
        break;
      case LocalManageError::exists:
        text = t.localNameTaken();
        break;
      case LocalManageError::intoItself:
        text = t.localMoveIntoItself();
        break;
      default:
        break;
    }
  } catch (...) {
  }
  AppSnack::show(this, text);
}

QCoro::Task<void> LocalLibraryScreen::createFolder() {
  const AppLocalizations& t = l10n();
  QPointer<LocalLibraryScreen> self(this);
  auto asking = askName(this, t.playlistNewFolder(), t.localFolderName());
  const std::optional<QString> name = co_await asking;
  if (!name || !self) co_return;
  // The error is carried out of the try block so that one check for the screen covers both the
  // message and the reload.
  std::exception_ptr failed;
  try {
    auto creating =
        localmanage::createLocalFolder(rootPath() + QLatin1Char('/') + o_.relDir, *name);
    co_await creating;
  } catch (...) {
    failed = std::current_exception();
  }
  if (!self) co_return;
  if (failed) manageFailed(failed);
  // createLocalFolder() is handed no database, so the reload is requested here, after a failure as
  // well.
  load();
}

QCoro::Task<void> LocalLibraryScreen::renameSelection() {
  if (selection_.size() != 1) co_return;
  const AppLocalizations& t = l10n();
  QPointer<LocalLibraryScreen> self(this);
  // Copied before the question, because a reload or a click can change the selection while it is
  // open.
  const QString key = selection_.first();
  // A folder key is "dir:" and the prefix, so "dir:a/b/" becomes the root plus "/a/b". Other keys
  // carry the file's path after their first six characters.
  const QString path = key.startsWith(QLatin1String("dir:"))
                           ? rootPath() + QLatin1Char('/') + key.mid(4).chopped(1)
                           : key.mid(6);
  auto asking = askName(this, t.localRename(), t.localFolderName(), QFileInfo(path).fileName());
  const std::optional<QString> name = co_await asking;
  if (!name || !self) co_return;
  // The selected key contains the old path and would match nothing after the rename.
  exitSelection();
  std::exception_ptr failed;
  try {
    auto renaming = localmanage::renameLocalEntry(ctx_.localFiles, path, *name);
    co_await renaming;
  } catch (...) {
    failed = std::current_exception();
  }
  if (!self) co_return;
  if (failed) manageFailed(failed);
  load();
}

QCoro::Task<void> LocalLibraryScreen::moveSelection() {
  const AppLocalizations& t = l10n();
  QPointer<LocalLibraryScreen> self(this);
  const QString root = rootPath();
  // The delete plan is borrowed to split the selection into folders and single tracks; nothing is
  // deleted here.
  const LocalDeletePlan picked = planLocalDelete(entries_, selection_);
  QStringList sources;
  for (const QString& prefix : picked.folderPrefixes)
    sources << root + QLatin1Char('/') + prefix.chopped(1);
  sources << picked.trackPaths;
  if (sources.isEmpty()) co_return;
  // Walking the whole tree can take long, so it runs on a pool thread with its own copies of the
  // paths.
  auto listing = QtConcurrent::run([root, sources] { return destinationDirs(root, sources); });
  const QStringList dests = co_await listing;
  if (!self) co_return;
  QStringList labels;
  // Labels and destinations share their order, so the chosen index fits both. The root reads "/",
  // and with root "/r" the folder "/r/a/b" reads "a/b".
  for (const QString& d : dests)
    labels << (d == root ? QStringLiteral("/") : d.mid(root.size() + 1));
  auto choosing = Dialogs::choose(this, t.localMoveTo(), QString(), labels);
  const int chosen = co_await choosing;
  // A negative index means that no destination was chosen; the selection then stays as it was.
  if (chosen < 0 || chosen >= dests.size() || !self) co_return;
  exitSelection();
  auto moving = localmanage::moveLocalEntries(ctx_.localFiles, sources, dests.at(chosen));
  const int moved = co_await moving;
  if (!self) co_return;
  // The message appears when not a single entry was moved.
  if (moved == 0) AppSnack::show(this, t.localMoveNothing());
  load();
}

// ---------------------------------------------------------------- Local tab

LocalTabScreen::LocalTabScreen(LocalTabHost& host, const AppContext& context, QWidget* parent)
    : QWidget(parent), host_(host), ctx_(context), db_(context.db) {
  setObjectName(QStringLiteral("local-tab"));
  const AppLocalizations& t = l10n();
  const ColorScheme& s = Theme::current();
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(0);
  lay->addWidget(tabRootTitle(t.navLocal(), this));
  // A library icon, when given, replaces the code point, which is why the import entry passes 0
  // for it.
  const auto entry = [&](uint icon, const QString& text, std::function<void()> fn,
                         std::optional<LibraryIcon> libIcon = std::nullopt) {
    auto* row = new ListRow(text, this);
    row->setDense(false);
    if (libIcon)
      row->setLeadingQIcon(LibraryIcons::icon(*libIcon, s.primary, 24));
    else
      row->setLeadingIcon(icon, s.primary);
    row->setTrailingText(QStringLiteral("›"));
    connect(row, &QAbstractButton::clicked, this, std::move(fn));
    lay->addWidget(row);
    return row;
  };
  entry(kPlayIcon, t.localActionPlay(), [this] {
    const AppLocalizations& t = l10n();
    auto choosing = Dialogs::choose(this, t.localActionPlay(), QString(),
                                    {t.homePlayFiles(), t.homePlayFolder()});
    QPointer<LocalTabScreen> self(this);
    // The answer comes later, with this tab as context. An index other than 0 or 1 does nothing.
    choosing.then(this, [self](int i) {
      if (!self) return;
      if (i == 0) self->host_.pickAndPlayFiles();
      if (i == 1) self->host_.pickAndPlayFolder();
    });
  });
  entry(
      0, t.localActionImport(),
      [this] { host_.showImportSheet(this); },
      LibraryIcon::importFiles);
  auto* rule = new QWidget(this);
  rule->setFixedHeight(1);
  rule->setAutoFillBackground(true);
  QPalette rp = rule->palette();
  rp.setColor(QPalette::Window, s.outlineVariant);
  rule->setPalette(rp);
  lay->addWidget(rule);
  downloadsRow_ =
      entry(0xEFF2, t.downloadsTitle(), [this] { openBrowser(LocalBrowseSource::downloads); });
  importsRow_ = entry(kFolderIcon, t.storageLocalImports(),
                      [this] { openBrowser(LocalBrowseSource::imports); });
  unavailable_ = new LibraryUnavailableNotice(this);
  unavailable_->hide();
  lay->addWidget(unavailable_);
  lay->addStretch();
  // Shows the waiting marks before the first counts arrive. refresh() asks whether unavailable_ is
  // hidden, so the notice has to exist and be hidden by now.
  refresh();
  if (db_) connect(db_, &LocalDb::changed, this, [this] { load(); });
  load();
}

void LocalTabScreen::refresh() {
  const AppLocalizations& t = l10n();
  // "…" while the counts are on their way; none when they will not come.
  const QString pending = unavailable_->isHidden() ? QStringLiteral("…") : QString();
  // A count read earlier stays on its row even if a later load fails; the mark stands in just for
  // a count not yet known.
  downloadsRow_->setSubtitle(downloaded_ ? t.statsTrackCount(*downloaded_) : pending);
  importsRow_->setSubtitle(imported_ ? t.statsTrackCount(*imported_) : pending);
}

QCoro::Task<void> LocalTabScreen::load() {
  if (!db_) co_return;
  QPointer<LocalTabScreen> self(this);
  try {
    // Both counts are read before either is stored, so the two rows change together.
    auto imports = db_->countLocalImports();
    const qint64 i = co_await imports;
    auto downloads = db_->countDownloadedTracks();
    const qint64 d = co_await downloads;
    if (!self) co_return;
    imported_ = i;
    downloaded_ = d;
    // Hidden before refresh(), which takes its choice of waiting mark from the notice.
    unavailable_->hide();
    refresh();
  } catch (const std::exception& e) {
    logLine(logScreens(), QStringLiteral("[local] counts failed: ") + QString::fromUtf8(e.what()));
    if (!self) co_return;
    // The counts will not come: the tab says why in place of waiting for them.
    unavailable_->describe(db_);
    unavailable_->show();
    refresh();
  }
}

void LocalTabScreen::openBrowser(LocalBrowseSource source) {
  const AppLocalizations& t = l10n();
  LocalLibraryScreen::Options o;
  o.source = source;
  o.title = source == LocalBrowseSource::downloads ? t.downloadsTitle() : t.storageLocalImports();
  // Passing the host on is what gives the browser its import button at the top level.
  o.host = &host_;
  auto* page = new LocalLibraryScreen(o, ctx_);
  if (Navigator* nav = Navigator::of(this))
    nav->push(page, QStringLiteral("local-browser"));
  else
    delete page;
}
