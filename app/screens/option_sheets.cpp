/*
 * Builds two option sheets, one for a track and one for an album, and carries out what their rows
 * ask for. Each sheet lays out at once the rows it can offer, then starts asynchronous reads; an
 * answer that arrives while the sheet lives is kept in a field, and the rows are built anew from
 * the fields. What is offered depends on the services in the AppContext and on where the sheet was
 * opened. The sheets' coroutines hold a QPointer to their sheet and test it after waiting, because
 * the user can close it meanwhile; work that outlasts the sheet goes on with local copies.
 */
#include "screens/option_sheets.h"

#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QUrl>
#include <QVBoxLayout>

#include "catalogue/off_thread.h"
#include "catalogue/quaven_db.h"
#include "l10n/app_localizations.h"
#include "persistence/track_record.h"
#include "screens/page_parts.h"
#include "blocks/library_changes.h"
#include "blocks/library_ref_add.h"
#include "blocks/playlist_track_ids.h"
#include "persistence/library_identity.h"
#include "persistence/local_db.h"
#include "persistence/user_settings.h"
#include "platform/app_log.h"
#include "player/video_panel.h"
#include "playback/player_controller.h"
#include "screens/album_services.h"
#include "screens/download_deletes.h"
#include "blocks/note_markdown.h"
#include "screens/production_screen.h"
#include "playback/play_intents.h"
#include "screens/song_notes_sheet.h"
#include "sync/local_file_host.h"
#include "ui/app_icons.h"
#include "ui/app_snack.h"
#include "ui/chip.h"
#include "ui/dialogs.h"
#include "ui/flow_layout.h"
#include "ui/list_row.h"
#include "ui/modal_sheet.h"
#include "ui/painted_icons.h"
#include "ui/shared_widgets.h"
#include "ui/theme.h"

namespace {

uint tagIcon(const QString& category) {
  // Built once, on the first call. The match is exact and case-sensitive; a category outside the
  // table gets the general tag icon.
  static const QHash<QString, uint> icons = {
      {QStringLiteral("chip"), 0xE322},       {QStringLiteral("group"), 0xF233},
      {QStringLiteral("party"), 0xEA65},      {QStringLiteral("year"), 0xE916},
      {QStringLiteral("production-type"), 0xE574}, {QStringLiteral("platform"), 0xE30A},
      {QStringLiteral("origin"), 0xE80B},     {QStringLiteral("arcade-board"), 0xE338},
      {QStringLiteral("publisher"), 0xE0AF},  {QStringLiteral("developer"), 0xE86F}};
  return icons.value(category, pageglyphs::kTag);
}

void closeSheetOf(QWidget* w) {
  // Does nothing for a widget that is in no sheet, so the contents can also be used on their own.
  if (ModalSheet* s = ModalSheet::of(w)) s->finish();
}

ListRow* sheetRow(QWidget* parent, const QString& title, uint icon,
                  std::optional<QColor> colour = std::nullopt) {
  auto* r = new ListRow(title, parent);
  r->setLeadingIcon(icon, colour);
  return r;
}

QLabel* sheetMutedLabel(const QString& text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  // With Qt's automatic format, a string that looks like HTML would be rendered as rich text;
  // catalogue strings are shown as they stand.
  l->setTextFormat(Qt::PlainText);
  QFont f = l->font();
  // Relative to the label's own font, so it follows the application's text size: 10 pt becomes 8.6
  // pt.
  f.setPointSizeF(f.pointSizeF() * 0.86);
  l->setFont(f);
  l->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(Theme::current().onSurfaceVariant)));
  return l;
}

// The track ids of an album's rows for the playlist picker, containers split into subsongs.
QCoro::Task<QStringList> albumTrackIds(QList<SearchResult> rows) {
  // The rows are a by-value parameter and so live in the coroutine's frame; a reference could
  // dangle once the expansion suspends and the caller has returned.
  auto expanding = expandForPlaylist(rows);
  const QList<SearchResult> expanded = co_await std::move(expanding);
  auto ids = trackIdsForResults(expanded);
  co_return co_await std::move(ids);
}

// Started without being awaited: a QCoro task begins at the call and runs on when its Task object
// is dropped. That is why the row is taken by value, and why standard exceptions end here in the
// log, as no caller is left to receive them.
QCoro::Task<void> downloadQuietly(SearchResult row) {
  try {
    auto fetching = QuavenDb::downloadToLibrary(row);
    co_await std::move(fetching);
  } catch (const std::exception& e) {
    logLine(logScreens(), QStringLiteral("[track-options] download after add: ") +
                              QString::fromUtf8(e.what()));
  }
}

// The content changed height: every layout up to the sheet measures again, then the sheet
// follows.
void refitSheet(QWidget* content) {
  ModalSheet* sheet = ModalSheet::of(content);
  // The content has no sheet yet while its constructor runs the first rebuild(); there is nothing
  // to fit then.
  if (!sheet) return;
  // Stops below the sheet, which measures in fitToContent(). A cached size hint left at a level in
  // between would give the sheet the old height.
  for (QWidget* w = content; w && w != sheet; w = w->parentWidget()) {
    w->updateGeometry();
    if (QLayout* l = w->layout()) l->invalidate();
  }
  sheet->fitToContent();
}

