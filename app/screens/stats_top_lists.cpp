/*
 * Reads one ranked list of tracks, albums or artists from the library and acts on the row the user
 * picks. A page's constructor builds every part, leaves only the spinner in view and starts
 * load(), which fills both the row model and a raw list of statistics. activate() indexes that raw
 * list with the view's row number, so the two must keep the same order. An artist row opens a
 * further page of the same class, an album row its detail screen, and a track row asks how to
 * play. The coroutines may outlive the widget that started them, so each checks a QPointer after
 * waiting.
 */
#include "screens/stats_top_lists.h"

#include <QLabel>
#include <QListView>
#include <QVBoxLayout>

#include "catalogue/quaven_db.h"
#include "l10n/app_localizations.h"
#include "persistence/local_db.h"
#include "persistence/track_record.h"
#include "platform/app_log.h"
#include "player/artwork_list_images.h"
#include "screens/album_detail_screen.h"
#include "screens/page_parts.h"
#include "blocks/library_unavailable.h"
#include "blocks/play_choice_sheet.h"
#include "screens/stats_widgets.h"
#include "ui/navigator.h"
#include "ui/page_bar.h"
#include "playback/play_intents.h"
#include "ui/app_context.h"
#include "ui/spinner.h"
#include "ui/theme.h"
#include "ui/row_keys.h"

namespace {

// The catalogue row of a track known only from the account's history.
QCoro::Task<std::optional<SearchResult>> catalogueRowOf(TrackRecord t) {
  const QString id = t.onlineId.value_or(QString());
  if (id.isEmpty()) co_return std::nullopt;
  auto asking = QuavenDb::getSongContext(id);
  const std::optional<SongContext> ctx = co_await std::move(asking);
  if (!ctx) co_return std::nullopt;
  // Splits at the last '#': "abc#3" gives hash 3, n = 3 and member true. For "abc#x" the number
  // fails to parse, member stays false and the subsong path below is taken.
  const qsizetype hash = id.lastIndexOf(QLatin1Char('#'));
  bool member = false;
  const qint64 n = hash >= 0 ? id.mid(hash + 1).toLongLong(&member) : 0;
  if (hash >= 0 && member) {
    auto entry = QuavenDb::getSongEntry(id, std::nullopt, n);
    const std::optional<SearchResult> found = co_await std::move(entry);
    if (found) co_return found;
    // With no entry for the member, the surrounding song stands in: it takes the full id, '#' part
    // included, and is then narrowed to that member.
    SearchResult narrowed = ctx->song;
    narrowed.songId = id;
    co_return QuavenDb::narrowedToMember(narrowed);
  }
  // The record's subsong overrides the song's and is marked as resolved. The title is replaced
  // only when the record has a non-empty one.
  SearchResult::Changes c;
  c.subsongIdx = t.subsongIdx;
  c.resolvedSubsong = true;
  if (t.title && !t.title->isEmpty()) c.title = *t.title;
  co_return ctx->song.copyWith(c);
}

}  // namespace

