// The ranked lists of the charts: top songs or albums, and a published chart of albums.
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QRandomGenerator>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <algorithm>

#include "blocks/result_lists.h"
#include "blocks/catalogue_texts.h"
#include "catalogue/quaven_db.h"
#include "l10n/app_localizations.h"
#include "player/artwork_list_images.h"
#include "screens/chained_gather.h"
#include "screens/chart_screens.h"
#include "blocks/radio_surprise_buttons.h"
#include "blocks/song_tile.h"
#include "ui/navigator.h"
#include "ui/page_bar.h"
#include "ui/spinner.h"
#include "ui/theme.h"
#include "ui/row_keys.h"

namespace {

// Also the distance by which the inner delegate's row is shifted right.
constexpr int kRankWidth = 34;
constexpr uint kAlbumPlayIcon = 0xE037;
// Has to stay distinct from ResultRowDelegate::kRowClick, as the click handler tells the button
// from the rest of the row by this value.
constexpr int kPlayButton = 1;

// A row of another delegate behind a rank cell: the cell is painted here, the rest of the
// row (its painting, clicks and tooltips) belongs to the inner delegate, shifted right.
class RankedDelegate : public QStyledItemDelegate {
public:
  // The inner delegate is held by plain pointer and not owned here, so it must live as long as
  // this one.
  RankedDelegate(QStyledItemDelegate* inner, std::function<qint64(int row)> rankOf,
                 QObject* parent)
      : QStyledItemDelegate(parent), inner_(inner), rankOf_(std::move(rankOf)) {}

  void paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& i) const override {
    const QRect cell(o.rect.left() + 4, o.rect.top(), kRankWidth, o.rect.height());
    paintChartRank(*p, cell, rankOf_(i.row()), o.font, Theme::current().onSurfaceVariant);
    inner_->paint(p, shifted(o), i);
  }
  QSize sizeHint(const QStyleOptionViewItem& o, const QModelIndex& i) const override {
    // The height is asked for with the narrowed rect, the same one the inner delegate later paints
    // into.
    return {o.rect.width(), inner_->sizeHint(shifted(o), i).height()};
  }
  bool editorEvent(QEvent* e, QAbstractItemModel* m, const QStyleOptionViewItem& o,
                   const QModelIndex& i) override {
    // editorEvent is protected in QStyledItemDelegate but public in QAbstractItemDelegate, hence
    // the cast; the call is virtual and still reaches the inner delegate's own override.
    return static_cast<QAbstractItemDelegate*>(inner_)->editorEvent(e, m, shifted(o), i);
  }
  bool helpEvent(QHelpEvent* e, QAbstractItemView* v, const QStyleOptionViewItem& o,
                 const QModelIndex& i) override {
    return static_cast<QAbstractItemDelegate*>(inner_)->helpEvent(e, v, shifted(o), i);
  }

private:
  // Moves the left edge and keeps the right one: a row at 0 with width 400 becomes one at 34 with
  // width 366. Painting, sizing, clicks and tooltips all go through this, so the inner delegate's
  // hit areas match what it painted.
  static QStyleOptionViewItem shifted(const QStyleOptionViewItem& o) {
    QStyleOptionViewItem s = o;
    s.rect.setLeft(o.rect.left() + kRankWidth);
    return s;
  }
  QStyledItemDelegate* inner_;
  std::function<qint64(int)> rankOf_;
};

QListView* rankedList(QWidget* parent) {
  auto* list = new QListView(parent);
  list->setFrameShape(QFrame::NoFrame);
  // Without tracking, the list would hear of pointer moves only while a button is held.
  list->setMouseTracking(true);
  list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list->viewport()->setAutoFillBackground(false);
  return list;
}

// A list of faces (album rows) with its rank cells; clicks reach onClick(row, part).
void useFaces(QListView* list, ResultRowDelegate::FaceOf faceOf,
              std::function<qint64(int)> rankOf, std::function<void(int row, int part)> onClick) {
  auto* faces = new ResultRowDelegate(std::move(faceOf), list);
  list->setItemDelegate(new RankedDelegate(faces, std::move(rankOf), list));
  // The signal is taken from the inner delegate, not from the ranked one set on the list: events
  // are forwarded inwards, and the inner delegate works out which part was hit.
  QObject::connect(faces, &ResultRowDelegate::clicked, list,
                   [onClick](const QModelIndex& i, int part) { onClick(i.row(), part); });
  // A row triggered by key takes the same path as a click on its body, so onClick needs no
  // separate keyboard case.
  rowkeys::install(list, [onClick](const QModelIndex& i) {
    onClick(i.row(), ResultRowDelegate::kRowClick);
  });
  // Artwork that arrives later changes no model data, so the repaint has to be asked for here.
  QObject::connect(faces->images(), &ArtworkListImages::updated, list->viewport(),
                   qOverload<>(&QWidget::update));
}

