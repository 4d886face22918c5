/*
 * Shows one production: its header, the albums it belongs to and its songs, with ways to play them
 * or watch its videos. The constructor draws a first body and starts three independent loads; each
 * one that brings something to show stores it and calls rebuild, which makes the whole body anew
 * from the members held by then. The loads may end in any order, so nothing in the body may rely
 * on another load having finished. The free functions at the top open this page, or a production's
 * video, from other places. Song rows are painted by a delegate that reports clicks back to the
 * page through a callback.
 */
#include "screens/production_screen.h"

#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QToolTip>
#include <QUrl>
#include <QVBoxLayout>

#include "catalogue/quaven_db.h"
#include "blocks/catalogue_texts.h"
#include "l10n/app_localizations.h"
#include "screens/page_parts.h"
#include "platform/app_log.h"
#include "player/artwork_image.h"
#include "player/artwork_list_images.h"
#include "player/artwork_paint.h"
#include "player/video_panel.h"
#include "playback/player_controller.h"
#include "screens/album_detail_screen.h"
#include "screens/fit_list_view.h"
#include "blocks/note_markdown.h"
#include "screens/option_sheets.h"
#include "blocks/song_tile.h"
#include "playback/play_intents.h"
#include "ui/app_icons.h"
#include "ui/modal_sheet.h"
#include "ui/navigator.h"
#include "ui/page_bar.h"
#include "ui/paged_list_model.h"
#include "ui/row_paint.h"
#include "ui/shared_widgets.h"
#include "ui/spinner.h"
#include "ui/theme.h"
#include "ui/row_keys.h"

namespace {

// A production's song: artwork or its number, title, artists and album, the collection, and
// the options button.
class ProductionSongDelegate : public QStyledItemDelegate {
public:
  static constexpr int kRowHeight = 60;
  enum class Hit { None, Row, Options };

  ProductionSongDelegate(PagedRows<SearchResult>* model, QObject* parent)
      : QStyledItemDelegate(parent), model_(model), images_(new ArtworkListImages(this)) {}
  ArtworkListImages* images() const { return images_; }
  std::function<void(int row, Hit hit)> onHit;

  QSize sizeHint(const QStyleOptionViewItem& o, const QModelIndex&) const override {
    // The width is whatever the view offers; the fixed height is what the pixel offsets in paint
    // and moreRect are laid out for.
    return {o.rect.width(), kRowHeight};
  }

  void paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& index) const override {
    // model_->at is asked only for rows below itemCount, here and in the two event handlers.
    if (index.row() >= model_->itemCount()) return;
    const SearchResult& r = model_->at(index.row());
    const ColorScheme& s = Theme::current();
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    if (o.state & (QStyle::State_MouseOver | QStyle::State_HasFocus)) paintRowHover(*p, o.rect);
    const QRect lead(o.rect.left() + 16, o.rect.center().y() - 22, 44, 44);
    if (r.artworkUrl && !r.artworkUrl->isEmpty()) {
      const qreal dpr = p->device() ? p->device()->devicePixelRatioF() : 1.0;
      // The picture is asked for in device pixels, so a screen ratio of 2 wants 88 by 88 for the
      // 44 by 44 square. While it is null the pending artwork is drawn; the images' updated
      // signal, connected in rebuild, repaints the list.
      const QImage img = images_->image(songArtworkRef(r), QSize(44, 44) * dpr);
      if (img.isNull())
        paintArtworkPending(*p, lead, 8);
      else
        drawArtwork(*p, lead, img, ArtworkFit::Cover, 8);
    } else {
      // Without artwork the square shows the song's own position, or the row's place counted from
      // 1 when the catalogue gives none.
      const qint64 n = r.trackPosition.value_or(index.row() + 1);
      drawElided(*p, QRect(lead.left() + 4, lead.top(), 36, lead.height()), QString::number(n),
                 fontAt(o.font, o.font.pointSizeF(), QFont::Bold), s.onSurfaceVariant,
                 Qt::AlignCenter);
    }
    const QRect more = moreRect(o.rect);
    // Leaves 14 pixels after the artwork and 6 before the button. In a row 400 wide starting at 0
    // the artwork ends at 59 and the button begins at 355, so the text starts at 73 and is 276
    // wide.
    const QRect text(lead.right() + 14, o.rect.top() + 6, more.left() - lead.right() - 20,
                     o.rect.height() - 12);
    QStringList line;
    if (!r.artistLabel().isEmpty()) line << r.artistLabel();
    if (r.album && !r.album->isEmpty()) line << *r.album;
    const QString sub = line.join(QStringLiteral(" \u2014 "));
    const QString collection = r.collection.isEmpty() ? QString() : QuavenDb::collectionLabel(r.collection);
    // The title always takes a line; the artist line and the collection take one only when they
    // have text. The 48 pixels of text height are shared out evenly: 48, 24 or 16 for one, two or
    // three lines.
    const int lines = 1 + (sub.isEmpty() ? 0 : 1) + (collection.isEmpty() ? 0 : 1);
    const int lh = text.height() / lines;
    int y = text.top();
    drawElided(*p, QRect(text.left(), y, text.width(), lh), r.displayTitle(), o.font, s.onSurface);
    y += lh;
    if (!sub.isEmpty()) {
      drawElided(*p, QRect(text.left(), y, text.width(), lh), sub,
                 fontAt(o.font, o.font.pointSizeF() * 0.86), s.onSurfaceVariant);
      y += lh;
    }
    if (!collection.isEmpty())
      drawElided(*p, QRect(text.left(), y, text.width(), lh), collection,
                 fontAt(o.font, o.font.pointSizeF() * 0.72), s.onSurfaceVariant);
    paintRowIconButton(*p, more, pageglyphs::kMore, s.onSurfaceVariant, 20, false);
    p->restore();
  }

