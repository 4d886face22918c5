/*
 * Shows the entries of one competition as a painted list and opens the entry the user picks. The
 * constructor stacks a spinner, an empty text and the content, then starts load(), which fills the
 * model and chooses between the last two. EntryDelegate paints each row straight from that model
 * and repaints when its artwork store reports an update. Clicks, activation and row keys all reach
 * openEntry(), which checks the index and passes a copy of the entry to the coroutine
 * openEntryAsync().
 */
#include "screens/competition_screen.h"

#include <QCoro/QCoroTask>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "catalogue/quaven_db.h"
#include "l10n/app_localizations.h"
#include "platform/app_log.h"
#include "player/artwork_list_images.h"
#include "player/artwork_paint.h"
#include "blocks/play_choice_sheet.h"
#include "blocks/podium_widgets.h"
#include "ui/app_icons.h"
#include "ui/app_snack.h"
#include "ui/navigator.h"
#include "ui/page_bar.h"
#include "ui/row_paint.h"
#include "playback/play_intents.h"
#include "ui/spinner.h"
#include "ui/theme.h"
#include "ui/row_keys.h"

namespace {

constexpr uint kEntryVideoIcon = 0xE04B;
constexpr uint kEntryMusicIcon = 0xE405;
constexpr uint kEntryPlaceholder = 0xE019;
constexpr int kEntryRowHeight = 60;

class EntryDelegate : public QStyledItemDelegate {
public:
  // Rows are read from the typed model and not through the index's data roles, so the delegate
  // must be given the same model as the view. The image store is its child and is deleted with it.
  EntryDelegate(PagedRows<CompetitionEntry>* model, QObject* parent)
      : QStyledItemDelegate(parent), model_(model), images_(new ArtworkListImages(this)) {}
  ArtworkListImages* images() const { return images_; }

  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
    return {1, kEntryRowHeight};  // stretched to the list's width, which may still change
  }

  void paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& i) const override {
    // Guards against an index past the current rows, for which at() would have no entry.
    if (i.row() >= model_->itemCount()) return;
    const CompetitionEntry& e = model_->at(i.row());
    const ColorScheme& s = Theme::current();
    const QRect r = o.rect;
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    if (o.state & (QStyle::State_MouseOver | QStyle::State_HasFocus)) paintRowHover(*p, r);
    // Rank: podium places as a podium in their colour, else the ranking as published.
    const QRect rank(r.left() + 16, r.top(), 22, r.height());
    // An entry without a numeric rank, or ranked 4 or lower, shows its ranking text unchanged;
    // only 1 to 3 become icons.
    const std::optional<qint64> place = e.rankNumber();
    if (place && *place >= 1 && *place <= 3) {
      AppIcons::paint(*p, QRectF(rank.left() + 2, r.center().y() - 9, 18, 18), kPodiumIcon,
                      podiumColour(int(*place)));
    } else {
      drawElided(*p, rank, e.ranking, fontAt(o.font, 9), s.onSurfaceVariant,
                 Qt::AlignVCenter | Qt::AlignRight);
    }
    // In a row starting at x 0 the rank cell covers 16 to 37, so the artwork runs from 44 to 72
    // and the text starts at 88.
    const QRectF art(rank.right() + 7, r.center().y() - 14, 28, 28);
    ArtworkRef ref;
    ref.url = e.artworkUrl.value_or(QString());
    // The size is asked for in device pixels, so artwork stays sharp on scaled displays. A null
    // image, with or without an address, leads to the placeholder below.
    const QImage image =
        ref.url.isEmpty() ? QImage()
                          : images_->image(ref, artworkPixelSize(art.size(), p->device()->devicePixelRatioF()));
    if (!image.isNull())
      drawArtwork(*p, art, image, ArtworkFit::Cover, 4);
    else
      AppIcons::paint(*p, art.adjusted(6, 6, -6, -6), kEntryPlaceholder, s.primary);
    // Icons are laid from the right edge inwards, each taking 18 pixels plus a gap of 6. An entry
    // with video but no songs therefore has the video icon in the outermost place. With both icons
    // in a row 400 wide, right goes from 383 to 335, which leaves the title 335 - 88 - 8 = 239
    // pixels.
    int right = r.right() - 16;
    if (e.songCount > 0) {
      AppIcons::paint(*p, QRectF(right - 18, r.center().y() - 9, 18, 18), kEntryMusicIcon,
                      s.onSurfaceVariant);
      right -= 24;
    }
    if (e.hasVideo) {
      AppIcons::paint(*p, QRectF(right - 18, r.center().y() - 9, 18, 18), kEntryVideoIcon, s.primary);
      right -= 24;
    }
    const int left = int(art.right()) + 16;
    const QString subtitle = competitionEntrySubtitle(e);
    // Without a subtitle the title gets the full row height. Otherwise the title takes 10 to 30
    // and the subtitle 30 to 48 of the 60 pixels.
    const int titleTop = subtitle.isEmpty() ? r.top() : r.top() + 10;
    const int titleH = subtitle.isEmpty() ? r.height() : 20;
    drawElided(*p, QRect(left, titleTop, right - left - 8, titleH), e.title, o.font, s.onSurface);
    if (!subtitle.isEmpty())
      drawElided(*p, QRect(left, titleTop + 20, right - left - 8, 18), subtitle,
                 fontAt(o.font, 8.5), s.onSurfaceVariant);
    p->restore();
  }