QLabel* mutedCentred(const QString& text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setAlignment(Qt::AlignCenter);
  l->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(Theme::current().onSurfaceVariant)));
  return l;
}

QLabel* errorCentred(QWidget* parent) {
  auto* l = new QLabel(parent);
  // The text is made from a failure, so it is kept from being read as markup.
  l->setTextFormat(Qt::PlainText);
  l->setWordWrap(true);
  l->setAlignment(Qt::AlignCenter);
  l->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(Theme::current().error)));
  return l;
}

// Works on its own copy, so the caller's list keeps its order and each call gives a fresh one.
template <typename T>
QList<T> shuffled(QList<T> list) {
  std::shuffle(list.begin(), list.end(), *QRandomGenerator::global());
  return list;
}

}  // namespace

// ---------------------------------------------------------------- ranked list

ChartResultsScreen::ChartResultsScreen(QString title, ChartMode mode,
                                       std::optional<QString> collection, SongsLoader loader,
                                       const AppContext& app, QWidget* parent)
    : QWidget(parent),
      title_(std::move(title)),
      mode_(mode),
      collection_(std::move(collection)),
      loader_(std::move(loader)),
      app_(app),
      songs_(new PagedRows<SearchResult>(this)),
      albums_(new PagedRows<PopularAlbum>(this)) {
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  col->addWidget(new PageBar(title_, this));
  body_ = new QStackedWidget(this);
  spinner_ = centredSpinner(body_);
  // The first page added to a QStackedWidget becomes the current one, so the spinner shows until
  // load() finishes.
  body_->addWidget(spinner_);
  error_ = errorCentred(body_);
  body_->addWidget(error_);
  empty_ = mutedCentred(l10n().searchNoResults(), body_);
  body_->addWidget(empty_);
  content_ = new QWidget(body_);
  auto* cc = new QVBoxLayout(content_);
  cc->setContentsMargins(0, 0, 0, 0);
  cc->setSpacing(0);
  auto* actionsRow = new QWidget(content_);
  auto* ar = new QHBoxLayout(actionsRow);
  ar->setContentsMargins(16, 4, 16, 4);
  count_ = new QLabel(actionsRow);
  QFont small = count_->font();
  small.setPointSizeF(small.pointSizeF() * 0.9);
  count_->setFont(small);
  ar->addWidget(count_, 1);
  buttons_ = new RadioSurpriseButtons(false, actionsRow);
  ar->addWidget(buttons_);
  cc->addWidget(actionsRow);
  list_ = rankedList(content_);
  cc->addWidget(list_, 1);
  body_->addWidget(content_);
  col->addWidget(body_, 1);

  // Without a collection the chart spans all of them, so its rows also name the collection each
  // entry comes from.
  const bool global = !collection_;
  if (mode_ == ChartMode::Songs) {
    list_->setModel(songs_);
    SongTileOptions options;
    options.showCollection = global;
    auto* tiles = new SongTileActions(
        list_,
        [m = songs_](const QModelIndex& i) -> const SearchResult* {
          // An index beyond the loaded items gives null instead of reading past the rows.
          return i.isValid() && i.row() < m->itemCount() ? &m->at(i.row()) : nullptr;
        },
        options, app_);
    // The list arrives already ranked, so the rank is the position: row 0 shows 1.
    list_->setItemDelegate(
        new RankedDelegate(tiles->delegate(), [](int row) { return qint64(row) + 1; }, list_));
  } else {
    list_->setModel(albums_);
    // The callbacks below are kept by the list's delegate and connections; the guarded pointer
    // turns a late call into a no-op once the screen is gone.
    QPointer<ChartResultsScreen> self(this);
    useFaces(
        list_,
        [self, global](const QModelIndex& i) -> std::optional<RowFace> {
          // An index can outlast the rows it was made for, so it is checked against the current
          // count before the album is read.
          if (!self || !i.isValid() || i.row() >= self->albums_->itemCount()) return std::nullopt;
          const PopularAlbum& a = self->albums_->at(i.row());
          RowFace f;
          f.lead = RowFace::Lead::Artwork;
          f.leadPx = 44;
          f.artwork.url = a.artworkUrl.value_or(QString());
          f.artwork.album = a.name;
          f.artwork.platformName = a.platform.value_or(QString());
          f.title = a.name;
          QStringList line;
          if (a.platform && !a.platform->isEmpty()) line << *a.platform;
          if (global && !a.collection.isEmpty()) line << QuavenDb::collectionLabel(a.collection);
          if (!line.isEmpty()) f.lines.append({line.join(QStringLiteral(" · ")), false});
          return f;
        },
        [](int row) { return qint64(row) + 1; },
        [self](int row, int) {
          // The part is ignored: these faces have no buttons, so a click anywhere opens the album.
          if (!self || row < 0 || row >= self->albums_->itemCount()) return;
          const PopularAlbum& a = self->albums_->at(row);
          openAlbumPage(self, {a.name, a.albumId, a.platform, a.collection, a.artworkUrl},
                        self->app_);
        });
  }
  // Comes last because the task runs at once up to its first wait, and it uses the stack, labels
  // and models made above.
  load();
}

