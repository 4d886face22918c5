#pragma once
// The player surfaces' rules that a test checks without a screen: when a pull, a drag or a
// swipe acts and what it does, where the current queue row sits, and how times are
// written. Widget-free; any thread.

#include <QPointF>
#include <QRectF>
#include <QString>
#include <optional>

namespace playergestures {

// ---- the player screen's pull-down ----
inline constexpr double kPullStart = 18.0;       // logical pixels down before the sheet moves
inline constexpr qint64 kPullMinDelayMs = 90;    // since the pointer went down
inline constexpr double kPullCloseBelow = 0.75;  // overlay value under which a release closes
// Whether a move of (dx, dy) since the pointer went down starts the pull.
bool pullStarts(QPointF delta, qint64 sinceDownMs, int pointers);
// The overlay value while pulling dy down on a screen of that height.
double pullValue(double dy, double screenHeight);
// A release at that overlay value closes the player (else it springs back open).
inline bool pullCloses(double value) { return value < kPullCloseBelow; }

// ---- the player screen's horizontal swipe on the visual area ----
enum class Skip { None, Next, Previous };
// distance: accumulated pixels; velocity: px/s at release (0 when unknown).
Skip playerSwipe(double distance, double velocity, bool sheetDragClaimed, bool hasNext,
                 bool canGoBack);

// ---- the mini player ----
inline constexpr double kMiniPullStart = -18.0;
// A release of an upward drag: true opens the full player.
bool miniDragOpens(double velocity, double openValue);
Skip miniSwipe(double distance, double velocity, bool hasNext, bool canGoBack);

// ---- times ----
// Whole seconds as mm:ss, minutes not capped (125:00).
QString playerTime(double seconds);
// The player's total label: "--:--", "∞", the duration, or "∞ (duration)".
QString playerTotal(double duration, bool infinite);
// h:mm:ss, else m:ss, seconds rounded (the full-screen seek bar).
QString compactTime(double seconds);
QString compactTotal(double duration, bool infinite);

// ---- the seek bars' keys ----
inline constexpr double kSeekKeyStep = 5.0;
// Where Left or Right (a step back or on), Home or End take a seek bar of that length;
// none for another key, without modifiers (keypad aside) or on a bar of no length.
std::optional<double> seekKeyTarget(int key, int modifiers, double position, double duration);

// ---- the queue panel's rows (fixed height 60, 2 of padding above) ----
inline constexpr int kRowHeight = 60;
inline constexpr int kListPadding = 2;
// The offset that brings row `index` to the top, clamped to the list's extent; none when
// the index is outside the list.
std::optional<double> rowScrollTarget(int index, int count, double maxExtent);
// Where the cover of row `index` is in list coordinates at a scroll offset: its rectangle,
// or a zero-size point on the top or bottom edge when the row is scrolled out of view.
QRectF coverRect(int index, double offset, double listHeight);
// A reorder as the list reports it (the new position counts the moved row) turned into the
// queue's move (the position after the row was taken out); none when nothing moves.
std::optional<int> reorderTarget(int from, int droppedAt, int count);

}  // namespace playergestures