// Null when there is no context or it has no player; the sheets then leave out the rows that need
// one. routeOf() works the same way for pages.
PlayIntents* playOf(const AppContext* context) { return context ? context->play : nullptr; }

Router* routeOf(const AppContext* context, Route route) {
  return context ? context->route(route) : nullptr;
}

QWidget* messengerFor(QWidget* context) {
  // The root window comes first because a message is often shown after the sheet has closed; the
  // context's window is only the fallback, and the result is null when there is neither.
  QWidget* root = AppSnack::rootWindow();
  return root ? root : (context ? context->window() : nullptr);
}

// ================================================================= track sheet

class TrackOptionsSheet : public QWidget {
public:
  TrackOptionsSheet(QWidget* opener, SearchResult row, const AppContext* app, TrackSheetOver over)
      : opener_(opener), row_(std::move(row)), app_(app), over_(over) {
    // The library entry names one subsong, not the whole song: song id abc with subsong index 2
    // gives abc?subsong=2 before the rewrite.
    refId_ = libraryRefRewrite(row_.songId + QStringLiteral("?subsong=") +
                               QString::number(row_.subsongIdx));
    rows_ = new QVBoxLayout(this);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(0);
    // The rows are shown before anything is read. The three reads below run independently and may
    // finish in any order; each changes only its own fields and then rebuilds, so no order between
    // them is needed.
    rebuild();
    readLibrary();
    readContext();
    resolveCachedPath();
  }

private:
  void rebuild();
  QCoro::Task<void> readLibrary();
  QCoro::Task<void> readContext();
  QCoro::Task<void> resolveCachedPath();
  QCoro::Task<void> toggleLibrary();
  QCoro::Task<void> deleteDownload();
  QWidget* header();
  QWidget* contextBlock();

  // Used for opening pages after the sheet has closed; it is a QPointer because the page behind
  // can go away first.
  QPointer<QWidget> opener_;
  SearchResult row_;
  // Not owned and may be null. Row handlers keep the pointer past the sheet's closing, so the
  // context has to outlive the sheet.
  const AppContext* app_;
  TrackSheetOver over_;
  QString refId_;
  bool inLibrary_ = false;
  // Stays true until the library has answered, and keeps the library row disabled, because until
  // then a click could not know whether to add or remove.
  bool libraryLoading_ = true;
  // Empty until the song's context has been read, and for good when there is none; the rows built
  // from it are then left out.
  std::optional<SongContext> context_;
  // Set only to a file that resolveCachedPath() accepted as the application's own download; its
  // presence is what brings up the delete row.
  std::optional<QString> cachedPath_;
  QVBoxLayout* rows_;
};

QWidget* TrackOptionsSheet::header() {
  auto* box = new QWidget(this);
  auto* col = new QVBoxLayout(box);
  col->setContentsMargins(16, 16, 16, 8);
  col->setSpacing(2);
  auto* title = new ScrollingText(row_.displayTitle(), box, 1500, 40.0);
  QFont bold = font();
  bold.setWeight(QFont::Bold);
  title->setStyleFont(bold);
  col->addWidget(title);
  if (const QString artists = row_.artistLabel(); !artists.isEmpty()) {
    auto* a = new ScrollingText(artists, box, 1500, 40.0);
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.86);
    a->setStyleFont(small);
    a->setColor(Theme::current().onSurfaceVariant);
    col->addWidget(a);
  }
  return box;
}