// Read from the page on show, so there is no separate state to keep in step with the stack.
QString ChartResultsScreen::bodyState() const {
  if (body_->currentWidget() == spinner_) return QStringLiteral("loading");
  if (body_->currentWidget() == error_) return QStringLiteral("error");
  if (body_->currentWidget() == empty_) return QStringLiteral("empty");
  return QStringLiteral("list");
}

QCoro::Task<void> ChartResultsScreen::load() {
  QPointer<ChartResultsScreen> self(this);
  try {
    if (mode_ == ChartMode::Songs) {
      QList<SearchResult> rows;
      // A loader given by the opener replaces the built-in query. It is used for songs only; album
      // charts always ask the database.
      if (loader_) {
        auto loading = loader_();
        rows = co_await loading;
      } else {
        auto loading = QuavenDb::mostPopularSongs(100, QStringLiteral("all"), collection_,
                                                  QStringLiteral("rating"));
        rows = co_await loading;
      }
      // The screen may have been closed during the wait, so this comes before any member is
      // touched. The catch block needs the same test, as a failure can also arrive after closing.
      if (!self) co_return;
      songs_->replaceRows(rows);
    } else {
      auto loading = QuavenDb::mostPopularAlbums(collection_);
      const QList<PopularAlbum> rows = co_await loading;
      if (!self) co_return;
      albums_->replaceRows(rows);
    }
    // Runs after the model is filled, since the count, the buttons and the choice of page are all
    // taken from it.
    showLoaded();
  } catch (const std::exception& e) {
    if (!self) co_return;
    error_->setText(catalogueFailureText(e, QStringLiteral("chart list")));
    body_->setCurrentWidget(error_);
  }
}

void ChartResultsScreen::showLoaded() {
  const AppLocalizations& t = l10n();
  const bool songs = mode_ == ChartMode::Songs;
  const int n = songs ? songs_->itemCount() : albums_->itemCount();
  // Returns before the buttons get their actions, so an empty chart shows the message with nothing
  // to play.
  if (n == 0) {
    body_->setCurrentWidget(empty_);
    return;
  }
  count_->setText(songs ? t.statsTrackCount(n) : t.searchAlbumsCount(n));
  // The actions hold copies of the rows as they are now, so they have to be set again whenever the
  // rows are replaced.
  buttons_->setActions(songs ? songActions() : albumActions());
  body_->setCurrentWidget(content_);
}

void ChartResultsScreen::startRows(const QList<SearchResult>& rows) {
  // Without a player in the context this does nothing; nullopt means no particular row is asked
  // for as the start.
  if (app_.play) app_.play->playRows(rows, std::nullopt);
}

