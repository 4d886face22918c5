/*
 * Turns catalogue records into RowFace values and shows them as list rows that can be painted,
 * clicked, spoken and used from the keyboard. The delegate asks its face function afresh for each
 * size, paint, click and tooltip, so it keeps only what a face cannot tell, such as the busy rows
 * and the last painted podium badges. Button clicks, row clicks and button entries of the row menu
 * all reach the list's onClick with a part number. To play an album, the coroutines at the end
 * mark the row busy, ask how to play, load the tracks and hand them to the play intents.
 */
#include "blocks/result_lists.h"

#include "blocks/album_list_play.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QToolTip>

#include "blocks/browse_glyphs.h"
#include "l10n/app_localizations.h"
#include "platform/app_log.h"
#include "blocks/album_list_play.h"
#include "player/artwork_images.h"
#include "player/artwork_list_images.h"
#include "player/artwork_paint.h"
#include "blocks/catalogue_texts.h"
#include "blocks/library_markers.h"
#include "blocks/play_choice_sheet.h"
#include "blocks/podium_widgets.h"
#include "ui/app_icons.h"
#include "ui/app_menu.h"
#include "ui/app_snack.h"
#include "ui/paged_list_view.h"
#include "ui/row_keys.h"
#include "ui/row_paint.h"
#include "ui/title_sweep.h"
#include "ui/theme.h"

using namespace browse_glyphs;

namespace {

constexpr uint kChevron = 0xE15F;
constexpr uint kVideo = 0xE04B;
constexpr uint kPlay = 0xE037;
constexpr uint kGroup = 0xF233;
constexpr uint kPlaylist = 0xE03D;
constexpr uint kProduction = 0xE02C;
constexpr uint kLocalCopy = 0xF090;
constexpr uint kListLibraryMark = 0xE866;
// Side of a button's square. Painting, hit testing and the space left for texts all count in this
// unit, so a button is clickable where it is drawn.
constexpr int kListButton = 36;
const QColor kAmber(255, 179, 0);

// Empty parts are dropped before joining, so a fact that is not known leaves no doubled separator:
// "A", "", "B" gives "A  ·  B".
QString joinDots(const QStringList& parts, const QString& sep = QStringLiteral("  ·  ")) {
  QStringList kept;
  for (const QString& p : parts)
    if (!p.isEmpty()) kept << p;
  return kept.join(sep);
}

}  // namespace

// A reason this code does not recognise gives no label, so the row shows no badge instead of the
// raw key.
std::optional<QString> matchReasonLabel(const std::optional<QString>& reason) {
  if (!reason) return std::nullopt;
  const AppLocalizations& t = l10n();
  if (*reason == QLatin1String("via_artist")) return t.searchViaArtist();
  if (*reason == QLatin1String("via_album")) return t.searchViaAlbum();
  if (*reason == QLatin1String("via_song")) return t.searchViaSong();
  return std::nullopt;
}

// A negative total means it is not known, and the text then depends on whether more pages follow.
// A known total wins over hasMore; 200 as a lower bound is written "200+".
QString countBarText(qint64 shown, qint64 total, bool lowerBound, bool hasMore) {
  const AppLocalizations& t = l10n();
  if (total >= 0)
    return t.countTotal(shown,
                        QString::number(total) + (lowerBound ? QStringLiteral("+") : QString()));
  if (hasMore) return t.countLoadingMore(shown);
  return t.countComplete(shown);
}

ArtworkRef albumArtworkRef(const ArtistAlbum& a) {
  ArtworkRef ref;
  ref.url = a.artworkUrl.value_or(QString());
  ref.album = a.album;
  ref.fileName = a.formatExt.value_or(QString());
  ref.platformName = a.platform.value_or(QString());
  return ref;
}

