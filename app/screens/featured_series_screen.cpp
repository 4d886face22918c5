/*
 * Shows a group of featured members as a page with a bar, an optional note, play and radio buttons
 * and a list painted by a delegate. The members are copied into the page once: the list model, the
 * radio seeds and the gather all work from that copy. A click on a row is handed to the callback
 * given by the caller, while playing everything runs as a coroutine that resolves the members to
 * tracks and passes them to the play intents. A busy flag spans that run and swaps the play button
 * for a spinner.
 */
#include "screens/featured_series_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

#include "catalogue/quaven_db.h"
#include "l10n/app_localizations.h"
#include "platform/app_log.h"
#include "player/artwork_list_images.h"
#include "player/artwork_paint.h"
#include "screens/chained_gather.h"
#include "screens/featured_texts.h"
#include "blocks/note_markdown.h"
#include "blocks/note_text.h"
#include "ui/app_icons.h"
#include "ui/app_snack.h"
#include "ui/page_bar.h"
#include "ui/row_paint.h"
#include "ui/spinner.h"
#include "ui/theme.h"
#include "ui/row_keys.h"

namespace {

constexpr uint kSeriesLinkIcon = 0xE89E;
constexpr uint kSeriesPlayIcon = 0xE037;
constexpr uint kSeriesRadioIcon = 0xE03E;
constexpr uint kNoteExpandIcon = 0xE5CF;
constexpr uint kNoteCollapseIcon = 0xE5CE;
constexpr uint kMemberPlaceholder = 0xE03D;
constexpr int kMemberArt = 52;

// Keeps the members' order and passes just kind and id; an empty list gives no seeds.
QList<PlayIntents::RadioSeed> seedsOf(const QList<FeaturedSlot>& members) {
  QList<PlayIntents::RadioSeed> out;
  for (const FeaturedSlot& s : members) out.append({s.kind, s.id});
  return out;
}

// Paints a member as artwork, name and up to two lines of second text, without a widget per row.
// It takes the second text from the page and the slot from the model, so both must outlive it. The
// image loader is its child and goes with it.
class MemberDelegate : public QStyledItemDelegate {
public:
  MemberDelegate(const FeaturedSeriesScreen* page, PagedRows<FeaturedSlot>* model, QObject* parent)
      : QStyledItemDelegate(parent), page_(page), model_(model),
        images_(new ArtworkListImages(this)) {}
  ArtworkListImages* images() const { return images_; }

  QSize sizeHint(const QStyleOptionViewItem& o, const QModelIndex&) const override {
    return {o.rect.width(), 72};
  }