PlayActions ChartResultsScreen::songActions() {
  QList<SearchResult> combined, albumRows;
  // Songs go first and album rows after them, each group in chart order: song A, album B, song C
  // becomes A, C, B.
  for (const SearchResult& r : songs_->rows()) (r.isAlbum ? albumRows : combined) << r;
  combined += albumRows;
  // Besides leaving the buttons without actions, this keeps surprise from drawing from an empty
  // list.
  if (combined.isEmpty()) return {};
  QPointer<ChartResultsScreen> self(this);
  PlayActions a;
  a.playAll = [self, combined] {
    if (self) self->playSongRowsChained(combined);
  };
  a.radio = [self, combined] {
    // Shuffled anew on each press. playSongRowsChained parts songs from albums again, so songs
    // still lead the queue; the shuffle sets the order within each group and which albums fall
    // under the album limit.
    if (self) self->playSongRowsChained(shuffled(combined));
  };
  a.surprise = [self, combined] {
    if (!self) return;
    // bounded(n) gives 0 to n-1, so a song row and an album row are equally likely to be drawn.
    const SearchResult row = combined[QRandomGenerator::global()->bounded(int(combined.size()))];
    if (!row.isAlbum) {
      self->startRows({row});
      return;
    }
    // An album row is no playable track itself, so the album it stands for is played instead.
    playAlbumFromList(self.data(), chartAlbumNameOf(row), row.collection, row.platform,
                      &self->app_);
  };
  return a;
}

PlayActions ChartResultsScreen::albumActions() {
  // The copy is what the actions capture, so they don't depend on the model's later contents.
  const QList<PopularAlbum> albums = albums_->rows();
  if (albums.isEmpty()) return {};
  QPointer<ChartResultsScreen> self(this);
  PlayActions a;
  a.playAll = [self, albums] {
    if (self) self->playAlbumsChained(albums);
  };
  a.radio = [self, albums] {
    // Only the first kChartMaxAlbums albums are fetched, so for a longer chart the shuffle also
    // decides which ones are heard.
    if (self) self->playAlbumsChained(shuffled(albums));
  };
  a.surprise = [self, albums] {
    if (!self) return;
    const PopularAlbum& pick = albums[QRandomGenerator::global()->bounded(int(albums.size()))];
    // An empty platform is passed as absent, so both forms of "unknown" reach the player alike.
    playAlbumFromList(self.data(), pick.name, pick.collection,
                      pick.platform && !pick.platform->isEmpty() ? pick.platform : std::nullopt,
                      &self->app_);
  };
  return a;
}

namespace {

// Parameters are taken by value because the coroutine outlives the call: the name may be a
// temporary, and a reference to it would dangle after the first wait.
QCoro::Task<QList<SearchResult>> albumRowsOf(QString name, QString collection,
                                             std::optional<QString> platform) {
  CatalogueFilters f;
  f.albumName = name;
  // The name alone may match several albums, so collection and platform narrow the search when
  // known. Empty ones stay unset rather than being searched for as empty text.
  if (!collection.isEmpty()) f.collection = collection;
  if (platform && !platform->isEmpty()) f.platform = platform;
  // Asks for the album's running order, which the gathered queue then keeps.
  f.sortBy = QStringLiteral("position");
  auto browsing = QuavenDb::browse(500, f);
  co_return co_await browsing;
}

}  // namespace

QCoro::Task<void> ChartResultsScreen::playSongRowsChained(QList<SearchResult> rows) {
  QPointer<ChartResultsScreen> self(this);
  QList<SearchResult> queue, albums;
  // Every song is kept, but only the first kChartMaxAlbums album rows. With 70 songs and 30
  // albums, 70 songs and 20 albums go on, fetched in at most four batches of five.
  for (const SearchResult& r : rows) {
    if (!r.isAlbum)
      queue << r;
    else if (albums.size() < kChartMaxAlbums)
      albums << r;
  }
  // The callback has its own copy of the albums, so its indexes stay valid whatever happens to the
  // screen or its model during the gather.
  auto gathering = gatherChartRows(queue, int(albums.size()), [albums](int i) {
    const SearchResult& a = albums[i];
    return albumRowsOf(chartAlbumNameOf(a), a.collection, a.platform);
  });
  const QList<SearchResult> gathered = co_await gathering;
  // Playback starts only when the whole gather is done. Closing the screen meanwhile does not stop
  // the fetches, but their rows are then dropped.
  if (gathered.isEmpty() || !self) co_return;
  self->startRows(gathered);
}