QWidget* TrackOptionsSheet::contextBlock() {
  auto* box = new QWidget(this);
  auto* col = new QVBoxLayout(box);
  col->setContentsMargins(16, 10, 16, 0);
  col->setSpacing(0);
  // Must be called only while context_ is set; rebuild() tests that first.
  const SongContext& ctx = *context_;
  QStringList info;
  if (!row_.collection.isEmpty()) info << row_.collection;
  if (!row_.formatExt.isEmpty()) info << row_.formatExt;
  // The context's value wins over the row's, here and for the rating; the row fills in only where
  // the context has none.
  const std::optional<qint64> year = ctx.song.year ? ctx.song.year : row_.year;
  if (year) info << QString::number(*year);
  const std::optional<double> rating = ctx.song.rating ? ctx.song.rating : row_.rating;
  if (rating) info << QStringLiteral("\u2605 ") + QString::number(*rating, 'f', 1);
  // Parts that are missing leave no gap or stray separator: format mod, year 1992 and rating 4
  // without a collection give "mod · 1992 · ★ 4.0".
  if (!info.isEmpty()) col->addWidget(sheetMutedLabel(info.join(QStringLiteral(" \u00b7 ")), box));
  const QList<ProductionRef> usedIn = ctx.usedIn();
  if (!ctx.tags.isEmpty() || !usedIn.isEmpty()) {
    auto* wrap = new QWidget(box);
    auto* flow = new FlowLayout(wrap, 6, 6);
    flow->setContentsMargins(0, 8, 0, 10);
    QPointer<TrackOptionsSheet> self(this);
    for (const ProductionRef& p : usedIn) {
      auto* chip = new Chip(p.label(), wrap);
      chip->setIconCode(pageglyphs::kProduction);
      connect(chip, &Chip::clicked, this, [self, p] {
        // Opened from the sheet, which this handler does not close, unlike the tag chips below.
        if (self) openProduction(self, p, self->app_, true);
      });
      flow->addWidget(chip);
    }
    for (auto it = ctx.tags.cbegin(); it != ctx.tags.cend(); ++it) {
      const QString category = it.key();
      for (const QString& tag : it.value()) {
        auto* chip = new Chip(tag, wrap);
        chip->setIconCode(tagIcon(category));
        chip->setIconSize(14);
        const bool group = category == QLatin1String("group");
        // A group tag prefers the group's page. Without that route it falls through to the tag
        // results like other tags, and those are offered only when the sheet was opened over rows.
        Router* groups = group ? routeOf(app_, Route::Group) : nullptr;
        Router* results = over_ == TrackSheetOver::Rows ? routeOf(app_, Route::TagResults) : nullptr;
        // With neither destination the chip still shows the tag but cannot be clicked.
        chip->setEnabled(groups || results);
        const AppContext* app = app_;
        QPointer<QWidget> opener = opener_;
        // The handler has its own copies of what it needs after closing the sheet. Dereferencing
        // app is covered by results: routeOf() gives a router only when the context is not null.
        connect(chip, &Chip::clicked, this, [self, tag, category, groups, results, app, opener] {
          if (self) closeSheetOf(self);
          if (groups)
            groups->openGroup(tag, QString());
          else if (results && opener)
            results->openTagResults(opener, tag,
                                    category.isEmpty() ? std::nullopt : std::optional(category), *app);
        });
        flow->addWidget(chip);
      }
    }
    col->addWidget(wrap);
  } else {
    // Stands in for the 10 px bottom margin of the chip area, so the block ends with the same
    // space with or without chips.
    col->addSpacing(10);
  }
  return box;
}