private:
  PagedRows<CompetitionEntry>* model_;
  ArtworkListImages* images_;
};

}  // namespace

// Returns an empty string when there are neither groups nor songs; paint() relies on that to
// choose the one-line layout. Joining the parts puts the dot only between two that are present.
QString competitionEntrySubtitle(const CompetitionEntry& entry) {
  QStringList parts;
  if (!entry.groups.isEmpty()) parts << entry.groups.join(QStringLiteral(", "));
  if (entry.songCount > 0) parts << l10n().competitionEntryTunes(entry.songCount);
  return parts.join(QStringLiteral(" · "));
}

void openCompetition(QWidget* context, qint64 competitionId, const QString& name,
                     const AppContext* app, std::optional<QString> note) {
  Navigator* nav = Navigator::of(context);
  // Checked before the page is made, so nothing is left to free when there is no navigator.
  if (!nav) return;
  nav->push(new CompetitionScreen(competitionId, name, std::move(note), app),
            QStringLiteral("competition:%1").arg(competitionId));
}

CompetitionScreen::CompetitionScreen(qint64 competitionId, QString name,
                                     std::optional<QString> note, const AppContext* app,
                                     QWidget* parent)
    : QWidget(parent),
      competitionId_(competitionId),
      app_(app),
      model_(new PagedRows<CompetitionEntry>(this)) {
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  col->addWidget(new PageBar(name, this));
  body_ = new QStackedWidget(this);
  spinner_ = centredSpinner(body_);
  body_->addWidget(spinner_);
  empty_ = new QLabel(l10n().competitionEmpty(), body_);
  empty_->setAlignment(Qt::AlignCenter);
  empty_->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(Theme::current().outline)));
  body_->addWidget(empty_);
  content_ = new QWidget(body_);
  auto* cc = new QVBoxLayout(content_);
  cc->setContentsMargins(0, 0, 0, 0);
  cc->setSpacing(0);
  // note_ stays null for a missing or empty note, and the list then starts at the top of the
  // content.
  if (note && !note->isEmpty()) {
    note_ = new QLabel(*note, content_);
    // The note is shown literally, so markup characters in it are not interpreted.
    note_->setTextFormat(Qt::PlainText);
    note_->setWordWrap(true);
    note_->setContentsMargins(16, 12, 16, 4);
    note_->setStyleSheet(
        QStringLiteral("color: %1;").arg(cssColor(Theme::current().onSurfaceVariant)));
    cc->addWidget(note_);
  }
  list_ = new QListView(content_);
  list_->setFrameShape(QFrame::NoFrame);
  list_->setModel(model_);
  list_->setMouseTracking(true);
  // Lets the view measure one row and reuse the result, which holds because sizeHint() is the same
  // for every row. Rows of differing height would need this turned off.
  list_->setUniformItemSizes(true);
  list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->viewport()->setAutoFillBackground(false);
  auto* delegate = new EntryDelegate(model_, list_);
  list_->setItemDelegate(delegate);
  // Repaints the visible rows when the store reports an update, so that paint() asks for their
  // images again.
  connect(delegate->images(), &ArtworkListImages::updated, list_->viewport(),
          qOverload<>(&QWidget::update));
  connect(list_, &QListView::clicked, this, [this](const QModelIndex& i) { openEntry(i.row()); });
  connect(list_, &QListView::activated, this, [this](const QModelIndex& i) { openEntry(i.row()); });
  rowkeys::install(list_, [this](const QModelIndex& i) { openEntry(i.row()); });
  cc->addWidget(list_, 1);
  body_->addWidget(content_);
  col->addWidget(body_, 1);
  // Must stay last: the task runs at once and ends by switching the stack built above.
  load();
}