  bool editorEvent(QEvent* e, QAbstractItemModel*, const QStyleOptionViewItem& o,
                   const QModelIndex& index) override {
    // Acts on the release of the left button only. Returning false, also when no onHit is set,
    // leaves the event to the view's default handling.
    if (e->type() != QEvent::MouseButtonRelease || index.row() >= model_->itemCount()) return false;
    auto* me = static_cast<QMouseEvent*>(e);
    if (me->button() != Qt::LeftButton || !onHit) return false;
    onHit(index.row(), moreRect(o.rect).contains(me->position().toPoint()) ? Hit::Options : Hit::Row);
    return true;
  }

  bool helpEvent(QHelpEvent* e, QAbstractItemView* view, const QStyleOptionViewItem& o,
                 const QModelIndex& index) override {
    if (!e || index.row() >= model_->itemCount()) return false;
    // The button is only painted and has no tooltip of its own, so the pointer's position decides
    // between its text and the full title, which may be elided in the row.
    const QString tip = moreRect(o.rect).contains(e->pos()) ? l10n().commonOptions()
                                                            : model_->at(index.row()).displayTitle();
    QToolTip::showText(e->globalPos(), tip, view);
    return true;
  }

private:
  // The one place that says where the options button lies. Painting, clicks and tooltips all use
  // it, so what is drawn and what reacts stay the same 36 by 36 square, 8 pixels from the right
  // edge.
  static QRect moreRect(const QRect& row) {
    return QRect(row.right() - 8 - 36, row.center().y() - 18, 36, 36);
  }

  PagedRows<SearchResult>* model_;
  ArtworkListImages* images_;
};

}  // namespace

// ---------------------------------------------------------------- opening

void openProductionOn(Navigator* navigator, const ProductionRef& ref, const AppContext* app) {
  // A router that handles the production route takes precedence and needs no navigator. Only
  // without one is the page pushed here, under a key made from the id, such as "production:42".
  // With neither, nothing happens.
  if (Router* router = app ? app->route(Route::Production) : nullptr) {
    router->openProduction(QString::number(ref.id), ref.title.value_or(QString()));
    return;
  }
  if (navigator)
    navigator->push(new ProductionScreen(ref.id, ref.title, app),
                    QStringLiteral("production:") + QString::number(ref.id));
}