// The facts line is appended even when it is empty, so an album row always has room for one line.
// The song count is added only in the artist form.
RowFace albumFace(const ArtistAlbum& a, bool playButton, bool artistForm) {
  const AppLocalizations& t = l10n();
  RowFace f;
  f.lead = RowFace::Lead::Artwork;
  f.artwork = albumArtworkRef(a);
  f.title = a.album;
  f.video = a.hasVideo;
  f.podium = a.compoPodium;
  QStringList facts{artistForm ? a.qualifier() : albumQualifier(a)};
  if (artistForm && a.songCount > 0) facts << t.browseLoadedSongs(a.songCount);
  facts << albumSizeLabel(a).value_or(QString());
  if (a.rating) facts << ratingLabel(*a.rating);
  if (const auto top = topPercent(a.popularity)) facts << t.statsTopPercent(*top);
  f.lines.append({joinDots(facts), false});
  if (!a.aliases.isEmpty()) {
    QStringList names;
    for (const AlbumAlias& alias : a.aliases) names << alias.label();
    f.lines.append({t.albumAka(names.join(QStringLiteral(" · "))), true});
  }
  f.badge = matchReasonLabel(a.matchReason).value_or(QString());
  // The markers may not exist, and then both marks stay off. They are read each time a face is
  // made, so a repaint after LibraryMarkers::changed is enough to bring them up to date.
  if (LibraryMarkers* m = LibraryMarkers::instance()) {
    f.localCopy = m->hasLocalAlbum(a.album);
    f.inLibrary = m->albumInLibrary(a.album, a.albumId);
  }
  // Button ids share one int with kRowClick (-1) and kPodium (-2) in what partAt returns, so an id
  // must never be one of those two.
  if (playButton) f.buttons.append({0, kPlay, t.albumPlayAlbum()});
  return f;
}

RowFace artistFace(const ArtistResult& a) {
  const AppLocalizations& t = l10n();
  RowFace f;
  f.lead = RowFace::Lead::Remote;
  f.remoteUrl = a.artworkUrl.value_or(QString());
  f.icon = kPerson;
  f.round = true;
  f.leadPx = 40;
  f.title = a.name;
  QStringList facts;
  // The real name is left out when it equals the title, which would otherwise be shown twice in
  // the row.
  if (a.realName && !a.realName->isEmpty() && *a.realName != a.name) facts << *a.realName;
  if (a.country && !a.country->isEmpty()) facts << *a.country;
  if (a.songCount > 0) facts << t.browseLoadedSongs(a.songCount);
  if (a.albumCount > 0) facts << t.searchAlbumsCount(a.albumCount);
  if (!facts.isEmpty()) f.lines.append({facts.join(QStringLiteral(" · ")), false});
  f.badge = matchReasonLabel(a.matchReason).value_or(QString());
  return f;
}

// The lead stays at its default, Icon, without an iconColor, so paint draws the group icon on the
// placeholder tile, here a 40 px circle.
RowFace groupFace(const GroupSearchResult& g) {
  const AppLocalizations& t = l10n();
  RowFace f;
  f.icon = kGroup;
  f.round = true;
  f.leadPx = 40;
  f.title = g.name;
  f.video = g.videoCount > 0;
  QStringList facts;
  if (g.memberCount > 0) facts << t.groupMembersCount(g.memberCount);
  if (g.songCount > 0) facts << t.browseLoadedSongs(g.songCount);
  if (g.productionCount > 0)
    facts << t.searchTabWithCount(t.tabProductions(), QString::number(g.productionCount));
  if (!facts.isEmpty()) f.lines.append({facts.join(QStringLiteral(" · ")), false});
  return f;
}

RowFace playlistFace(const Playlist& p, bool playButton) {
  const AppLocalizations& t = l10n();
  RowFace f;
  f.lead = RowFace::Lead::Remote;
  f.remoteUrl = p.coverUrl.value_or(QString());
  f.icon = kPlaylist;
  f.title = p.name;
  QStringList facts{t.statsTrackCount(p.trackCount)};
  if (p.authorName && !p.authorName->isEmpty()) facts << t.playlistByAuthor(*p.authorName);
  // At most three tags are shown. They are joined first with single spaces around the dot and so
  // count as one fact beside the wider separators of joinDots.
  if (!p.tags.isEmpty()) facts << p.tags.mid(0, 3).join(QStringLiteral(" · "));
  f.lines.append({joinDots(facts), false});
  f.badge = matchReasonLabel(p.matchReason).value_or(QString());
  if (playButton) f.buttons.append({0, kPlay, t.browsePlayPlaylist()});
  return f;
}