QString CompetitionScreen::bodyState() const {
  if (body_->currentWidget() == spinner_) return QStringLiteral("loading");
  if (body_->currentWidget() == empty_) return QStringLiteral("empty");
  return QStringLiteral("list");
}

QCoro::Task<void> CompetitionScreen::load() {
  QPointer<CompetitionScreen> self(this);
  auto loading = QuavenDb::competitionEntries(competitionId_);
  QList<CompetitionEntry> entries = co_await loading;
  // The page may have been destroyed during the wait, so no member is touched before this check.
  if (!self) co_return;
  model_->replaceRows(entries);
  body_->setCurrentWidget(entries.isEmpty() ? static_cast<QWidget*>(empty_) : content_);
}

void CompetitionScreen::openEntry(int index) {
  if (index < 0 || index >= model_->itemCount()) return;
  openEntryAsync(model_->at(index));
}

// The entry is taken by value because the coroutine pauses: a reference into the model's rows
// could dangle by the time it resumes.
QCoro::Task<void> CompetitionScreen::openEntryAsync(CompetitionEntry entry) {
  QPointer<CompetitionScreen> self(this);
  QWidget* messenger = AppSnack::rootWindow() ? AppSnack::rootWindow() : this;
  // Only an entry with exactly one song is played directly. With none or several, say 3, control
  // goes on to the production's page.
  if (entry.songIds.size() == 1 && app_ && app_->play) {
    auto fetching = QuavenDb::getSongContext(entry.songIds.first());
    const std::optional<SongContext> context = co_await fetching;
    if (!self) co_return;
    // When the song cannot be found, the entry falls through to its production as if it had no
    // single song.
    if (context) {
      PlayChoiceRequest request;
      request.title = context->song.displayTitle();
      request.result = context->song;
      auto asking = showPlayChoiceSheet(this, request, app_);
      const std::optional<PlayChoice> choice = co_await asking;
      // Dismissing the sheet ends here, without going on to the production or the message. The
      // page is checked again because it may have gone while the sheet was open.
      if (!choice || !self) co_return;
      const SearchResult& row = context->song;
      if (PlayIntents* play = app_ ? app_->play : nullptr) {
        if (*choice == PlayChoice::Now)
          play->playRow(row);
        else
          play->enqueue(row, placementOf(*choice));
      }
      co_return;
    }
  }
  // The condition reads as (productionId and app_) ? route : null. A missing production, context
  // or route therefore all end in the message below.
  if (Router* router = entry.productionId && app_ ? app_->route(Route::Production) : nullptr) {
    router->openProduction(QString::number(*entry.productionId), entry.title);
    co_return;
  }
  AppSnack::showOn(messenger, l10n().competitionEntryNoMusic());
}
