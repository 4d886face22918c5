/*
 * Shows podium places and lets the user act on them. PodiumBadge paints through paintPodiumBadge,
 * which delegates can share, and a click goes to openPodium, which picks a page and asks the
 * context's router for it. The filter picker is a column of rows that finish their ModalSheet with
 * a number, which showPodiumPicker awaits and hands on. paintMedal stands apart and draws a
 * ranking's disc.
 */
#include "blocks/podium_widgets.h"

#include <QCoro/QCoroFuture>
#include <algorithm>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "catalogue/playlist_records.h"
#include "l10n/app_localizations.h"
#include "blocks/catalogue_routes.h"
#include "ui/app_icons.h"
#include "ui/list_row.h"
#include "ui/modal_sheet.h"
#include "ui/theme.h"

void paintPodiumBadge(QPainter& p, const QRectF& box, const CompoPodium& podium) {
  AppIcons::paint(p, box, kPodiumIcon, podiumColour(podium.rank));
}

PodiumBadge::PodiumBadge(const CompoPodium& podium, int size, const AppContext& app,
                         QWidget* parent)
    : QWidget(parent), podium_(podium), app_(app), size_(size) {
  setFixedSize(size, size);
  setToolTip(podiumLabel(podium));
  setCursor(Qt::PointingHandCursor);
}

void PodiumBadge::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintPodiumBadge(p, QRectF(rect()), podium_);
}

// Acts on release and only inside the badge, so dragging off before letting go cancels the click.
void PodiumBadge::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && rect().contains(e->pos())) openPodium(this, podium_, app_);
}

// The playlist takes precedence over the competition. If it has an id but no route, nothing opens;
// the competition is not tried instead.
void openPodium(QWidget* context, const CompoPodium& podium, const AppContext& app) {
  if (podium.playlistId && !podium.playlistId->isEmpty()) {
    Router* router = app.route(Route::CataloguePlaylist);
    if (!router) return;
    // A Playlist filled in only as far as the podium knows it: the id, and the playlist's name or
    // else the competition's.
    Playlist playlist;
    playlist.id = *podium.playlistId;
    playlist.name = podium.playlistName.value_or(podium.competitionName.value_or(QString()));
    playlist.reviewStatus = QStringLiteral("private");
    router->openPodiumPlaylist(context, playlist);
    return;
  }
  if (Router* router = podium.competitionId ? app.route(Route::Competition) : nullptr)
    router->openCompetition(
        context, *podium.competitionId,
        podium.competitionName.value_or(podium.playlistName.value_or(QString())));
}

// Rows answer their value: -1, 0, then 1 to 3. The row's handler captures that value by copy,
// because the locals of this function are gone when it is clicked.
QWidget* buildPodiumPicker(const PodiumCounts& counts, std::optional<int> current) {
  const AppLocalizations& t = l10n();
  auto* box = new QWidget;
  auto* col = new QVBoxLayout(box);
  col->setContentsMargins(0, 0, 0, 8);
  col->setSpacing(0);
  const auto add = [&](int value, const QString& label, std::optional<qint64> count) {
    auto* row = new ListRow(label, box);
    if (value < 0)
      row->setLeadingIcon(0xE5C3, Theme::current().onSurfaceVariant);
    else
      row->setLeadingIcon(kPodiumIcon, value == 0 ? Theme::current().primary : podiumColour(value));
    if (count) row->setTrailingText(QString::number(*count));
    // No filter and a negative one both mark the first row. With current = 2 only the second place
    // is marked.
    row->setSelectedRow(value < 0 ? !current || *current < 0 : current == value);
    QObject::connect(row, &ListRow::clicked, row, [row, value] {
      if (ModalSheet* sheet = ModalSheet::of(row)) sheet->finish(value);
    });
    col->addWidget(row);
  };
  add(-1, t.searchFilterAll(), std::nullopt);
  add(0, t.searchPodiumAny(), podiumTotal(counts));
  for (int place = 1; place <= 3; ++place) add(place, podiumRankLabel(place), counts.value(place));
  return box;
}

QCoro::Task<std::optional<int>> showPodiumPicker(QPointer<QWidget> context, PodiumCounts counts,
                                                 std::optional<int> current) {
  // Tested before the content is built, as that has no parent yet to delete it.
  if (!context) co_return std::nullopt;
  QFuture<QVariant> answer = ModalSheet::ask(context, buildPodiumPicker(counts, current));
  const QVariant v = co_await answer;
  // An invalid value would convert to 0 and turn a dismissal into the "any place" filter.
  if (!v.isValid()) co_return std::nullopt;
  co_return v.toInt();
}

// The disc is the largest centred square of the box: 40 x 20 gives a side of 20, starting 10 in
// from the left, with an 11 pixel figure. Below 8 pixels the figure shrinks no further.
void paintMedal(QPainter& p, const QRectF& box, qint64 place, const QFont& base) {
  static const QColor kMetals[] = {QColor(0xF2, 0xC1, 0x2E), QColor(0xC4, 0xCA, 0xD1),
                                   QColor(0xCD, 0x7F, 0x32)};
  const qreal side = std::min(box.width(), box.height());
  const QRectF disc(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  // The clamp only keeps the index inside the table. Place 2 takes entry 1; place 5 would get the
  // third metal but still show a 5.
  p.setBrush(kMetals[std::clamp<qint64>(place, 1, 3) - 1]);
  p.drawEllipse(disc);
  QFont f = base;
  f.setPixelSize(std::max(8, int(side * 0.55)));
  f.setWeight(QFont::Bold);
  p.setFont(f);
  p.setPen(QColor(0x3A, 0x2A, 0x00));
  p.drawText(disc, Qt::AlignCenter, QString::number(place));
  p.restore();
}