RowFace productionFace(const ProductionSearchRow& r) {
  const AppLocalizations& t = l10n();
  RowFace f;
  f.lead = RowFace::Lead::Remote;
  f.remoteUrl = r.production.artworkUrl.value_or(QString());
  f.icon = kProduction;
  f.title = r.production.title.value_or(QString());
  f.video = r.hasVideo;
  QStringList facts{r.production.subtitle()};
  if (r.songCount > 0) facts << t.statsTrackCount(r.songCount);
  // Unlike an album, a production with no facts gets no line at all, and its title is then centred
  // alone.
  if (const QString line = joinDots(facts); !line.isEmpty()) f.lines.append({line, false});
  // A production without tracks but with a video opens the video directly.
  if (r.songCount == 0 && r.hasVideo) {
    f.chevron = false;
    // With neither tooltip nor menu text, this button shows no tip and is left out of the menu of
    // showRowButtonsMenu.
    f.buttons.append({0, kPlay, QString()});
  }
  return f;
}

RowFace localFace(const LocalMatch& m) {
  RowFace f;
  f.lead = RowFace::Lead::Artwork;
  f.leadPx = 40;
  f.artwork.url = m.second.artworkUrl.value_or(QString());
  f.artwork.album = m.second.metaAlbum.value_or(QString());
  f.artwork.localFilePath = m.second.filePath;
  // Takes what follows the last slash: "/music/a/b.mod" gives "b.mod".
  f.artwork.fileName = m.second.filePath.section(QLatin1Char('/'), -1);
  f.artwork.platformName = m.second.platformName.value_or(QString());
  f.title = m.second.displayTitle();
  f.lines.append({m.first, false});
  f.chevron = false;
  return f;
}

// The initial wins over the icon, and with neither only the disc is drawn. Without an explicit
// size the initial takes 0.36 of the height in points, so a 40 px disc gets 14.4 pt.
void paintAvatar(QPainter& p, const QRectF& rect, const QString& initial, uint icon,
                 double initialPt) {
  const ColorScheme& s = Theme::current();
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(s.primaryContainer);
  p.drawEllipse(rect);
  if (!initial.isEmpty()) {
    QFont f = p.font();
    f.setPointSizeF(initialPt > 0 ? initialPt : rect.height() * 0.36);
    f.setWeight(QFont::Bold);
    p.setFont(f);
    p.setPen(s.onPrimaryContainer);
    p.drawText(rect, Qt::AlignCenter, initial);
  } else if (icon) {
    const QPointF c = rect.center();
    AppIcons::paint(p, QRectF(c.x() - 10, c.y() - 10, 20, 20), icon, s.onPrimaryContainer);
  }
  p.restore();
}

// Leading blanks are trimmed first, so " ada" gives "A", and a name of blanks only gives "?".
QString avatarInitial(const QString& name) {
  const QString t = name.trimmed();
  return t.isEmpty() ? QStringLiteral("?") : t.left(1).toUpper();
}

// ---------------------------------------------------------------- delegate

ResultRowDelegate::ResultRowDelegate(FaceOf faceOf, QObject* parent)
    : QStyledItemDelegate(parent),
      faceOf_(std::move(faceOf)),
      images_(new ArtworkListImages(this)) {}

QString spokenFace(const RowFace& face) {
  QStringList parts{face.title};
  for (const RowFace::Line& line : face.lines)
    if (!line.text.isEmpty()) parts << line.text;
  if (!face.badge.isEmpty()) parts << face.badge;
  return parts.join(QStringLiteral(", "));
}

// The text callback is handed to the model, which may outlive this delegate. The guarded pointer
// makes a late call return an empty text instead of reaching a deleted object.
void ResultRowDelegate::nameRows(PagedListModel* model) {
  if (!model) return;
  QPointer<ResultRowDelegate> self(this);
  model->setItemText([self, model](int row) {
    const std::optional<RowFace> face = self ? self->faceOf_(model->index(row)) : std::nullopt;
    return face ? spokenFace(*face) : QString();
  });
}

