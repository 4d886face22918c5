/*
 * Asks what to do with a chosen track when something may already be playing. Each row carries a
 * function whose value finishes the sheet it sits in; play rows give their PlayChoice as a number,
 * navigation rows give an invalid value after starting their step. The waiting coroutine turns
 * that value back into a choice, or into none. When the player is there and idle no sheet is
 * shown, and the answer is to play now.
 */
#include "blocks/play_choice_sheet.h"

#include <QCoro/QCoroFuture>
#include <QJsonObject>
#include <QLabel>
#include <QVBoxLayout>

#include "l10n/app_localizations.h"
#include "persistence/track_record.h"
#include "ui/list_row.h"
#include "ui/modal_sheet.h"
#include "ui/painted_icons.h"
#include "blocks/catalogue_routes.h"
#include "ui/theme.h"

namespace {

constexpr uint kPlayIcon = 0xE037;
constexpr uint kOpenIcon = 0xE89E;
constexpr uint kSubsongsIcon = 0xE8EF;
constexpr uint kAlbumIcon = 0xE019;

// Answers through the sheet it sits in; navigation entries run their step after closing.
ListRow* choiceRow(QWidget* parent, const QString& title, std::function<QVariant()> answer) {
  auto* row = new ListRow(title, parent);
  QObject::connect(row, &ListRow::clicked, row, [row, answer] {
    // The sheet is looked up at the click, because the row is built before it is put into one;
    // outside a sheet a click does nothing. The answer is worked out first and then handed to
    // finish().
    if (ModalSheet* sheet = ModalSheet::of(row)) sheet->finish(answer());
  });
  return row;
}

// A row answering a choice, named after it ("play-choice-0" for now, and so on).
ListRow* answerRow(QWidget* parent, const QString& title, PlayChoice c) {
  ListRow* row = choiceRow(parent, title, [c] { return QVariant(int(c)); });
  row->setObjectName(QStringLiteral("play-choice-%1").arg(int(c)));
  return row;
}

}  // namespace

