#pragma once
// What the album, production, container and statistics pages share: the icon code points
// they draw, plain-text labels, text colours and fonts, and the size texts of their facts
// lines. GUI thread.

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QScrollArea;
class QWidget;

namespace pageglyphs {
inline constexpr uint kPlay = 0xE4CB;
inline constexpr uint kMore = 0xE404;
inline constexpr uint kStarFilled = 0xE5F9;
inline constexpr uint kStarOutline = 0xE5FA;
inline constexpr uint kStar = 0xE838;
inline constexpr uint kDownload = 0xEFF2;
inline constexpr uint kDelete = 0xE1BB;
inline constexpr uint kPlaylistAdd = 0xE4D2;
inline constexpr uint kRefresh = 0xF053;
inline constexpr uint kVideo = 0xE457;
inline constexpr uint kOpenInNew = 0xE89E;
inline constexpr uint kProduction = 0xE02C;
inline constexpr uint kInfo = 0xE88E;
inline constexpr uint kError = 0xE238;
inline constexpr uint kArchive = 0xE149;
inline constexpr uint kAlbum = 0xE019;
inline constexpr uint kPerson = 0xE7FD;
inline constexpr uint kNote = 0xE415;
inline constexpr uint kHistory = 0xE889;
inline constexpr uint kChevron = 0xE15F;
inline constexpr uint kCloud = 0xE2BD;
inline constexpr uint kOnDisk = 0xF090;
inline constexpr uint kBack = 0xE15E;
inline constexpr uint kDefaultSubsong = 0xE1C4;
inline constexpr uint kInLibrary = 0xE156;
inline constexpr uint kAddToLibrary = 0xE866;
inline constexpr uint kTag = 0xE892;
inline constexpr uint kStats = 0xE0CC;
inline constexpr uint kSortByUsage = 0xE164;
inline constexpr uint kSortByName = 0xE8EF;
inline constexpr uint kSearch = 0xE567;
}  // namespace pageglyphs

// The room a page's end keeps free below it for the shell's mini player and bars.
inline constexpr int kPageBottomClearance = 140;

// The favourite star's amber.
inline const QColor kFavouriteAmber(0xFF, 0xB3, 0x00);

// A label that shows its text as plain text, wrapping unless told not to.
QLabel* pageLabel(const QString& text, QWidget* parent, bool wrap = true);
void setTextColour(QWidget* w, const QColor& c);
QFont scaledFont(QFont f, double factor, QFont::Weight weight = QFont::Normal, bool italic = false);
// "512 B", "2 KB", "1.5 MB".
QString pageSizeText(qint64 bytes);
// A one-pixel line in the outline colour between parts of a page or sheet.
QWidget* pageDivider(QWidget* parent);
// A centred icon of the page (an empty state, a hint).
QLabel* pageIcon(uint codePoint, const QColor& colour, int px, QWidget* parent);
// The vertical scroll area a page's content lives in.
QScrollArea* pageScrollArea(QWidget* parent);
// A sheet's content in a scroll area as tall as the content wants: the sheet follows the
// content up to its largest height, then the content scrolls.
QScrollArea* scrollingSheetContent(QWidget* content);