  void paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& i) const override {
    // The model may be asked for a row past its items, and at() must not be reached with such an
    // index.
    if (i.row() >= model_->itemCount()) return;
    const FeaturedSlot& slot = model_->at(i.row());
    const ColorScheme& s = Theme::current();
    const QRect r = o.rect;
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    if (o.state & (QStyle::State_MouseOver | QStyle::State_HasFocus)) paintRowHover(*p, r);
    // Centred vertically: in a 72 pixel row starting at 0 the centre is 35, so the 52 pixel square
    // begins at 9 and ends at 61.
    const QRectF art(r.left() + 16, r.center().y() - kMemberArt / 2.0, kMemberArt, kMemberArt);
    ArtworkRef ref;
    ref.url = slot.artworkUrl.value_or(QString());
    // An empty address never reaches the loader. The size asked for includes the device pixel
    // ratio, so that the picture stays sharp on a scaled display.
    const QImage image =
        ref.url.isEmpty()
            ? QImage()
            : images_->image(ref, artworkPixelSize(art.size(), p->device()->devicePixelRatioF()));
    if (!image.isNull()) {
      drawArtwork(*p, art, image, ArtworkFit::Cover, 6);
    } else {
      p->setPen(Qt::NoPen);
      p->setBrush(s.surfaceContainerHigh);
      p->drawRoundedRect(art, 6, 6);
      // An inset of 14 on each side leaves the icon a 24 pixel box in the 52 pixel square.
      AppIcons::paint(*p, art.adjusted(14, 14, -14, -14), kMemberPlaceholder, s.onSurfaceVariant);
    }
    // The text starts 12 pixels after the artwork: 16 + 52 + 12 = 80 from the row's left edge. In
    // a row 400 wide, right() is 399, which leaves 399 - 16 - 80 = 303 for the text.
    const int left = int(art.right()) + 12;
    const int width = r.right() - 16 - left;
    drawElided(*p, QRect(left, r.top() + 12, width, 20), slot.name, o.font, s.onSurface);
    QFont small = fontAt(o.font, 8.5);
    p->setFont(small);
    p->setPen(s.onSurfaceVariant);
    const QString second = page_->rowSubtitle(slot);
    const QFontMetrics fm(small);
    // At most two lines, the second cut with an ellipsis.
    QString text = second;
    const int lineH = fm.height();
    const QRect box(left, r.top() + 34, width, lineH * 2);
    // The elision measures the text as one long line, so its budget is two line widths less two
    // average characters, to allow for the space word wrapping leaves at the end of the first
    // line. With a width of 303 and 6 pixel characters that is 606 - 12 = 594.
    if (fm.boundingRect(box, Qt::TextWordWrap, text).height() > lineH * 2)
      text = fm.elidedText(text, Qt::ElideRight, width * 2 - fm.averageCharWidth() * 2);
    p->drawText(box, Qt::TextWordWrap, text);
    // The divider under the row, indented past the artwork.
    p->setPen(QPen(s.outlineVariant, 1));
    // The last row gets no divider.
    if (i.row() + 1 < model_->itemCount()) p->drawLine(r.left() + 76, r.bottom(), r.right(), r.bottom());
    p->restore();
  }

private:
  const FeaturedSeriesScreen* page_;
  PagedRows<FeaturedSlot>* model_;
  ArtworkListImages* images_;
};

}  // namespace