void TrackOptionsSheet::rebuild() {
  // Everything is thrown away and built again from the fields, so a row's state must live in a
  // field to survive; a change made directly to a row is lost at the next answer.
  while (QLayoutItem* item = rows_->takeAt(0)) {
    // Deferred, since a rebuild can be started from inside a click on one of these very rows;
    // deleting the sender at once would pull it away during its own signal. Spacers have no widget
    // and go with their item.
    if (QWidget* w = item->widget()) w->deleteLater();
    delete item;
  }
  const AppLocalizations& t = l10n();
  const ColorScheme& cs = Theme::current();
  QPointer<TrackOptionsSheet> self(this);
  rows_->addWidget(header());
  rows_->addWidget(pageDivider(this));
  if (context_) {
    rows_->addWidget(contextBlock());
    rows_->addWidget(pageDivider(this));
  }
  // One copy for the handlers below, which may still need the row after the sheet has closed.
  const SearchResult row = row_;
  PlayIntents* play = playOf(app_);
  if (play) {
    ListRow* r = sheetRow(this, t.trackOptionsPlayNow(), pageglyphs::kPlay);
    r->setObjectName(QStringLiteral("playNow"));
    connect(r, &ListRow::clicked, this, [self, row, play] {
      if (self) closeSheetOf(self);
      play->playRow(row);
    });
    rows_->addWidget(r);
  }
  {
    ListRow* r = sheetRow(this, inLibrary_ ? t.playerRemoveFromLibrary() : t.trackOptionsAddToLibrary(),
                          inLibrary_ ? pageglyphs::kInLibrary : pageglyphs::kAddToLibrary);
    r->setObjectName(QStringLiteral("library"));
    r->setEnabled(!libraryLoading_);
    connect(r, &ListRow::clicked, this, [self] {
      if (self) self->toggleLibrary();
    });
    rows_->addWidget(r);
  }
  // Left out over the song's own page, and when the row names no album. The handler relies on this
  // test when it dereferences row.album and app.
  if (row_.album && !row_.album->isEmpty() && over_ == TrackSheetOver::Rows &&
      routeOf(app_, Route::Album)) {
    ListRow* r = sheetRow(this, t.trackOptionsViewAlbum(), pageglyphs::kAlbum);
    r->setSubtitle(*row_.album);
    const AppContext* app = app_;
    QPointer<QWidget> opener = opener_;
    connect(r, &ListRow::clicked, this, [self, row, app, opener] {
      if (self) closeSheetOf(self);
      AlbumRef a;
      a.name = *row.album;
      a.collection = row.collection;
      a.platform = row.platform;
      a.artworkUrl = row.artworkUrl;
      a.albumId = row.albumId;
      openAlbumPage(opener, a, *app);
    });
    rows_->addWidget(r);
  }
  if (Router* artists = routeOf(app_, Route::Artist)) {
    // Over the song's own page its artists are not kept to one collection.
    const QString collection = over_ == TrackSheetOver::Rows ? row_.collection : QString();
    // Names and ids are matched by position, and the id list may be shorter or hold blanks: names
    // A and B with the single id 7 open A by id 7 and B by name alone.
    for (int i = 0; i < row_.artistNames.size(); ++i) {
      const QString name = row_.artistNames.at(i);
      const std::optional<QString> id =
          i < row_.artistIds.size() && !row_.artistIds.at(i).isEmpty()
              ? std::optional(row_.artistIds.at(i))
              : std::nullopt;
      ListRow* r = sheetRow(this, t.trackOptionsViewArtist(), pageglyphs::kPerson);
      r->setSubtitle(name);
      connect(r, &ListRow::clicked, this, [self, name, id, collection, artists] {
        if (self) closeSheetOf(self);
        artists->openArtist(nullptr, name, id.value_or(QString()), collection);
      });
      rows_->addWidget(r);
    }
  }
  if (context_ && !context_->videos.isEmpty()) {
    ListRow* r = sheetRow(this, t.videoWatchDemo(), pageglyphs::kVideo);
    if (const auto& title = context_->videos.first().title) r->setSubtitle(*title);
    const QList<SongVideo> videos = context_->videos;
    connect(r, &ListRow::clicked, this, [self, videos, row] {
      if (!self) return;
      // Read before closing, because self may no longer be there to ask afterwards.
      QWidget* window = self->window();
      closeSheetOf(self);
      VideoScreen::open(window, PlayerController::current(), videos, std::nullopt, row.songId);
    });
    rows_->addWidget(r);
  }
  if (context_) {
    if (const auto own = context_->ownProduction(); own && own->url && !own->url->isEmpty()) {
      ListRow* r = sheetRow(this, own->title.value_or(QString()), pageglyphs::kOpenInNew);
      r->setSubtitle(QUrl(*own->url).host());
      const QString url = *own->url;
      connect(r, &ListRow::clicked, this, [self, url] {
        if (self) openExternalLink(self, url);
      });
      rows_->addWidget(r);
    }
    if (!context_->notes.isEmpty()) {
      ListRow* r = sheetRow(this, t.contextNotes(), pageglyphs::kInfo);
      if (const auto& title = context_->notes.first().title) r->setSubtitle(*title);
      const QList<SongNote> notes = context_->notes;
      connect(r, &ListRow::clicked, this, [self, notes] {
        // The notes open on top of this sheet, which stays where it is, so the user can return to
        // it.
        if (self) showSongNotesSheet(self, notes);
      });
      rows_->addWidget(r);
    }
  }
  if (Router* router = routeOf(app_, Route::AddToPlaylist)) {
    ListRow* r = sheetRow(this, t.playerAddToPlaylist(), pageglyphs::kPlaylistAdd);
    connect(r, &ListRow::clicked, this, [self, row, router] {
      if (!self) return;
      QWidget* window = self->window();
      closeSheetOf(self);
      // The ids are handed over as a function, so nothing is worked out until the router calls it.
      router->addToPlaylist(
          window, [row]() -> QCoro::Task<QStringList> { return trackIdsForResults({row}); });
    });
    rows_->addWidget(r);
  }
  if (play) {
    // The false pass comes first, so "play next" stands above "add to the end". Text, icon and
    // placement all follow from the same flag and cannot disagree.
    for (const bool atEnd : {false, true}) {
      auto* r = new ListRow(atEnd ? t.commonAddToQueueEnd() : t.commonPlayNext(), this);
      r->setObjectName(atEnd ? QStringLiteral("queueEnd") : QStringLiteral("queueNext"));
      r->setLeadingQIcon(queuePositionIcon(!atEnd, cs.onSurfaceVariant));
      connect(r, &ListRow::clicked, this, [self, row, play, atEnd] {
        if (self) closeSheetOf(self);
        play->enqueue(row, atEnd ? PlayIntents::Placement::End : PlayIntents::Placement::Next);
      });
      rows_->addWidget(r);
    }
  }
  if (cachedPath_) {
    ListRow* r = sheetRow(this, t.trackOptionsDeleteDownload(), pageglyphs::kDelete, cs.error);
    r->setObjectName(QStringLiteral("deleteDownload"));
    connect(r, &ListRow::clicked, this, [self] {
      if (self) self->deleteDownload();
    });
    rows_->addWidget(r);
  }
  rows_->addSpacing(8);
  // The number of rows may have changed, so the sheet has to take the new height at the end of
  // each rebuild.
  refitSheet(this);
}

QCoro::Task<void> TrackOptionsSheet::readLibrary() {
  // On a failed read the error is logged and libraryLoading_ stays true, so the row remains
  // disabled rather than offering a guess.
  QPointer<TrackOptionsSheet> self(this);
  try {
    auto asking = QuavenDb::library()->isInLibrary(QStringLiteral("track"), refId_);
    const bool in = co_await std::move(asking);
    if (!self) co_return;
    inLibrary_ = in;
    libraryLoading_ = false;
    rebuild();
  } catch (const std::exception& e) {
    logLine(logScreens(), QStringLiteral("[track-options] library: ") + QString::fromUtf8(e.what()));
  }
}

QCoro::Task<void> TrackOptionsSheet::readContext() {
  // Without a song id there is nothing to look up. An empty answer likewise leaves the sheet as it
  // is, with no rebuild.
  if (row_.songId.isEmpty()) co_return;
  QPointer<TrackOptionsSheet> self(this);
  auto asking = QuavenDb::getSongContext(row_.songId);
  const std::optional<SongContext> ctx = co_await std::move(asking);
  if (!self || !ctx) co_return;
  context_ = ctx;
  rebuild();
}