// Persistent indexes keep the mark on the same row when rows are inserted or moved above it. This
// only changes the set, so the caller must also update the viewport for the spinner to appear or
// go.
void ResultRowDelegate::setBusy(const QModelIndex& index, bool busy) {
  if (busy)
    busy_.insert(QPersistentModelIndex(index));
  else
    busy_.remove(QPersistentModelIndex(index));
}

bool ResultRowDelegate::busy(const QModelIndex& index) const {
  return busy_.contains(QPersistentModelIndex(index));
}

// Must add up the same fonts and gaps as paint, or texts would be cut or overlap the next row.
// With a title height of 18 and two small lines of 15, h is 18 + 16 + 2 × 17 = 68, above the 48 +
// 16 = 64 that the picture needs.
QSize ResultRowDelegate::sizeHint(const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
  if (index.data(PagedListModel::FooterRole).toBool())
    return {option.rect.width(), kPagedFooterHeight};
  const auto face = faceOf_(index);
  // A row without a face takes no height, and paint draws nothing for it.
  if (!face) return {0, 0};
  const QFontMetrics fm(option.font);
  const QFont small = fontAt(option.font, option.font.pointSizeF() * 0.86);
  int h = fm.height() + 16 + int(face->lines.size()) * (QFontMetrics(small).height() + 2);
  if (!face->badge.isEmpty()) h += QFontMetrics(fontAt(option.font, 7.5)).height() + 4;
  return {option.rect.width(), std::max(h, face->leadPx + 16)};
}

// Here i counts from the right, while face.buttons runs from the left, so callers pass size - 1 -
// index. For a row ending at x = 399, i = 0 covers 332 to 367 and i = 1 covers 296 to 331.
QRect ResultRowDelegate::buttonRect(const QRect& row, int i) const {
  // Buttons stand right to left, the chevron's room kept at the end.
  const int right = row.right() - 8 - 24 - i * kListButton;
  return QRect(right - kListButton + 1, row.top() + (row.height() - kListButton) / 2, kListButton, kListButton);
}

std::optional<QRectF> ResultRowDelegate::podiumRect(const QModelIndex& index) const {
  const auto it = podiums_.constFind(QPersistentModelIndex(index));
  if (it == podiums_.cend()) return std::nullopt;
  return *it;
}

// Buttons are tested before the podium badge, and whatever is left counts as the row itself. The
// badge is hit only where paint last recorded it, with 3 px added on each side, which turns its 15
// px into a 21 px target.
int ResultRowDelegate::partAt(const QModelIndex& index, const QRect& row, const RowFace& face,
                              const QPoint& pos) const {
  for (int i = 0; i < face.buttons.size(); ++i)
    if (buttonRect(row, int(face.buttons.size()) - 1 - i).contains(pos)) return face.buttons[i].id;
  if (face.podium) {
    const auto it = podiums_.constFind(QPersistentModelIndex(index));
    if (it != podiums_.cend() && it->adjusted(-3, -3, 3, 3).contains(pos)) return kPodium;
  }
  return kRowClick;
}