// Builds the page from top to bottom; the link, note, radio button and subtitle are left out when
// there is nothing behind them. The context is kept by reference and read again when playing
// starts, so it must outlive the page.
FeaturedSeriesScreen::FeaturedSeriesScreen(QString title, QString subtitle,
                                           QList<FeaturedSlot> members, PlaySlot playSlot,
                                           const AppContext& app, QWidget* parent)
    : QWidget(parent),
      subtitle_(std::move(subtitle)),
      slots_(std::move(members)),
      playSlot_(std::move(playSlot)),
      app_(app),
      model_(new PagedRows<FeaturedSlot>(this)) {
  const AppLocalizations& t = l10n();
  const ColorScheme& s = Theme::current();
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  auto* bar = new PageBar(title, this);
  col->addWidget(bar);
  // The group's link and note are read from the first member. For an empty list value(0) gives a
  // default slot instead of failing.
  const FeaturedSlot first = slots_.value(0);
  if (const QString url = first.groupUrl.value_or(QString()); !url.isEmpty()) {
    auto* link = new QToolButton(bar);
    link->setAutoRaise(true);
    link->setIcon(AppIcons::icon(kSeriesLinkIcon, s.onSurface, 22));
    link->setToolTip(t.settingsOpenLink());
    connect(link, &QToolButton::clicked, this, [this, url] { openExternalLink(this, url); });
    bar->addAction(link);
  }
  if (const QString noteText = first.groupNote.value_or(QString()); !noteText.isEmpty()) {
    auto* banner = new QWidget(this);
    auto* bl = new QVBoxLayout(banner);
    bl->setContentsMargins(16, 8, 16, 8);
    bl->setSpacing(4);
    noteToggle_ = new QToolButton(banner);
    noteToggle_->setAutoRaise(true);
    noteToggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    noteToggle_->setLayoutDirection(Qt::RightToLeft);  // the expand mark at the end
    noteToggle_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    noteToggle_->setCursor(Qt::PointingHandCursor);
    QFont small = noteToggle_->font();
    small.setPixelSize(12);
    noteToggle_->setFont(small);
    noteToggle_->setStyleSheet(
        QStringLiteral("QToolButton { color: %1; }").arg(cssColor(s.onSurfaceVariant)));
    auto* scroll = new QScrollArea(banner);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->viewport()->setAutoFillBackground(false);
    note_ = new NoteMarkdown(noteText, [this](const QString& a) { openExternalLink(this, a); });
    scroll->setWidget(note_);
    note_->setAutoFillBackground(false);
    // Sets the icon, text and visibility from noteOpen_, once now and again after each toggle. It
    // captures the scroll area and the note by value because it outlives the constructor inside
    // the click handler.
    const auto apply = [this, scroll, noteText] {
      noteToggle_->setIcon(AppIcons::icon(noteOpen_ ? kNoteCollapseIcon : kNoteExpandIcon,
                                          Theme::current().onSurfaceVariant, 18));
      const QString line = noteToPlainLine(noteText);
      // While the note is open the button shows just its icon, as the full text is below. Closed,
      // the line is cut to the page width less 80, but not below 120: a width of 400 gives 320, a
      // width of 150 gives 120.
      noteToggle_->setText(noteOpen_ ? QString()
                                     : noteToggle_->fontMetrics().elidedText(
                                           line, Qt::ElideRight,
                                           std::max(120, width() - 80)));
      const QScreen* screen = this->screen();
      // An open note takes at most 30 percent of the screen's usable height and scrolls beyond
      // that, so the list keeps its room; without a screen 800 is assumed, giving 240.
      scroll->setMaximumHeight(int((screen ? screen->availableGeometry().height() : 800) * 0.3));
      scroll->setVisible(noteOpen_);
    };
    connect(noteToggle_, &QToolButton::clicked, this, [this, apply] {
      noteOpen_ = !noteOpen_;
      apply();
    });
    apply();
    bl->addWidget(noteToggle_);
    bl->addWidget(scroll);
    col->addWidget(banner);
  }

  auto* actionsRow = new QWidget(this);
  auto* al = new QHBoxLayout(actionsRow);
  al->setContentsMargins(16, 12, 16, 4);
  al->setSpacing(8);
  playAll_ = new QPushButton(AppIcons::icon(kSeriesPlayIcon, s.onPrimary, 18), t.commonPlayAll(),
                             actionsRow);
  playAll_->setProperty("filled", true);
  playAll_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none;"
                                         " border-radius: 18px; padding: 8px 16px; }")
                              .arg(cssColor(s.primary), cssColor(s.onPrimary)));
  connect(playAll_, &QPushButton::clicked, this, [this] { gatherAndPlay(); });
  al->addWidget(playAll_);
  spinner_ = new Spinner(20, 2.0, actionsRow);
  spinner_->hide();
  al->addWidget(spinner_);
  // Without play intents there is no radio button and radio_ stays null, so users of radioButton()
  // must check it.
  if (PlayIntents* play = app_.play) {
    radio_ = new QToolButton(actionsRow);
    radio_->setAutoRaise(true);
    radio_->setIcon(AppIcons::icon(kSeriesRadioIcon, s.onSurfaceVariant, 22));
    radio_->setIconSize(QSize(22, 22));
    radio_->setToolTip(t.searchRadio());
    connect(radio_, &QToolButton::clicked, this, [this, play] {
      play->startRadio(seedsOf(slots_));
    });
    al->addWidget(radio_);
  }
  al->addStretch();
  col->addWidget(actionsRow);

  if (!subtitle_.isEmpty()) {
    auto* sub = new QLabel(subtitle_, this);
    // Plain text makes any markup in the subtitle show as typed.
    sub->setTextFormat(Qt::PlainText);
    sub->setWordWrap(true);
    sub->setContentsMargins(16, 16, 16, 12);
    sub->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(s.onSurfaceVariant)));
    col->addWidget(sub);
  }
  model_->replaceRows(slots_);
  list_ = new QListView(this);
  list_->setFrameShape(QFrame::NoFrame);
  list_->setModel(model_);
  list_->setMouseTracking(true);
  list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->viewport()->setAutoFillBackground(false);
  auto* delegate = new MemberDelegate(this, model_, list_);
  list_->setItemDelegate(delegate);
  // Artwork that was not ready at paint time appears through this repaint of the viewport once the
  // loader reports an update. qOverload<> picks the update() without arguments.
  connect(delegate->images(), &ArtworkListImages::updated, list_->viewport(),
          qOverload<>(&QWidget::update));
  // Mouse, activation and the row keys share this one handler. It ignores rows past the items and
  // does nothing when no callback was given.
  const auto open = [this](const QModelIndex& i) {
    if (i.row() < model_->itemCount() && playSlot_) playSlot_(this, model_->at(i.row()));
  };
  connect(list_, &QListView::clicked, this, open);
  connect(list_, &QListView::activated, this, open);
  rowkeys::install(list_, open);
  col->addWidget(list_, 1);
}