void openProduction(QWidget* context, const ProductionRef& ref, const AppContext* app,
                    bool closeSheet) {
  Navigator* nav = nullptr;
  if (closeSheet) {
    // The caller sits in a sheet: its page's navigator lies below it.
    QWidget* window = context ? context->window() : nullptr;
    // The window is fetched before the sheet is finished, because the context sits in the sheet
    // and should not be relied on afterwards.
    if (ModalSheet* sheet = ModalSheet::of(context)) sheet->finish();
    if (window) {
      // The loop does not stop at the first match: with several visible navigators the last one in
      // findChildren's order is used. With none, nav stays null and only a router can open the
      // page.
      for (Navigator* n : window->findChildren<Navigator*>())
        if (n->isVisible()) nav = n;
    }
  } else {
    nav = Navigator::of(context);
  }
  openProductionOn(nav, ref, app);
}

// Opens the production's videos directly, or its page when there are none to show. The context and
// ref are taken by value because the coroutine outlives the call that started it; app is a plain
// pointer and must stay valid until the lookup ends.
QCoro::Task<void> openProductionVideo(QPointer<QWidget> context, ProductionRef ref,
                                      const AppContext* app) {
  Navigator* nav = context ? Navigator::of(context) : nullptr;
  // Found before the wait and held by a guarded pointer, so a navigator destroyed meanwhile reads
  // as null in the fallback below.
  QPointer<Navigator> navGuard(nav);
  auto asking = QuavenDb::getProductionDetails(ref.id);
  std::optional<ProductionDetails> details;
  try {
    details = co_await std::move(asking);
  } catch (const std::exception&) {
  }
  // The widget that asked may be gone after the wait; then neither video nor page is opened.
  if (!context) co_return;
  if (details && !details->videos.isEmpty()) {
    VideoScreen::open(context, PlayerController::current(), details->videos,
                      QString::number(details->id), std::nullopt);
    co_return;
  }
  openProductionOn(navGuard, ref, app);
}

// ---------------------------------------------------------------- page

ProductionScreen::ProductionScreen(qint64 id, std::optional<QString> title, const AppContext* app,
                                   QWidget* parent)
    : QWidget(parent),
      id_(id),
      title_(std::move(title)),
      app_(app),
      play_(app ? app->play : nullptr),
      albumPlay_(play_ ? std::make_unique<ProductionPlay>(*play_) : nullptr),
      albumPages_(app ? *app : AppContext{}) {
  // Albums opened from here get a copy of the app's context in which playback goes through
  // albumPlay_, the page's own wrapper around the app's play object. It is null when there is no
  // play object. The page owns the wrapper, so the pointer is good only as long as the page lives.
  albumPages_.play = albumPlay_.get();
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  bar_ = new PageBar(title_.value_or(QString()), this);
  col->addWidget(bar_);
  scroll_ = pageScrollArea(this);
  col->addWidget(scroll_, 1);
  // Belongs to the page and not to the body, so the rows survive each rebuild and a new list view
  // only has to be attached to them.
  model_ = new PagedRows<SearchResult>(this);
  // Gives the page its loading state before any load can finish. The loads come last because they
  // use bar_, scroll_ and model_, and QCoro tasks start running at once when called.
  rebuild();
  loadDetails();
  loadAlbums();
  loadTracks();
}

// Names the body that rebuild makes; the order of the tests matters. A failed track load leaves
// tracks_ unset, so the error must be tested before loading. "video" needs both loads: an empty
// song list counts as "list" until details with videos arrive, and stays so if they never do. The
// "list" answer guarantees that tracks_ is set, which rebuild relies on.
QString ProductionScreen::bodyState() const {
  if (error_) return QStringLiteral("error");
  if (!tracks_) return QStringLiteral("loading");
  if (tracks_->isEmpty() && details_ && !details_->videos.isEmpty()) return QStringLiteral("video");
  return QStringLiteral("list");
}

QCoro::Task<void> ProductionScreen::loadDetails() {
  QPointer<ProductionScreen> self(this);
  try {
    auto asking = QuavenDb::getProductionDetails(id_);
    const std::optional<ProductionDetails> d = co_await std::move(asking);
    // The page may have been closed during the wait, so self is tested before any member is
    // touched. An unknown production keeps the title the page was opened with.
    if (!self || !d) co_return;
    details_ = d;
    if (d->link && !d->link->isEmpty()) {
      // Goes into the bar, which rebuild leaves in place apart from its title, so the button is
      // added here once and not with the body.
      auto* link = new QToolButton(bar_);
      link->setAutoRaise(true);
      link->setIcon(AppIcons::icon(pageglyphs::kOpenInNew, Theme::current().onSurface, 22));
      link->setToolTip(QUrl(*d->link).host());
      const QString address = *d->link;
      connect(link, &QToolButton::clicked, this, [this, address] { openExternalLink(this, address); });
      bar_->addAction(link);
    }
    rebuild();
  } catch (const std::exception& e) {
    // Details are an extra: a failure is only logged and the songs still show. No member is used
    // here, so the page need not be alive.
    logLine(logScreens(), QStringLiteral("[production] details: ") + QString::fromUtf8(e.what()));
  }
}