// Works from the outside in: picture and its marks on the left, buttons and chevron on the right,
// then the texts in the width that remains. Both early returns come before save(), so each save()
// meets its restore() and no font, pen or hint leaks into the next row.
void ResultRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
  if (index.data(PagedListModel::FooterRole).toBool()) {
    paintPagedFooter(*p, option.rect);
    return;
  }
  const auto face = faceOf_(index);
  if (!face) return;
  const ColorScheme& s = Theme::current();
  const QRect r = option.rect;
  p->save();
  p->setRenderHint(QPainter::Antialiasing);
  p->setRenderHint(QPainter::SmoothPixmapTransform);
  if (option.state & QStyle::State_MouseOver) paintRowHover(*p, r);

  // Leading picture.
  const QRect lead(r.left() + 16, r.top() + (r.height() - face->leadPx) / 2, face->leadPx,
                   face->leadPx);
  const qreal radius = face->round ? face->leadPx / 2.0 : 6;
  const qreal dpr = p->device() ? p->device()->devicePixelRatioF() : 1.0;
  QImage picture;
  if (face->lead == RowFace::Lead::Artwork) {
    picture = images_->image(face->artwork, artworkPixelSize(lead.size(), dpr));
  } else if (face->lead == RowFace::Lead::Remote && !face->remoteUrl.isEmpty()) {
    const ArtworkSource src = ArtworkSource::remote(face->remoteUrl);
    const QSize px = artworkPixelSize(lead.size(), dpr);
    // On a miss the picture is requested and this pass draws the placeholder. The ready signal
    // connected in makeResultListView repaints the view, and that paint finds it in the cache.
    if (const auto cached = ArtworkImages::instance().cached(src, px))
      picture = *cached;
    else
      ArtworkImages::instance().request(src, px);
  }
  // The order decides what stands in. An Icon lead without its own colour, and any Artwork or
  // Remote lead whose picture is not there yet, falls through to the placeholder tile with the
  // face's icon on it.
  if (face->lead == RowFace::Lead::Avatar) {
    paintAvatar(*p, lead, face->initial, face->icon, face->initialPt);
  } else if (face->lead == RowFace::Lead::Icon && face->iconColor) {
    AppIcons::paint(*p, QRectF(lead).adjusted(lead.width() * 0.2, lead.height() * 0.2,
                                              -lead.width() * 0.2, -lead.height() * 0.2),
                    face->icon, *face->iconColor);
  } else if (!picture.isNull()) {
    drawArtwork(*p, lead, picture, ArtworkFit::Cover, radius);
  } else {
    paintArtworkPending(*p, lead, radius);
    if (face->icon)
      AppIcons::paint(*p,
                      QRectF(lead).adjusted(lead.width() * 0.22, lead.height() * 0.22,
                                            -lead.width() * 0.22, -lead.height() * 0.22),
                      face->icon, s.onSurfaceVariant);
  }
  if (face->localCopy) {
    // QRect::right() is the last pixel inside, so going back 17 with a size of 18 sets the mark
    // flush in the corner. For a lead covering x 16 to 63, the mark runs from 46 to 64.
    const QRectF badge(lead.right() - 17, lead.bottom() - 17, 18, 18);
    QPainterPath path;
    path.addRoundedRect(badge, 4, 4);
    p->fillPath(path, withOpacity(s.surface, 210 / 255.0));
    AppIcons::paint(*p, badge.adjusted(2, 2, -2, -2), kLocalCopy, s.primary);
  }
  if (face->inLibrary)
    AppIcons::paint(*p, QRectF(lead.right() - 16 - 1, lead.top() + 2, 16, 16), kListLibraryMark,
                    kAmber);

  // Trailing buttons and the chevron.
  for (int i = 0; i < face->buttons.size(); ++i) {
    const QRect b = buttonRect(r, int(face->buttons.size()) - 1 - i);
    // Busy is kept per row, not per button, so every button of the row turns into a spinner at
    // once.
    if (busy(index))
      paintPagedFooter(*p, b);
    else if (face->buttons[i].paint)
      face->buttons[i].paint(*p, QRectF(b).adjusted(8, 8, -8, -8));
    else
      paintRowIconButton(*p, b, face->buttons[i].icon, s.onSurfaceVariant, 22, false);
  }
  if (face->chevron)
    AppIcons::paint(*p, QRectF(r.right() - 8 - 20, r.top() + (r.height() - 20) / 2.0, 20, 20),
                    kChevron, s.onSurfaceVariant);

  // Texts.
  const int textLeft = lead.right() + 17;
  // Keeps clear of the chevron's room and all the buttons, plus a 4 px gap. The chevron's room is
  // kept even when the face has none, so buttons line up across rows. With right at 399 and one
  // button, texts end at 327.
  int textRight = r.right() - 8 - 24 - int(face->buttons.size()) * kListButton - 4;
  if (!face->trailingText.isEmpty()) {
    const QFont trailing = fontAt(option.font, option.font.pointSizeF() * 0.86);
    const int w = QFontMetrics(trailing).horizontalAdvance(face->trailingText);
    p->setFont(trailing);
    p->setPen(s.onSurfaceVariant);
    p->drawText(QRect(textRight - w, r.top(), w, r.height()), Qt::AlignVCenter | Qt::AlignRight,
                face->trailingText);
    // Trailing text takes its width from the title and lines, with an 8 px gap, so the two never
    // overlap.
    textRight -= w + 8;
  }
  const int width = std::max(0, textRight - textLeft);
  const QFont titleFont = option.font;
  const QFont small = fontAt(option.font, option.font.pointSizeF() * 0.86);
  const QFont tiny = fontAt(option.font, 7.5);
  const int lineH = QFontMetrics(titleFont).height();
  const int smallH = QFontMetrics(small).height();
  const int badgeH = face->badge.isEmpty() ? 0 : QFontMetrics(tiny).height() + 4;
  const int block = lineH + int(face->lines.size()) * (smallH + 2) + badgeH;
  // Centres title, lines and badge as one block. In a 64 px row, a title of 18 and one line of 15
  // + 2 make 35, so the block starts 14 px down.
  int y = r.top() + (r.height() - block) / 2;
  // The room for the marks is set aside before the title is drawn, so a long title is shortened
  // and does not push them out. With both marks that is 21 + 20 = 41 px, leaving 159 of a 200 px
  // width.
  int marks = (face->podium ? 15 + 6 : 0) + (face->video ? 14 + 6 : 0);
  const int used =
      drawRowTitle(*p, option, index, QRect(textLeft, y, std::max(0, width - marks), lineH),
                   face->title, titleFont, s.onSurface);
  int mx = textLeft + used + 6;
  if (face->podium) {
    const QRectF badge(mx, y + (lineH - 15) / 2.0, 15, 15);
    paintPodiumBadge(*p, badge, *face->podium);
    // Recorded here because the position depends on the width the title really took. partAt relies
    // on it for clicks and tooltips, so a badge not painted yet cannot be hit.
    podiums_.insert(QPersistentModelIndex(index), badge);
    mx += 15 + 6;
  }
  if (face->video)
    AppIcons::paint(*p, QRectF(mx, y + (lineH - 14) / 2.0, 14, 14), kVideo, s.primary);
  y += lineH;
  for (const RowFace::Line& line : face->lines) {
    QFont f = small;
    f.setItalic(line.italic);
    drawElided(*p, QRect(textLeft, y + 2, width, smallH), line.text, f, s.onSurfaceVariant);
    y += smallH + 2;
  }
  if (!face->badge.isEmpty()) {
    const QFontMetrics tm(tiny);
    // Starting 2 px down with the text height plus 2, the pill fills exactly the height plus 4
    // that badgeH and sizeHint count for it.
    const QRectF pill(textLeft, y + 2, tm.horizontalAdvance(face->badge) + 12, tm.height() + 2);
    QPainterPath path;
    path.addRoundedRect(pill, 6, 6);
    p->fillPath(path, s.tertiaryContainer);
    p->setFont(tiny);
    p->setPen(s.onTertiaryContainer);
    p->drawText(pill, Qt::AlignCenter, face->badge);
  }
  p->restore();
}