QCoro::Task<void> TrackOptionsSheet::resolveCachedPath() {
  QPointer<TrackOptionsSheet> self(this);
  try {
    // Copied because the search below runs on another thread, which must not touch the widget or
    // its fields.
    const SearchResult row = row_;
    QString viaLibrary;
    if (!row.songId.isEmpty()) {
      auto reading = QuavenDb::library()->getTrackByOnlineId(row.songId);
      const std::optional<TrackRecord> t = co_await std::move(reading);
      if (!self) co_return;
      if (t) viaLibrary = t->filePath;
    }
    // Only a file the application downloaded is offered: a file the user imported under the
    // same catalogue id is found by the lookup too, and is never theirs to lose here.
    std::function<std::optional<QString>()> find = [row, viaLibrary]() -> std::optional<QString> {
      // Tried in this order: the path the row carries, the path in the library record, then the
      // place a download of this row would have. The first one accepted as an own download wins,
      // so a row without a path can still be matched through its library record.
      QStringList candidates{row.localPath.value_or(QString()), viaLibrary};
      try {
        // This may throw; it is caught here so that the two candidates already listed are still
        // tried.
        candidates << QuavenDb::localPath(row);
      } catch (const std::exception&) {
      }
      for (const QString& c : candidates)
        if (const auto own = downloads::ownDownloadedFile(c)) return own;
      return std::nullopt;
    };
    // The candidates are checked off the GUI thread, so a slow disk does not hold up the sheet.
    const std::optional<QString> path = co_await offThread(std::move(find));
    if (!self) co_return;
    // In the usual case of no download both sides are empty and the rebuild is saved.
    if (path != cachedPath_) {
      cachedPath_ = path;
      rebuild();
    }
  } catch (const std::exception& e) {
    logLine(logScreens(), QStringLiteral("[track-options] cached path: ") + QString::fromUtf8(e.what()));
  }
}

QCoro::Task<void> TrackOptionsSheet::toggleLibrary() {
  QPointer<TrackOptionsSheet> self(this);
  // The direction is fixed at the click, before the first wait, so the rest of the coroutine does
  // not depend on the field.
  const bool adding = !inLibrary_;
  QString ref = refId_;
  const SearchResult row = row_;
  if (adding) {
    // Adding may need a different ref from the one worked out at opening. With no ref the
    // coroutine ends here: nothing is written and the sheet stays open.
    auto ensuring = ensureLibraryRefForAdd(QPointer<QWidget>(this), ref);
    const std::optional<QString> got = co_await std::move(ensuring);
    if (!got) co_return;
    ref = *got;
  }
  // Tested before any member is touched again; past this point the sheet is closed, and the work
  // below uses only locals.
  if (!self) co_return;
  inLibrary_ = adding;
  closeSheetOf(this);
  try {
    // Waits for the account to be loaded, as asking for the token earlier could take a signed-in
    // user for a signed-out one.
    auto token = UserSettings::whenAccountLoaded();
    const UserSettings* us = co_await std::move(token);
    // The local library is changed either way; only the wish to record the change depends on being
    // signed in.
    const bool record = us && us->hasAuthToken();
    LibraryChangeRequest req;
    req.item.type = QStringLiteral("track");
    req.item.name = row.displayTitle();
    if (!row.artistLabel().isEmpty()) req.item.artist = row.artistLabel();
    req.item.album = row.album;
    req.item.albumId = row.albumId;
    req.item.artworkUrl = row.artworkUrl;
    req.item.formatExt = row.formatExt;
    req.item.filename = row.filename;
    req.item.downloadUrl = row.downloadUrl;
    req.item.trackTitle = row.displayTitle();
    req.adding = adding;
    req.record = record;
    LocalDb* db = QuavenDb::library();
    if (adding) {
      req.item.refId = ref;
      auto writing = applyLibraryChange(db, req);
      co_await std::move(writing);
      // Adding a song to the library also downloads it; a failure is its own concern.
      downloadQuietly(row);
    } else {
      // An entry may stand under the subsong's ref or under the bare song id, so both are removed.
      // The same request is used twice with only its ref and record flag changed: the first pass
      // may record, the second never does.
      for (const QString& r : {ref, row.songId}) {
        req.item.refId = r;
        auto writing = applyLibraryChange(db, req);
        co_await std::move(writing);
        req.record = false;  // one record names the song
      }
    }
  } catch (const std::exception& e) {
    logLine(logScreens(), QStringLiteral("[track-options] library change: ") + QString::fromUtf8(e.what()));
  }
}