QCoro::Task<void> ProductionScreen::loadAlbums() {
  QPointer<ProductionScreen> self(this);
  auto asking = QuavenDb::getProductionAlbums(id_);
  const QList<ArtistAlbum> albums = co_await std::move(asking);
  // An empty answer changes nothing in the body, so the rebuild is spared.
  if (!self || albums.isEmpty()) co_return;
  albums_ = albums;
  rebuild();
}

QCoro::Task<void> ProductionScreen::loadTracks() {
  QPointer<ProductionScreen> self(this);
  try {
    auto asking = QuavenDb::productionTracks(id_);
    const QList<SearchResult> rows = co_await std::move(asking);
    if (!self) co_return;
    tracks_ = rows;
    // The model is filled before the rebuild below, so the new list view finds its rows on
    // attaching.
    model_->replaceRows(rows);
  } catch (const std::exception& e) {
    if (!self) co_return;
    // Of the three loads only this one puts its failure on the page; the error then replaces the
    // header and albums too.
    error_ = catalogueFailureText(e, QStringLiteral("production tracks"));
  }
  rebuild();
}

// Plays the production's songs, from the given row or with no start named for the whole list. A
// row number of the view is valid as an index here because tracks_ and model_ are filled from the
// same list.
void ProductionScreen::playFrom(std::optional<int> start) {
  if (!tracks_ || tracks_->isEmpty()) return;
  if (play_) play_->playRows(*tracks_, start);
}

void ProductionScreen::openVideos() {
  if (details_ && !details_->videos.isEmpty())
    VideoScreen::open(this, PlayerController::current(), details_->videos,
                      QString::number(details_->id), std::nullopt);
}

void ProductionScreen::openAlbum(const ArtistAlbum& a) {
  Navigator* nav = Navigator::of(this);
  if (!nav) return;
  AlbumRef ref;
  ref.name = a.album;
  ref.albumId = a.albumId;
  ref.platform = a.platform;
  ref.collection = a.collection;
  ref.artworkUrl = a.artworkUrl;
  nav->push(new AlbumDetailScreen(ref, albumPages_));
}

// Made without a parent; the layout in rebuild hands it to the body. Until details arrive it shows
// just the title the page was given. videoOnly drops the small watch link, since that body has a
// large button for the same action.
QWidget* ProductionScreen::buildHeader(bool videoOnly) {
  const ColorScheme& cs = Theme::current();
  auto* header = new QWidget;
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(16, 12, 16, 4);
  row->setSpacing(12);
  row->setAlignment(Qt::AlignTop);
  if (details_ && details_->picture && !details_->picture->isEmpty()) {
    auto* art = new ArtworkImage(header);
    ArtworkRef ref;
    ref.url = *details_->picture;
    art->setRef(ref);
    art->setEdge(88);
    art->setBorderRadius(8);
    auto* icon = new QLabel;
    icon->setPixmap(AppIcons::pixmap(pageglyphs::kProduction, cs.onSurfaceVariant, 32, devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    art->setPlaceholderWidget(icon);
    row->addWidget(art, 0, Qt::AlignTop);
  }
  auto* text = new QWidget(header);
  auto* col = new QVBoxLayout(text);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(4);
  const QString title = details_ && !details_->title.isEmpty() ? details_->title : title_.value_or(QString());
  auto* t = pageLabel(title, text);
  QFont f = t->font();
  f.setPointSizeF(f.pointSizeF() * 1.25);
  f.setWeight(QFont::Bold);
  t->setFont(f);
  col->addWidget(t);
  const QString subtitle = details_ ? details_->subtitle() : QString();
  if (!subtitle.isEmpty()) {
    auto* s = pageLabel(subtitle, text);
    QFont sf = s->font();
    sf.setPointSizeF(sf.pointSizeF() * 0.86);
    s->setFont(sf);
    s->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(cs.onSurfaceVariant)));
    col->addWidget(s);
  }
  if (details_ && !details_->videos.isEmpty() && !videoOnly) {
    auto* watch = new QToolButton(text);
    watch->setAutoRaise(true);
    watch->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    watch->setIcon(AppIcons::icon(pageglyphs::kVideo, cs.primary, 18));
    watch->setText(l10n().videoWatchDemo());
    watch->setCursor(Qt::PointingHandCursor);
    watch->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; padding: 0; }")
                             .arg(cssColor(cs.primary)));
    connect(watch, &QToolButton::clicked, this, &ProductionScreen::openVideos);
    col->addWidget(watch, 0, Qt::AlignLeft);
  }
  row->addWidget(text, 1);
  return header;
}