// The click is reported on release, at the part under the pointer at that time. Left presses and
// double clicks are only consumed, and events that are not left mouse events get false.
bool ResultRowDelegate::editorEvent(QEvent* event, QAbstractItemModel*,
                                    const QStyleOptionViewItem& option, const QModelIndex& index) {
  const auto face = faceOf_(index);
  if (!face) return false;
  auto* me = dynamic_cast<QMouseEvent*>(event);
  if (!me || me->button() != Qt::LeftButton) return false;
  if (event->type() == QEvent::MouseButtonRelease && option.rect.contains(me->pos())) {
    const int part = partAt(index, option.rect, *face, me->position().toPoint());
    // The podium is opened here and never reported through clicked. Without a context the click is
    // still consumed, so it does not turn into a row click.
    if (part == kPodium) {
      if (podiumContext_)
        openPodium(const_cast<QWidget*>(option.widget), *face->podium, *podiumContext_);
      return true;
    }
    // Only the buttons of a busy row ignore the press; a click on the row itself still goes
    // through.
    if (part != kRowClick && busy(index)) return true;
    emit clicked(index, part);
    return true;
  }
  return event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick;
}

// Uses the same partAt as the clicks, so the tip names what a click there would do. Over a part
// without a tip, the one still showing is hidden.
bool ResultRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                  const QStyleOptionViewItem& option, const QModelIndex& index) {
  const auto face = faceOf_(index);
  if (!face || event->type() != QEvent::ToolTip) return false;
  const int part = partAt(index, option.rect, *face, event->pos());
  QString tip;
  for (const RowFace::Button& b : face->buttons)
    if (b.id == part) tip = b.tooltip;
  // partAt gives kPodium only when the face has a podium, which is what allows the dereference.
  if (part == kPodium) tip = podiumLabel(*face->podium);
  if (tip.isEmpty())
    QToolTip::hideText();
  else
    QToolTip::showText(event->globalPos(), tip, view);
  return true;
}