QCoro::Task<void> TrackOptionsSheet::deleteDownload() {
  if (!cachedPath_) co_return;
  // Copied before the question is asked: the file deleted is the one named in the dialog, even if
  // cachedPath_ changes meanwhile.
  const QString path = *cachedPath_;
  const AppLocalizations& t = l10n();
  // Chosen while the sheet still exists, since the message comes after it has closed. The QPointer
  // covers a window that is gone by then.
  QPointer<QWidget> messenger = messengerFor(this);
  QPointer<TrackOptionsSheet> self(this);
  QFuture<bool> asked = Dialogs::confirm(window(), t.trackOptionsDeleteDownloadTitle(),
                                         t.trackOptionsDeleteDownloadBody(path), t.commonDelete(),
                                         t.playerCancel(), true);
  const bool yes = co_await asked;
  // Both count as no: a refusal, and a sheet that vanished while the question was open.
  if (!yes || !self) co_return;
  LocalFileHost* host = app_ ? app_->localFiles : nullptr;
  closeSheetOf(this);
  auto deleting = downloads::deleteOwnDownloadedFile(host, path);
  const bool deleted = co_await std::move(deleting);
  if (deleted && messenger) AppSnack::showOn(messenger, t.trackOptionsDownloadDeleted(), 2000);
}

// ================================================================= album sheet

class AlbumOptionsSheet : public QWidget {
public:
  AlbumOptionsSheet(QWidget* opener, AlbumOptionsHost& host, AlbumOptionsRequest r,
                    const AppContext* app)
      : opener_(opener), host_(host), r_(std::move(r)), app_(app) {
    // The same id is used for reading the favourite, setting it and clearing it, so the three
    // always speak of one library entry.
    refId_ = albumLibraryRefId(r_.album, r_.albumId);
    rows_ = new QVBoxLayout(this);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(0);
    rebuild();
    readFavourite();
  }

private:
  void rebuild();
  QCoro::Task<void> readFavourite();
  QCoro::Task<void> toggleFavourite();
  void queue(bool atEnd);
  QCoro::Task<void> deleteFiles();

  // The host belongs to the opener: it is asked only while the opener lives.
  QPointer<QWidget> opener_;
  AlbumOptionsHost& host_;
  AlbumOptionsRequest r_;
  const AppContext* app_;
  QString refId_;
  bool favourite_ = false;
  // Keeps the favourite row disabled until the current state is known; a failed read leaves it so.
  bool loading_ = true;
  // Set by the first queue click and not cleared, as that click also closes the sheet.
  bool queueing_ = false;
  QVBoxLayout* rows_;
};

void AlbumOptionsSheet::rebuild() {
  while (QLayoutItem* item = rows_->takeAt(0)) {
    if (QWidget* w = item->widget()) w->deleteLater();
    delete item;
  }
  const AppLocalizations& t = l10n();
  const ColorScheme& cs = Theme::current();
  QPointer<AlbumOptionsSheet> self(this);
  auto* name = new QLabel(this);
  name->setTextFormat(Qt::PlainText);
  QFont bold = font();
  bold.setWeight(QFont::Bold);
  name->setFont(bold);
  // QLabel does not shorten its text, so a long name is cut here to 520 px. The metrics are those
  // of the bold font it is drawn in; the regular font's would measure too narrow.
  name->setText(QFontMetrics(bold).elidedText(r_.album, Qt::ElideRight, 520));
  name->setContentsMargins(16, 16, 16, 8);
  rows_->addWidget(name);
  {
    ListRow* r = sheetRow(this, favourite_ ? t.trackOptionsRemoveFromFavorites()
                                           : t.trackOptionsAddToFavorites(),
                          favourite_ ? pageglyphs::kStarFilled : pageglyphs::kStarOutline,
                          favourite_ ? std::optional(kFavouriteAmber) : std::nullopt);
    r->setObjectName(QStringLiteral("favourite"));
    r->setEnabled(!loading_);
    connect(r, &ListRow::clicked, this, [self] {
      if (self) self->toggleFavourite();
    });
    rows_->addWidget(r);
  }
  rows_->addWidget(pageDivider(this));
  PlayIntents* play = playOf(app_);
  Router* playlists = routeOf(app_, Route::AddToPlaylist);
  if (play && playlists) {
    ListRow* r = sheetRow(this, t.playerAddToPlaylist(), pageglyphs::kPlaylistAdd);
    connect(r, &ListRow::clicked, this, [self, playlists] {
      if (!self) return;
      QWidget* window = self->window();
      closeSheetOf(self);
      playlists->addToPlaylist(window, [rows = self->r_.tracks] { return albumTrackIds(rows); });
    });
    rows_->addWidget(r);
  }
  if (play) {
    auto* r = new ListRow(t.commonPlayNext(), this);
    r->setObjectName(QStringLiteral("playNext"));
    r->setLeadingQIcon(queuePositionIcon(true, cs.onSurfaceVariant));
    connect(r, &ListRow::clicked, this, [self] {
      if (self) self->queue(false);
    });
    rows_->addWidget(r);
  }
  if (play) {
    auto* r = new ListRow(t.trackOptionsPlayLast(), this);
    r->setObjectName(QStringLiteral("playLast"));
    r->setLeadingQIcon(queuePositionIcon(false, cs.onSurfaceVariant));
    connect(r, &ListRow::clicked, this, [self] {
      if (self) self->queue(true);
    });
    rows_->addWidget(r);
  }
  // The host may be used only while the opener lives, so the opener is tested before the host is
  // asked.
  if (opener_ && host_.canRedownload()) {
    ListRow* r = sheetRow(this, t.trackOptionsRedownloadAlbum(), pageglyphs::kRefresh);
    r->setObjectName(QStringLiteral("redownload"));
    r->setSubtitle(t.trackOptionsRedownloadAlbumSubtitle());
    connect(r, &ListRow::clicked, this, [self] {
      if (!self) return;
      // Opener and host are taken out before the sheet closes, and the opener is tested again
      // afterwards: the host reference is good only if the opener survived.
      QPointer<QWidget> opener = self->opener_;
      AlbumOptionsHost& host = self->host_;
      closeSheetOf(self);
      if (opener) host.redownload();
    });
    rows_->addWidget(r);
  }
  {
    ListRow* r = sheetRow(this, t.trackOptionsDeleteAlbumFiles(), pageglyphs::kDelete, cs.error);
    r->setObjectName(QStringLiteral("deleteFiles"));
    r->setSubtitle(t.trackOptionsDeleteAlbumFilesSubtitle());
    connect(r, &ListRow::clicked, this, [self] {
      if (self) self->deleteFiles();
    });
    rows_->addWidget(r);
  }
  rows_->addSpacing(8);
  refitSheet(this);
}