// The list and the pointer are taken by value because a coroutine's references could dangle once
// it suspends. The PlayIntents object is used after the waits, so it must outlive them.
QCoro::Task<void> playStatTrack(QPointer<QWidget> context, QList<TrackStat> stats, int index,
                                const AppContext* app) {
  PlayIntents* play = app ? app->play : nullptr;
  if (index < 0 || index >= stats.size()) co_return;
  const TrackRecord record = stats.at(index).track;
  try {
    PlayChoiceRequest request;
    request.title = record.displayTitle();
    request.subtitle = record.artist.value_or(QString());
    request.track = record;
    auto asking = showPlayChoiceSheet(context, request, app);
    const std::optional<PlayChoice> choice = co_await std::move(asking);
    // A dismissed sheet gives no choice, and the page may have closed while the sheet was up;
    // either ends the request.
    if (!choice || !context) co_return;
    if (!record.filePath.isEmpty()) {
      if (*choice == PlayChoice::Now) {
        QList<TrackRecord> queue;
        int start = 0;
        // start counts positions in the filtered queue, not in the shown list. With A and C on
        // disk and B without a file, picking C (index 2) gives start 1, because B was skipped.
        for (const TrackStat& s : stats) {
          if (s.track.filePath.isEmpty()) continue;
          if (s.track.id == record.id) start = int(queue.size());
          queue << s.track;
        }
        if (play) play->playLocal(queue, start);
      } else if ((*choice == PlayChoice::Next || *choice == PlayChoice::End) && play) {
        play->enqueueLocal({record}, placementOf(*choice));
      }
      co_return;
    }
    // The catalogue is asked only after a choice is made, so a dismissed sheet costs no lookup.
    auto resolving = catalogueRowOf(record);
    const std::optional<SearchResult> row = co_await std::move(resolving);
    if (!row || !context) co_return;
    if (!play) co_return;
    if (*choice == PlayChoice::Now)
      play->playRow(*row);
    else if (*choice == PlayChoice::Next || *choice == PlayChoice::End)
      play->enqueue(*row, placementOf(*choice));
  } catch (const std::exception& e) {
    // activate() drops the returned task, so no caller is there to catch an exception; it ends
    // here in the log.
    logLine(logScreens(), QStringLiteral("[stats] play failed: ") + QString::fromUtf8(e.what()));
  }
}

StatAlbumPages::StatAlbumPages(const AppContext* app)
    : play_(app && app->play ? std::make_unique<Play>(*app->play) : nullptr),
      context_(app ? *app : AppContext{}) {
  // context_ is a copy, so pointing its play at play_ leaves the app's own context unchanged. The
  // pointer doesn't own play_, so users of context() must not outlive this object.
  if (play_) context_.play = play_.get();
}

void openStatAlbum(QWidget* context, const GroupStat& group, const StatAlbumPages& pages) {
  Navigator* nav = Navigator::of(context);
  if (!nav) return;
  AlbumRef ref;
  ref.name = group.label;
  // A key equal to the label is just the name, not an id. Key "a12" with label "Blue" opens
  // "album:a12"; key "Blue" leaves albumId unset and opens "album:Blue".
  if (group.key != group.label && !group.key.isEmpty()) ref.albumId = group.key;
  ref.artworkUrl = group.artworkUrl;
  nav->push(new AlbumDetailScreen(ref, pages.context()),
            QStringLiteral("album:") + ref.albumId.value_or(ref.name));
}

// ---------------------------------------------------------------- list page

StatsListPage::StatsListPage(QString title, Query query, const AppContext* app, LocalDb* db,
                             QWidget* parent)
    : QWidget(parent),
      title_(std::move(title)),
      query_(std::move(query)),
      app_(app),
      albums_(app),
      db_(db ? db : QuavenDb::library()) {
  // The tab already ends above the shell's bottom chrome: no band of its own below the list.
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  col->addWidget(new PageBar(title_, this));
  spinner_ = centredSpinner(this);
  // Spinner, empty label, notice and list have equal stretch, and load() shows one at a time, so
  // the visible one gets all the space under the bar.
  col->addWidget(spinner_, 1);
  auto* empty = new QLabel(l10n().statsNoPlays(), this);
  empty->setAlignment(Qt::AlignCenter);
  empty->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(Theme::current().onSurfaceVariant)));
  empty_ = empty;
  empty_->hide();
  col->addWidget(empty_, 1);
  unavailable_ = new LibraryUnavailableNotice(this);
  unavailable_->hide();
  col->addWidget(unavailable_, 1, Qt::AlignTop);
  list_ = new QListView(this);
  list_->setFrameShape(QFrame::NoFrame);
  // Lets the view measure one row for all of them. That holds because a page shows tracks, albums
  // or artists, which share one height in the delegate.
  list_->setUniformItemSizes(true);
  list_->setMouseTracking(true);
  list_->viewport()->setAutoFillBackground(false);
  model_ = new StatsRowsModel(this);
  auto* delegate = new StatsRowDelegate(model_, list_);
  list_->setItemDelegate(delegate);
  list_->setModel(model_);
  // The viewport is also the connection's context, so the captured pointer is not used after the
  // viewport is gone.
  connect(delegate->images(), &ArtworkListImages::updated, list_->viewport(),
          [v = list_->viewport()] { v->update(); });
  connect(list_, &QListView::clicked, this, [this](const QModelIndex& i) { activate(i.row()); });
  connect(list_, &QListView::activated, this, [this](const QModelIndex& i) { activate(i.row()); });
  rowkeys::install(list_, [this](const QModelIndex& i) { activate(i.row()); });
  list_->hide();
  col->addWidget(list_, 1);
  load();
}