void showRowButtonsMenu(QAbstractItemView* view, ResultRowDelegate* delegate,
                        const QModelIndex& index) {
  const std::optional<RowFace> face = delegate->faceAt(index);
  if (!face) return;
  auto* menu = new AppMenu(view);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  // popup() returns at once, so the entries run after this function has ended, when the model may
  // have changed or the delegate gone. They therefore hold a persistent index, a guarded delegate
  // and copies, and check them when chosen.
  const QPersistentModelIndex row(index);
  QPointer<ResultRowDelegate> guard(delegate);
  for (const RowFace::Button& b : face->buttons) {
    const QString text = b.menuText.isEmpty() ? b.tooltip : b.menuText;
    if (text.isEmpty()) continue;  // a mark whose state is not known yet
    QAction* a = menu->addAction(text, view, [guard, row, id = b.id] {
      // A row at work (an album starting) takes no second press.
      if (guard && row.isValid() && !guard->busy(row)) emit guard->clicked(row, id);
    });
    // A button that paints itself gets no menu icon, as its painter would not match the plain
    // glyph.
    if (b.icon && !b.paint)
      a->setIcon(AppIcons::icon(b.icon, Theme::current().onSurfaceVariant, 20));
  }
  if (face->podium && delegate->podiumContext()) {
    const CompoPodium podium = *face->podium;
    menu->addAction(podiumLabel(podium), view, [view, guard, podium] {
      // The context is read again from the delegate when the entry is chosen, so a change or
      // removal of it while the menu is open counts.
      if (const AppContext* app = guard ? guard->podiumContext() : nullptr)
        openPodium(view, podium, *app);
    });
  }
  // A menu that is never shown never closes, so WA_DeleteOnClose would not free it.
  if (menu->actions().isEmpty()) {
    delete menu;
    return;
  }
  // The menu is opened by key, with no pointer position to use, so it appears at the middle of the
  // row.
  menu->popup(view->viewport()->mapToGlobal(view->visualRect(index).center()));
}

// ---------------------------------------------------------------- lists

PagedListView* makeResultListView(PagedListModel* model, ResultRowDelegate::FaceOf faceOf,
                                  const QString& emptyText,
                                  std::function<void(const QModelIndex&, int)> onClick,
                                  QWidget* parent) {
  auto* list = new PagedListView(parent);
  // Parented to the view, because setItemDelegate does not take ownership. The delegate thus lives
  // as long as its view.
  auto* delegate = new ResultRowDelegate(std::move(faceOf), list->view());
  TitleSweep::attach(list->view());
  delegate->setObjectName(QStringLiteral("resultRows"));
  list->view()->setItemDelegate(delegate);
  list->setModel(model);
  delegate->nameRows(model);
  auto* empty = new QLabel(emptyText);
  empty->setAlignment(Qt::AlignCenter);
  empty->setContentsMargins(24, 24, 24, 24);
  empty->setTextFormat(Qt::PlainText);
  list->setEmptyWidget(empty);
  list->setCountText([](qint64 shown, const PagedListModel::Paging& paging) {
    return countBarText(shown, paging.total, paging.totalIsLowerBound, paging.hasMore);
  });
  QListView* view = list->view();
  // The list is the context object of this and the following connections, so they end with it.
  // That matters most for ArtworkImages and LibraryMarkers, which are shared and do not belong to
  // this list.
  QObject::connect(delegate, &ResultRowDelegate::clicked, list,
                   [onClick](const QModelIndex& index, int part) { onClick(index, part); });
  rowkeys::install(
      view, [onClick](const QModelIndex& index) { onClick(index, ResultRowDelegate::kRowClick); },
      [view, delegate](const QModelIndex& index) { showRowButtonsMenu(view, delegate, index); });
  // Repaints the whole visible area without working out which rows changed. Faces are rebuilt
  // while painting, so new pictures and marks show up without any change to the model.
  const auto repaint = [view] { view->viewport()->update(); };
  QObject::connect(delegate->images(), &ArtworkListImages::updated, list, repaint);
  QObject::connect(&ArtworkImages::instance(), &ArtworkImages::ready, list, repaint);
  if (LibraryMarkers* markers = LibraryMarkers::instance())
    QObject::connect(markers, &LibraryMarkers::changed, list, repaint);
  return list;
}