QCoro::Task<void> AlbumOptionsSheet::readFavourite() {
  QPointer<AlbumOptionsSheet> self(this);
  try {
    auto asking = QuavenDb::library()->isLibraryFavorite(QStringLiteral("album"), refId_);
    const bool fav = co_await std::move(asking);
    if (!self) co_return;
    favourite_ = fav;
    loading_ = false;
    rebuild();
  } catch (const std::exception& e) {
    logLine(logScreens(), QStringLiteral("[album-options] favourite: ") + QString::fromUtf8(e.what()));
  }
}

void AlbumOptionsSheet::queue(bool atEnd) {
  PlayIntents* play = playOf(app_);
  // A second click, on either queue row, while the sheet is closing would otherwise add the album
  // twice.
  if (!play || queueing_) return;
  queueing_ = true;
  // Copied before closing, because the rows are still needed after it. An album without tracks
  // just closes the sheet.
  const QList<SearchResult> rows = r_.tracks;
  closeSheetOf(this);
  if (!rows.isEmpty())
    play->enqueueRows(rows, atEnd ? PlayIntents::Placement::End : PlayIntents::Placement::Next);
}

QCoro::Task<void> AlbumOptionsSheet::toggleFavourite() {
  QPointer<AlbumOptionsSheet> self(this);
  // The new state is shown at once and the sheet closed; the writes follow. The local library
  // comes first and the account last, so a local write that throws also keeps the change from
  // being recorded on the account.
  const bool next = !favourite_;
  favourite_ = next;
  rebuild();
  closeSheetOf(this);
  const AlbumOptionsRequest r = r_;
  const QString refId = refId_;
  AlbumServices* albums = app_ ? app_->albums : nullptr;
  LocalDb* db = QuavenDb::library();
  try {
    // The album id for the account's record. An empty id counts as none, so that the fallbacks
    // below get their turn.
    std::optional<QString> syncId = r.albumId && !r.albumId->isEmpty() ? r.albumId : std::nullopt;
    if (next) {
      localdb::AddToLibrary a;
      a.type = QStringLiteral("album");
      a.refId = refId;
      a.name = r.album;
      a.albumId = r.albumId;
      a.artist = r.artist;
      a.artworkUrl = r.artworkUrl;
      a.collectionSlug = r.collection;
      a.platformName = r.platform;
      a.isFavorite = true;
      a.explicitAdd = false;
      auto adding = db->addToLibrary(a);
      co_await std::move(adding);
      // Its own try: if writing the tracks fails, the album is still marked and recorded as a
      // favourite.
      try {
        const QList<SearchResult>& tracks = r.tracks;
        if (!tracks.isEmpty()) {
          // Settled before the tracks are written, so it holds even if that write throws. A
          // request without an id whose first track has album id a42 goes on with a42.
          if (!syncId && tracks.first().albumId && !tracks.first().albumId->isEmpty())
            syncId = tracks.first().albumId;
          auto writing = QuavenDb::materializeAlbumTracks(r.album, tracks);
          co_await std::move(writing);
        }
      } catch (const std::exception& e) {
        logLine(logScreens(), QStringLiteral("[album-options] tracks: ") + QString::fromUtf8(e.what()));
      }
      // The entry above was given only the request's own id; this write passes syncId, which may
      // have come from the first track.
      if (syncId) {
        localdb::FavouriteDetails d;
        d.albumId = syncId;
        auto marking = db->setLibraryItemFavorite(QStringLiteral("album"), refId, true, d);
        co_await std::move(marking);
      }
    } else {
      // When clearing, the library entry is the fallback source for the id. The stored refId is
      // compared too, so that an id from some other entry is not used for this album.
      if (!syncId) {
        auto reading = db->getLibraryAlbum(refId);
        const std::optional<LibraryItem> item = co_await std::move(reading);
        if (item && item->refId == refId && item->albumId && !item->albumId->isEmpty())
          syncId = item->albumId;
      }
      auto unmarking = db->setLibraryItemFavorite(QStringLiteral("album"), refId, false);
      co_await std::move(unmarking);
    }
    auto token = UserSettings::whenAccountLoaded();
    const UserSettings* us = co_await std::move(token);
    // Recorded on the account only when signed in, with an id to name the album and a service to
    // send it; otherwise the change stays local.
    if (us && us->hasAuthToken() && syncId && albums) {
      auto recording = albums->recordAlbumFavourite(*syncId, next);
      co_await std::move(recording);
    }
  } catch (const std::exception& e) {
    logLine(logScreens(), QStringLiteral("[album-options] favourite change: ") + QString::fromUtf8(e.what()));
  }
}