// Without an app, or without a route for a page, the matching navigation rows are left out and the
// play rows remain. The returned box has no parent, so the caller has to place it. The routers are
// kept as plain pointers in the rows and must outlive them.
QWidget* buildPlayChoiceSheet(const PlayChoiceRequest& r, const AppContext* app) {
  Router* subsongs = app ? app->route(Route::Subsongs) : nullptr;
  Router* albums = app ? app->route(Route::Album) : nullptr;
  const AppLocalizations& t = l10n();
  const ColorScheme& s = Theme::current();
  auto* box = new QWidget;
  auto* col = new QVBoxLayout(box);
  col->setContentsMargins(0, 0, 0, 8);
  col->setSpacing(0);
  // The subtitle and the dividing line belong to the header: without a title neither is shown.
  if (!r.title.isEmpty()) {
    auto* header = new QWidget(box);
    auto* hl = new QVBoxLayout(header);
    hl->setContentsMargins(16, 0, 16, 8);
    hl->setSpacing(2);
    auto* title = new QLabel(header);
    title->setObjectName(QStringLiteral("play-choice-title"));
    title->setTextFormat(Qt::PlainText);
    QFont bold = title->font();
    bold.setWeight(QFont::Bold);
    title->setFont(bold);
    // Measured with the bold font the label uses, since the normal font would give a different
    // width. Longer titles are cut to 520 pixels.
    title->setText(QFontMetrics(bold).elidedText(r.title, Qt::ElideRight, 520));
    hl->addWidget(title);
    if (!r.subtitle.isEmpty()) {
      auto* sub = new QLabel(r.subtitle, header);
      sub->setTextFormat(Qt::PlainText);
      QFont small = sub->font();
      small.setPointSizeF(small.pointSizeF() * 0.88);
      sub->setFont(small);
      sub->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(s.onSurfaceVariant)));
      hl->addWidget(sub);
    }
    col->addWidget(header);
    auto* line = new QFrame(box);
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(s.outlineVariant)));
    col->addWidget(line);
  }
  auto* now = answerRow(box, t.trackOptionsPlayNow(), PlayChoice::Now);
  now->setLeadingIcon(kPlayIcon);
  col->addWidget(now);
  auto* next = answerRow(box, t.commonPlayNext(), PlayChoice::Next);
  next->setLeadingQIcon(queuePositionIcon(true, s.onSurfaceVariant));
  col->addWidget(next);
  auto* end = answerRow(box, t.commonAddToQueueEnd(), PlayChoice::End);
  end->setLeadingQIcon(queuePositionIcon(false, s.onSurfaceVariant));
  col->addWidget(end);
  // An open label adds this row and also turns off both "view album" rows further down.
  if (r.openLabel) {
    auto* open = answerRow(box, *r.openLabel, PlayChoice::Open);
    open->setLeadingIcon(kOpenIcon);
    col->addWidget(open);
  }
  // Navigation entries close the sheet with no answer, then navigate.
  const auto navigate = [](std::function<void()> go) {
    return [go] {
      go();
      // The invalid value makes showPlayChoiceSheet() report no choice, so its caller does not
      // play anything on top of the navigation.
      return QVariant();
    };
  };
  if (r.track && subsongs && r.track->subsongCount.value_or(0) > 1) {
    // The click comes after this function has returned, so the row keeps its own copy of the
    // track.
    const TrackRecord track = *r.track;
    auto* row = choiceRow(box, t.playerViewSubsongs(),
                          navigate([track, subsongs] { subsongs->openSubsongsOfTrack(track); }));
    row->setSubtitle(t.subsongCount(*track.subsongCount));
    row->setLeadingIcon(kSubsongsIcon);
    col->addWidget(row);
  }
  // An album row needs a non-empty album name, which is both its subtitle and part of what is
  // opened.
  if (!r.openLabel && r.track && albums && r.track->metaAlbum && !r.track->metaAlbum->isEmpty()) {
    const TrackRecord tr = *r.track;
    auto* row = choiceRow(box, t.trackOptionsViewAlbum(), navigate([tr, albums] {
                            albums->openAlbum(
                                nullptr, {*tr.metaAlbum, tr.albumId, tr.platformName,
                                          tr.collectionSlug.value_or(QString()), tr.artworkUrl});
                          }));
    row->setSubtitle(*tr.metaAlbum);
    row->setLeadingIcon(kAlbumIcon);
    col->addWidget(row);
  }
  if (r.result && subsongs && !r.result->songId.contains(QLatin1Char('#')) &&
      r.result->subsongCount.value_or(0) > 1) {
    SearchResult whole = *r.result;
    // The list is opened for the whole result: one resolved to subsong index 3 is passed on as
    // unresolved with index 0.
    if (whole.resolvedSubsong) {
      SearchResult::Changes c;
      c.resolvedSubsong = false;
      c.subsongIdx = 0;
      whole = whole.copyWith(c);
    }
    auto* row = choiceRow(box, t.playerViewSubsongs(),
                          navigate([whole, subsongs] { subsongs->openSubsongs(whole); }));
    // The count comes from the request; the test above has made sure that it is present and over
    // 1.
    row->setSubtitle(t.subsongCount(*r.result->subsongCount));
    row->setLeadingIcon(kSubsongsIcon);
    col->addWidget(row);
  }
  if (!r.openLabel && r.result && albums && r.result->album && !r.result->album->isEmpty()) {
    const SearchResult row0 = *r.result;
    auto* row = choiceRow(box, t.trackOptionsViewAlbum(), navigate([row0, albums] {
                            albums->openAlbum(nullptr, {*row0.album, row0.albumId, row0.platform,
                                                        row0.collection, row0.artworkUrl});
                          }));
    row->setSubtitle(*r.result->album);
    row->setLeadingIcon(kAlbumIcon);
    col->addWidget(row);
  }
  return box;
}

// False only when there is a player and it is not busy. With no app or no player the sheet is
// shown.
bool playChoiceAsks(const AppContext* app) { return !(app && app->play && !app->play->busy()); }

QCoro::Task<std::optional<PlayChoice>> showPlayChoiceSheet(QPointer<QWidget> context,
                                                           PlayChoiceRequest request,
                                                           const AppContext* app) {
  if (!playChoiceAsks(app)) co_return PlayChoice::Now;
  // The widget may be gone by the time the coroutine runs; that counts as no choice.
  if (!context) co_return std::nullopt;
  QFuture<QVariant> answer = ModalSheet::ask(context, buildPlayChoiceSheet(request, app));
  const QVariant v = co_await answer;
  // Has to come before toInt(): an invalid value converts to 0, which is the number of
  // PlayChoice::Now, so a sheet finished without an answer would start playing.
  if (!v.isValid()) co_return std::nullopt;
  co_return static_cast<PlayChoice>(v.toInt());
}