QCoro::Task<void> ChartResultsScreen::playAlbumsChained(QList<PopularAlbum> albums) {
  QPointer<ChartResultsScreen> self(this);
  // There are no loose songs here, so the queue starts empty. The full album count can be passed,
  // as gatherChartRows applies the limit itself.
  auto gathering = gatherChartRows({}, int(albums.size()), [albums](int i) {
    const PopularAlbum& a = albums[i];
    return albumRowsOf(a.name, a.collection, a.platform);
  });
  const QList<SearchResult> gathered = co_await gathering;
  if (gathered.isEmpty() || !self) co_return;
  self->startRows(gathered);
}

// ---------------------------------------------------------------- a published chart of albums

ChartPlaylistScreen::ChartPlaylistScreen(ChartPlaylist chart, const AppContext& app,
                                         QWidget* parent)
    : QWidget(parent),
      chart_(std::move(chart)),
      app_(app),
      model_(new PagedRows<RankedAlbum>(this)) {
  const AppLocalizations& t = l10n();
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  col->addWidget(new PageBar(chart_.name, this));
  // Has no page for an empty result: a chart without albums shows the bare list.
  body_ = new QStackedWidget(this);
  spinner_ = centredSpinner(body_);
  body_->addWidget(spinner_);
  error_ = errorCentred(body_);
  body_->addWidget(error_);
  list_ = rankedList(body_);
  list_->setModel(model_);
  body_->addWidget(list_);
  col->addWidget(body_, 1);
  QPointer<ChartPlaylistScreen> self(this);
  // Looked up once here, as the face callback builds a button for each row it describes.
  const QString playTip = t.albumPlayAlbum();
  // Ranks come from the chart's own records instead of the row position, so they need not run 1,
  // 2, 3. A row outside the model gets 0.
  useFaces(
      list_,
      [self, playTip](const QModelIndex& i) -> std::optional<RowFace> {
        if (!self || !i.isValid() || i.row() >= self->model_->itemCount()) return std::nullopt;
        const ArtistAlbum& a = self->model_->at(i.row()).album;
        RowFace f;
        f.lead = RowFace::Lead::Artwork;
        f.leadPx = 44;
        f.artwork.url = a.artworkUrl.value_or(QString());
        f.artwork.album = a.album;
        f.artwork.platformName = a.platform.value_or(QString());
        f.title = a.album;
        QStringList line;
        if (!a.artistNames.isEmpty()) line << a.artistNames.join(QStringLiteral(" & "));
        if (a.platform && !a.platform->isEmpty()) line << *a.platform;
        // Added for every album, so the line is never empty and needs no check before it is
        // appended.
        line << l10n().playlistTrackCount(a.songCount);
        f.lines.append({line.join(QStringLiteral(" · ")), false});
        // The id given here comes back as the part in the click callback below.
        f.buttons.append({kPlayButton, kAlbumPlayIcon, playTip});
        return f;
      },
      [self](int row) { return self && row < self->model_->itemCount() ? self->model_->at(row).rank : 0; },
      [self](int row, int part) {
        if (!self || row < 0 || row >= self->model_->itemCount()) return;
        const ArtistAlbum& a = self->model_->at(row).album;
        // Returns after playing so that the album page does not open as well. Any other part,
        // including a row triggered by key, opens the page.
        if (part == kPlayButton) {
          playAlbumFromList(self.data(), a.album, a.collection, a.platform, &self->app_);
          return;
        }
        openAlbumPage(self, {a.album, a.albumId, a.platform, a.collection, a.artworkUrl},
                      self->app_);
      });
  // Last for the same reason as in the other screen: the task starts at once and uses the widgets
  // and the model.
  load();
}

QString ChartPlaylistScreen::bodyState() const {
  if (body_->currentWidget() == spinner_) return QStringLiteral("loading");
  if (body_->currentWidget() == error_) return QStringLiteral("error");
  return QStringLiteral("list");
}

QCoro::Task<void> ChartPlaylistScreen::load() {
  QPointer<ChartPlaylistScreen> self(this);
  try {
    auto loading = QuavenDb::chartAlbums(chart_.id);
    const QList<RankedAlbum> rows = co_await loading;
    if (!self) co_return;
    // The model is filled while the spinner still shows, so the list appears with its rows in
    // place.
    model_->replaceRows(rows);
    body_->setCurrentWidget(list_);
  } catch (const std::exception& e) {
    // Tested before the error label is touched, as the failure may arrive after the screen has
    // closed.
    if (!self) co_return;
    error_->setText(catalogueFailureText(e, QStringLiteral("chart list")));
    body_->setCurrentWidget(error_);
  }
}