QCoro::Task<void> AlbumOptionsSheet::deleteFiles() {
  QPointer<AlbumOptionsSheet> self(this);
  const AppLocalizations& t = l10n();
  QPointer<QWidget> messenger = messengerFor(this);
  QWidget* window = this->window();
  // Taken along with the messenger, host and window before the first wait, as the sheet's members
  // may not be read once it is gone.
  QPointer<QWidget> opener = opener_;
  AlbumOptionsHost& page = host_;
  LocalFileHost* host = app_ ? app_->localFiles : nullptr;
  std::optional<QString> folder;
  try {
    // Copied for the search on the other thread. Without tracks there is no file to start from,
    // and the album counts as not downloaded.
    const QList<SearchResult> rows = r_.tracks;
    if (!rows.isEmpty()) {
      // The folder beside the album's first file, kept only when it is the album's own folder
      // in the online library.
      std::function<std::optional<QString>()> find = [rows]() -> std::optional<QString> {
        const SearchResult& first = rows.first();
        QString path = first.localPath.value_or(QString());
        // Only the first track decides the folder: its known path, or else the place its download
        // would have.
        if (path.isEmpty()) path = QuavenDb::localPath(first);
        // Works on the path's text, so the file itself need not exist: /music/Album/01.mod gives
        // /music/Album. Whether that is a directory is tested next.
        const QString dir = QFileInfo(path).absolutePath();
        if (!QFileInfo(dir).isDir()) return std::nullopt;
        return downloads::ownAlbumFolder(dir, rows);
      };
      folder = co_await offThread(std::move(find));
    }
  } catch (const std::exception&) {
    // A search that fails is treated like one that found nothing, so no folder is ever deleted on
    // half an answer.
    folder.reset();
  }
  // If the sheet was closed during the search, the action ends without a message or a question.
  if (!self) co_return;
  if (!folder) {
    if (messenger) AppSnack::showOn(messenger, t.trackOptionsAlbumNotDownloaded());
    co_return;
  }
  // The question names the folder that was found, and the same value is deleted below.
  QFuture<bool> asked = Dialogs::confirm(window, t.trackOptionsDeleteAlbumTitle(),
                                         t.trackOptionsDeleteAlbumBody(*folder), t.commonDelete(),
                                         t.playerCancel(), true);
  const bool yes = co_await asked;
  if (!yes || !self) co_return;
  closeSheetOf(this);
  try {
    // The release is awaited to its end before the deletion starts on the same folder. If it
    // throws, the catch below is reached and nothing is deleted.
    if (host) {
      auto letGo = host->releaseFolder(*folder);
      co_await std::move(letGo);
    }
    auto deleting = QuavenDb::deleteLocalAlbumDir(*folder);
    co_await std::move(deleting);
    if (messenger) AppSnack::showOn(messenger, t.trackOptionsAlbumDeleted(), 2000);
    // The opener is tested here, after the last wait, because page refers to the host that goes
    // with it. The message above does not depend on it.
    if (opener) page.albumFilesDeleted();
  } catch (const std::exception& e) {
    logLine(logScreens(), QStringLiteral("[album-options] delete: ") + QString::fromUtf8(e.what()));
    // In the user's words; the reason is in the log.
    if (messenger) AppSnack::showOn(messenger, t.localManageFailed(), std::nullopt, true);
  }
}

}  // namespace

QWidget* trackOptionsContent(QWidget* context, const SearchResult& row, const AppContext* app,
                             TrackSheetOver over) {
  // The widget has no parent: context is only remembered as the opener, and the caller must place
  // or delete the result.
  return new TrackOptionsSheet(context, row, app, over);
}

void showTrackOptions(QWidget* context, const SearchResult& row, const AppContext* app,
                      TrackSheetOver over) {
  // Tested before the content is built, since building it already starts the reads.
  if (!context) return;
  ModalSheet::open(context, scrollingSheetContent(trackOptionsContent(context, row, app, over)));
}

QWidget* albumOptionsContent(QWidget* context, AlbumOptionsHost& host, AlbumOptionsRequest request,
                             const AppContext* app) {
  // As for a track, the result has no parent. The host is kept by reference and must live as long
  // as context does.
  return new AlbumOptionsSheet(context, host, std::move(request), app);
}

void showAlbumOptions(QWidget* context, AlbumOptionsHost& host, AlbumOptionsRequest request,
                      const AppContext* app) {
  // Returns before the request is moved from and before any read begins.
  if (!context) return;
  ModalSheet::open(context,
                   scrollingSheetContent(albumOptionsContent(context, host, std::move(request), app)));
}