// A community slot shows its track count and owner. Other slots show their reason, unless it is
// empty or equals the subtitle already printed above the list; then the track count stands in, so
// the same sentence is not repeated on every row.
QString FeaturedSeriesScreen::rowSubtitle(const FeaturedSlot& slot) const {
  const AppLocalizations& t = l10n();
  if (isCommunitySlot(slot))
    return t.playlistTrackCount(slot.trackCount) + QStringLiteral("  ·  ") +
           t.playlistByAuthor(slot.owner.value_or(QString()));
  const QString reason = featuredReasonText(slot);
  if (!reason.isEmpty() && reason != subtitle_) return reason;
  return t.playlistTrackCount(slot.trackCount);
}

// The flag, the button and the spinner change together here, so one of the two widgets is shown at
// a time.
void FeaturedSeriesScreen::setBusy(bool busy) {
  busy_ = busy;
  playAll_->setVisible(!busy);
  spinner_->setVisible(busy);
}

QCoro::Task<void> FeaturedSeriesScreen::gatherAndPlay() {
  // A second start during a running gather is dropped, which keeps the queue from being filled
  // twice.
  if (busy_) co_return;
  setBusy(true);
  // The page can be closed during the wait below; after it, members may be touched only once self
  // is found non-null.
  QPointer<FeaturedSeriesScreen> self(this);
  QWidget* messenger = AppSnack::rootWindow() ? AppSnack::rootWindow() : this;
  FeaturedGather::Ops ops;
  // Turns one member into its tracks: an album loads up to 500 rows from offset 0 in position
  // order and is passed through extraction, a playlist loads its tracks, and other kinds give an
  // empty list. The slot is taken by value so that it lives in the coroutine's frame across the
  // waits, and the lambda captures nothing because captures would not.
  ops.resolve = [](FeaturedSlot slot) -> QCoro::Task<QList<SearchResult>> {
    if (slot.kind == QLatin1String("album")) {
      auto loading = QuavenDb::albumTracks(slot.id, 500, 0, QStringLiteral("position"));
      const QList<SearchResult> rows = co_await loading;
      auto extracting = QuavenDb::ensureAlbumExtracted(rows);
      co_return co_await extracting;
    }
    if (slot.kind == QLatin1String("playlist")) {
      auto loading = QuavenDb::playlistTracks(slot.id);
      co_return co_await loading;
    }
    co_return QList<SearchResult>();
  };
  // The pointer is copied into both callbacks, so they do not reach through the page, which may be
  // gone by the time a later part arrives.
  if (PlayIntents* play = app_.play) {
    ops.start = [play](const QList<SearchResult>& rows) { play->playRows(rows, std::nullopt); };
    // A gather's later parts join without a message.
    ops.append = [play](const QList<SearchResult>& rows) {
      play->enqueueRows(rows, PlayIntents::Placement::End, true);
    };
  }
  bool started = false;
  try {
    // The gather receives the page as a guarded pointer, and the callback tests self again before
    // it ends the busy state.
    auto running = FeaturedGather::run(QPointer<QObject>(self.data()), slots_, ops, [self] {
      if (self) self->setBusy(false);
    });
    started = co_await running;
  } catch (const std::exception& e) {
    logLine(logScreens(), QStringLiteral("[featured] play all failed: ") + QString::fromUtf8(e.what()));
    if (self) self->setBusy(false);
    AppSnack::showOn(messenger, l10n().homeAlbumLoadFailed());
    // Leaving here keeps the failure from being announced a second time by the check at the end,
    // since started is still false.
    co_return;
  }
  if (self) self->setBusy(false);
  // A gather that ends normally without having started playback is told to the user with the same
  // message as an exception, but is not logged.
  if (!started) AppSnack::showOn(messenger, l10n().homeAlbumLoadFailed());
}