// Gives null when the view carries another kind of delegate.
ResultRowDelegate* resultDelegateOf(PagedListView* list) {
  return qobject_cast<ResultRowDelegate*>(list->view()->itemDelegate());
}

// The arguments are taken by value because the coroutine goes on after its caller has returned.
// app is a bare pointer and must stay valid until the end. After each wait the context is checked,
// so nothing starts playing for a page that has been closed; a dismissed sheet or an empty result
// also ends it quietly.
QCoro::Task<void> playAlbumFromList(QPointer<QWidget> context, QString album, QString collection,
                                    std::optional<QString> platform, const AppContext* app) {
  PlayChoiceRequest request;
  request.title = album;
  QStringList line{QuavenDb::collectionLabel(collection)};
  if (platform && !platform->isEmpty()) line << *platform;
  request.subtitle = line.join(QStringLiteral(" · "));
  QWidget* messenger = AppSnack::rootWindow() ? AppSnack::rootWindow() : context.data();
  try {
    auto asking = showPlayChoiceSheet(context, request, app);
    const std::optional<PlayChoice> choice = co_await asking;
    if (!choice || !context) co_return;
    CatalogueFilters f;
    f.albumName = album;
    f.collection = collection;
    f.platform = platform;
    // Sorted by position so that the queue follows the album's track order.
    f.sortBy = QStringLiteral("position");
    auto loading = QuavenDb::browse(500, f);
    const QList<SearchResult> found = co_await loading;
    if (!context || found.isEmpty()) co_return;
    // A container is expanded, an album archive fetched, before the queue gets the rows.
    auto preparing = albumRowsReadyToPlay(found, album, collection, platform);
    const QList<SearchResult> tracks = co_await std::move(preparing);
    if (!context || tracks.isEmpty()) co_return;
    PlayIntents* play = app ? app->play : nullptr;
    if (!play) co_return;
    if (*choice == PlayChoice::Now)
      play->playRows(tracks, std::nullopt);
    else
      play->enqueueRows(tracks, placementOf(*choice));
  } catch (const std::exception& e) {
    logLine(logScreens(),
            QStringLiteral("[search] album play failed: ") + QString::fromUtf8(e.what()));
    // The snack says it in the user's words; the reason stays in the log.
    if (messenger)
      AppSnack::showOn(messenger, QuavenDb::isOffline(e) ? l10n().accountErrorNetwork()
                                                         : l10n().homeAlbumLoadFailed());
  }
}

QCoro::Task<void> playAlbumRow(QPointer<QWidget> page, PagedListView* list, QModelIndex index,
                               ArtistAlbum album, const AppContext* app) {
  QPointer<PagedListView> shown(list);
  // Not checked for null: the list must come from makeResultListView.
  ResultRowDelegate* delegate = resultDelegateOf(list);
  const QPersistentModelIndex row(index);
  delegate->setBusy(row, true);
  // setBusy does not repaint by itself, so the spinner needs this update, and its removal needs
  // the one at the end.
  list->view()->viewport()->update();
  auto playing = playAlbumFromList(page, album.album, album.collection, album.platform, app);
  co_await playing;
  // The list may have been destroyed during the wait, and the delegate with it as a child of its
  // view, so this test has to come before either is used. A cancelled choice also comes back here
  // and clears the spinner.
  if (!shown) co_return;
  delegate->setBusy(row, false);
  list->view()->viewport()->update();
}