QCoro::Task<void> StatsListPage::load() {
  QPointer<StatsListPage> self(this);
  // A library that cannot be read says why rather than loading for ever.
  const auto unreadable = [this] {
    unavailable_->describe(db_.data());
    spinner_->hide();
    unavailable_->show();
  };
  if (!db_) {
    unreadable();
    co_return;
  }
  LocalDb* db = db_;
  try {
    QList<StatsRow> rows;
    switch (query_.kind) {
      case Kind::Tracks: {
        auto asking = db->statsTopTracks(query_.window, query_.limit, query_.artist, query_.merged);
        const QList<TrackStat> list = co_await std::move(asking);
        // The page may have been closed during the query, so this check must come before any
        // member is written.
        if (!self) co_return;
        tracks_ = list;
        rows = StatsRowsModel::trackRows(list);
        break;
      }
      case Kind::Albums:
      case Kind::Artists: {
        // Albums and artists differ only in the query and the row kind; both yield GroupStat, and
        // the artist filter plays no part.
        const bool albums = query_.kind == Kind::Albums;
        auto asking = albums ? db->statsTopAlbums(query_.window, query_.limit, query_.merged)
                             : db->statsTopArtists(query_.window, query_.limit, query_.merged);
        const QList<GroupStat> list = co_await std::move(asking);
        if (!self) co_return;
        groups_ = list;
        rows = StatsRowsModel::groupRows(list, albums);
        break;
      }
    }
    model_->setRows(rows);
    // Stays false when the library is missing or the query throws; an empty result still counts as
    // loaded.
    loaded_ = true;
    spinner_->hide();
    empty_->setVisible(rows.isEmpty());
    list_->setVisible(!rows.isEmpty());
  } catch (const std::exception& e) {
    logLine(logScreens(), QStringLiteral("[stats] list: ") + QString::fromUtf8(e.what()));
    // The lambda works through this, so it may run only while the page exists.
    if (self) unreadable();
  }
}

void StatsListPage::activate(int row) {
  switch (query_.kind) {
    case Kind::Tracks:
      playStatTrack(this, tracks_, row, app_);
      break;
    case Kind::Albums:
      if (row < groups_.size()) openStatAlbum(this, groups_.at(row), albums_);
      break;
    case Kind::Artists:
      if (row < groups_.size()) {
        if (Navigator* nav = Navigator::of(this)) {
          // Copying the query keeps the period, limit and merged flag, so the artist's tracks
          // cover the same period as the list they were opened from.
          Query q = query_;
          q.kind = Kind::Tracks;
          q.artist = groups_.at(row).key;
          nav->push(new StatsListPage(groups_.at(row).label, q, app_, db_));
        }
      }
      break;
  }
}

namespace {
StatsListPage::Query localTopTracks(std::optional<qint64> from) {
  StatsListPage::Query q;
  q.kind = StatsListPage::Kind::Tracks;
  // Without a start time the window keeps its default. A value of 86400 would start it at 2
  // January 1970, 00:00 UTC.
  if (from) q.window.from = QDateTime::fromSecsSinceEpoch(*from);
  q.limit = 1000;
  return q;
}
}  // namespace

// The null database makes the base class fall back to QuavenDb::library().
LocalTopTracksScreen::LocalTopTracksScreen(const QString& title, std::optional<qint64> from,
                                           const AppContext* app, QWidget* parent)
    : StatsListPage(title, localTopTracks(from), app, nullptr, parent) {}