QWidget* ProductionScreen::buildAlbumStrip() {
  auto* strip = new QWidget;
  auto* col = new QVBoxLayout(strip);
  col->setContentsMargins(16, 4, 0, 0);
  col->setSpacing(6);
  auto* label = pageLabel(l10n().statsAlbumsLabel(), strip);
  QFont f = label->font();
  f.setWeight(QFont::Bold);
  label->setFont(f);
  col->addWidget(label);
  auto* scroll = new QScrollArea(strip);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The tiles are 132 high; the other 12 pixels leave room for a horizontal scroll bar beneath
  // them.
  scroll->setFixedHeight(132 + 12);
  auto* inner = new QWidget;
  auto* row = new QHBoxLayout(inner);
  row->setContentsMargins(0, 0, 16, 0);
  row->setSpacing(10);
  for (const ArtistAlbum& a : albums_) {
    auto* item = new QToolButton(inner);
    item->setAutoRaise(true);
    item->setCursor(Qt::PointingHandCursor);
    item->setFixedSize(96, 132);
    item->setToolTip(a.album);
    auto* ic = new QVBoxLayout(item);
    ic->setContentsMargins(0, 0, 0, 0);
    ic->setSpacing(4);
    auto* art = new RailArtwork(item);
    ArtworkRef ref;
    ref.url = a.artworkUrl.value_or(QString());
    ref.album = a.album;
    // Only the extension carries meaning: a format of "mod" gives "x.mod", a missing one gives
    // "x.".
    ref.fileName = QStringLiteral("x.") + a.formatExt.value_or(QString());
    ref.platformName = a.platform.value_or(QString());
    art->setRef(ref);
    art->setEdge(96);
    // Artwork and name let the mouse through, so a click anywhere on the tile reaches the button
    // beneath them.
    art->setAttribute(Qt::WA_TransparentForMouseEvents);
    ic->addWidget(art);
    auto* name = new QLabel(item);
    name->setTextFormat(Qt::PlainText);
    name->setWordWrap(true);
    QFont nf = name->font();
    nf.setPointSizeF(nf.pointSizeF() * 0.86);
    name->setFont(nf);
    // Elided to 180 pixels, a little under two lines of the 96 pixel tile, as the label wraps and
    // is limited to the height of two lines.
    name->setText(QFontMetrics(nf).elidedText(a.album, Qt::ElideRight, 180));
    name->setMaximumHeight(QFontMetrics(nf).lineSpacing() * 2 + 2);
    name->setAttribute(Qt::WA_TransparentForMouseEvents);
    ic->addWidget(name);
    ic->addStretch(1);
    // The album is captured as a copy, because the loop's reference would not outlast albums_
    // being replaced.
    connect(item, &QToolButton::clicked, this, [this, a] { openAlbum(a); });
    row->addWidget(item);
  }
  row->addStretch(1);
  // The area does not resize its widget, so the row takes the size its layout asks for; it is
  // therefore filled before being handed over.
  scroll->setWidget(inner);
  col->addWidget(scroll);
  return strip;
}

