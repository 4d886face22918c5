/*
 * Shows the loader's favourites as a filterable list and starts playback from it. The loader's
 * changed() signal and a new query both lead to rebuild(), which picks the page to show and makes
 * the rows again from the full list. visible_ is filled in the same pass and ties each row to its
 * track, so playRow() can hand over the whole list with the right start index. A database change
 * only asks the loader to reload; the rows follow when it publishes.
 */
#include "library/playlists/favourites_screen.h"

#include "l10n/app_localizations.h"
#include "blocks/list_filter_field.h"
#include "blocks/library_sort.h"
#include "library/playlists/favourites_loader.h"
#include "blocks/playlist_icons.h"
#include "library/playlists/playlist_rows.h"
#include "persistence/library_identity.h"
#include "persistence/local_db.h"
#include "persistence/user_settings.h"
#include "player/artwork_list_images.h"
#include "ui/app_icons.h"
#include "ui/page_bar.h"
#include "ui/row_keys.h"
#include "ui/shared_widgets.h"
#include "ui/spinner.h"
#include "ui/theme.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

FavouritesScreen::FavouritesScreen(StartLocalQueue onStartLocalQueue, FavouritesLoader* loader,
                                   QWidget* parent)
    : QWidget(parent), onStartLocalQueue_(std::move(onStartLocalQueue)) {
  const AppLocalizations& t = l10n();
  const ColorScheme& s = Theme::current();
  loader_ = loader ? loader : new FavouritesLoader(FavouritesLoader::standard(LocalDb::instance()));
  // The screen becomes the owner of the loader, including one passed in by the caller, and deletes
  // it with itself.
  loader_->setParent(this);

  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(0);
  auto* bar = new PageBar(t.libraryFavorites(), this);
  bar->setLeadingIcon(playlistIcon(PlaylistIcon::favourite, s.error, 20));
  lay->addWidget(bar);

  // rebuild() picks these pages by index: 0 spinner, 1 empty note, 2 list. The order of the
  // addWidget calls must stay the same.
  body_ = new QStackedWidget(this);
  body_->addWidget(makeSpinnerPage(body_));

  body_->addWidget(makeCentredNote(t.libraryEmpty(), body_));

  auto* page = new QWidget(body_);
  auto* pl = new QVBoxLayout(page);
  pl->setContentsMargins(0, 0, 0, 0);
  pl->setSpacing(0);
  filterBox_ = new ListFilterField({}, page);
  connect(filterBox_, &ListFilterField::queryChanged, this,
          [this](const QString& q) { setQuery(q); });
  pl->addWidget(filterBox_);
  auto* head = new QWidget(page);
  auto* hl = new QHBoxLayout(head);
  hl->setContentsMargins(16, 12, 16, 4);
  playAll_ = makePlayAllButton(head);
  connect(playAll_, &QPushButton::clicked, this, [this] {
    // Queues the full list whatever the filter shows, with no chosen start track.
    if (onStartLocalQueue_) onStartLocalQueue_(this, loader_->tracks(), std::nullopt);
  });
  hl->addWidget(playAll_);
  hl->addStretch();
  count_ = new QLabel(head);
  count_->setStyleSheet(QStringLiteral("color:%1;").arg(s.onSurfaceVariant.name()));
  hl->addWidget(count_);
  pl->addWidget(head);
  auto* listStack = new QStackedWidget(page);
  images_ = new ArtworkListImages(this);
  model_ = new PlaylistRowModel(this);
  list_ = new PlaylistListView(listStack);
  list_->setRowDelegate(new PlaylistRowDelegate(images_, list_));
  list_->setModel(model_);
  connect(images_, &ArtworkListImages::updated, list_->viewport(), qOverload<>(&QWidget::update));
  connect(list_, &QListView::clicked, this, [this](const QModelIndex& i) { playRow(i.row()); });
  connect(list_, &QListView::activated, this, [this](const QModelIndex& i) { playRow(i.row()); });
  rowkeys::install(list_, [this](const QModelIndex& i) { playRow(i.row()); });
  listStack->addWidget(list_);
  noResults_ = new QLabel(t.searchNoResults(), listStack);
  noResults_->setAlignment(Qt::AlignCenter);
  listStack->addWidget(noResults_);
  pl->addWidget(listStack, 1);
  body_->addWidget(page);
  lay->addWidget(body_, 1);

  setWindowIcon(playlistIcon(PlaylistIcon::favourite, s.error, 20));
  connect(loader_, &FavouritesLoader::changed, this, &FavouritesScreen::rebuild);
  if (LocalDb* db = LocalDb::instance())
    connect(db, &LocalDb::changed, this, [this] { loader_->reload(); });
  loader_->reload();
}

void FavouritesScreen::setQuery(const QString& q) {
  // Setting the field's text below can come back here through queryChanged; the equal text ends
  // that second call.
  if (q == query_) return;
  query_ = q;
  filterBox_->setQuery(q);
  rebuild();
}

void FavouritesScreen::rebuild() {
  // The spinner shows only before the first publish. Later reloads leave loading() false, so the
  // old rows stay up until the new ones arrive.
  if (loader_->loading()) {
    body_->setCurrentIndex(0);
    return;
  }
  const QList<TrackRecord>& tracks = loader_->tracks();
  if (tracks.isEmpty()) {
    body_->setCurrentIndex(1);
    return;
  }
  body_->setCurrentIndex(2);
  // With 8 tracks the field is hidden, with 9 it appears.
  filterBox_->setVisible(tracks.size() >= kFilterFromCount);
  count_->setText(l10n().playlistTrackCount(int(tracks.size())));
  visible_.clear();
  QList<PlaylistRow> rows;
  const QString elsewhere = elsewhereText();
  for (int i = 0; i < tracks.size(); ++i) {
    const TrackRecord& tr = tracks[i];
    // The filter matches the stored title or, without one, the file name, along with artist and
    // album.
    const QString title =
        tr.title && !tr.title->isEmpty() ? *tr.title : QFileInfo(tr.filePath).fileName();
    if (!matchesFilterQuery(query_, {title, tr.artist, tr.metaAlbum})) continue;
    // Row number to index in the full list: if only tracks 1 and 4 of five match, visible_ is {1,
    // 4} and row 1 starts track 4.
    visible_.append(i);
    PlaylistRow r;
    r.key = QString::number(i);
    r.title = tr.displayTitle();
    const bool gone = loader_->missingFiles().contains(tr.filePath);
    r.subtitle = gone ? elsewhere : tr.artist.value_or(QString());
    r.enabled = !gone;
    r.roundAvatar = false;
    r.icon = 0xE415;
    ArtworkRef ref;
    ref.url = tr.artworkUrl.value_or(QString());
    ref.localFilePath = tr.filePath;
    ref.fileName = QFileInfo(tr.filePath).fileName();
    r.art = ref;
    rows.append(r);
  }
  list_->setRows(rows);
  // The label's parent is the inner stack, since adding a widget to a QStackedWidget reparents it.
  // Page 0 is the list, page 1 the label.
  qobject_cast<QStackedWidget*>(noResults_->parentWidget())
      ->setCurrentIndex(rows.isEmpty() ? 1 : 0);
}

void FavouritesScreen::playRow(int row) {
  // Keyboard and click paths both end here, so the check for a missing file stands here and covers
  // them all.
  if (row < 0 || row >= visible_.size() || !model_->rowAt(row).enabled) return;
  if (onStartLocalQueue_) onStartLocalQueue_(this, loader_->tracks(), visible_[row]);
}