// Throws the current body away and builds a new one from the members, so it can be called after
// any load in any order. Pointers into the old body must not be kept across a call.
void ProductionScreen::rebuild() {
  const QString barTitle =
      details_ && !details_->title.isEmpty() ? details_->title : title_.value_or(QString());
  bar_->setTitle(barTitle);
  // takeWidget gives up the area's ownership, so the old body has to be deleted here; deleteLater
  // puts that off until control is back in the event loop. list_ pointed into that body and is
  // cleared with it.
  if (QWidget* old = scroll_->takeWidget()) old->deleteLater();
  list_ = nullptr;
  body_ = new QWidget;
  auto* col = new QVBoxLayout(body_);
  col->setContentsMargins(0, 0, 0, kPageBottomClearance);
  col->setSpacing(0);
  const QString state = bodyState();
  if (state == QLatin1String("error")) {
    auto* e = pageLabel(*error_, body_);
    e->setAlignment(Qt::AlignCenter);
    e->setStyleSheet(QStringLiteral("color: #F44336;"));
    e->setContentsMargins(16, 48, 16, 48);
    col->addWidget(e);
  } else if (state == QLatin1String("loading")) {
    auto* s = centredSpinner(body_);
    s->setMinimumHeight(200);
    col->addWidget(s);
  } else if (state == QLatin1String("video")) {
    col->addWidget(buildHeader(true));
    auto* watch = new QPushButton(AppIcons::icon(pageglyphs::kVideo, Theme::current().onPrimary, 18),
                                  l10n().videoWatchDemo(), body_);
    watch->setCursor(Qt::PointingHandCursor);
    connect(watch, &QPushButton::clicked, this, &ProductionScreen::openVideos);
    auto* wrap = new QHBoxLayout;
    wrap->setContentsMargins(16, 12, 16, 4);
    wrap->addWidget(watch);
    wrap->addStretch(1);
    col->addLayout(wrap);
  } else {
    col->addWidget(buildHeader(false));
    if (!albums_.isEmpty()) col->addWidget(buildAlbumStrip());
    if (!tracks_->isEmpty()) {
      auto* playRow = new QHBoxLayout;
      playRow->setContentsMargins(16, 12, 16, 4);
      auto* play = new QPushButton(AppIcons::icon(pageglyphs::kPlay, Theme::current().onPrimary, 18),
                                   l10n().commonPlayAll(), body_);
      play->setObjectName(QStringLiteral("playAll"));
      play->setCursor(Qt::PointingHandCursor);
      // Without a play object playFrom does nothing, so the button is shown disabled.
      play->setEnabled(play_ != nullptr);
      connect(play, &QPushButton::clicked, this, [this] { playFrom(std::nullopt); });
      playRow->addWidget(play);
      playRow->addStretch(1);
      auto* count = pageLabel(l10n().playlistTrackCount(int(tracks_->size())), body_);
      count->setStyleSheet(
          QStringLiteral("color: %1;").arg(cssColor(Theme::current().onSurfaceVariant)));
      playRow->addWidget(count);
      col->addLayout(playRow);
      list_ = new FitListView(body_);
      // Owned by the list, so the delegate and its images go with the body, while the model it
      // reads belongs to the page and outlives it.
      auto* delegate = new ProductionSongDelegate(model_, list_);
      list_->setItemDelegate(delegate);
      list_->setModel(model_);
      QPointer<FitListView> view(list_);
      connect(delegate->images(), &ArtworkListImages::updated, list_, [view] {
        if (view) view->viewport()->update();
      });
      // Clicks on a row play from that song; clicks on the button open the options, through the
      // router if it has that route and otherwise as a sheet over this page.
      delegate->onHit = [this](int row, ProductionSongDelegate::Hit hit) {
        if (hit == ProductionSongDelegate::Hit::Options) {
          if (Router* router = app_ ? app_->route(Route::TrackOptions) : nullptr)
            router->openTrackOptions(this, model_->at(row));
          else
            showTrackOptions(this, model_->at(row));
        } else {
          playFrom(row);
        }
      };
      connect(list_, &QListView::activated, this, [this](const QModelIndex& i) { playFrom(i.row()); });
      // The keyboard takes the same paths as the mouse: playing goes through playFrom, and options
      // through the delegate's onHit, so both choose between router and sheet alike.
      rowkeys::install(
          list_, [this](const QModelIndex& i) { playFrom(i.row()); },
          [delegate](const QModelIndex& i) {
            delegate->onHit(i.row(), ProductionSongDelegate::Hit::Options);
          });
      col->addWidget(list_);
    }
  }
  // Takes up the spare height, so a short body stays at the top of the window.
  col->addStretch(1);
  scroll_->setWidget(body_);
}
