#pragma once
// The player screen's parts: what its construction, its state and its input share (one
// screen, split by job: player_screen.cpp the screen and its visual area,
// player_screen_parts.cpp the parts' construction, player_screen_state.cpp the parts
// following the player, player_screen_input.cpp keys and pointer gestures).

#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <deque>
#include <functional>
#include <optional>
#include <tuple>

#include "player/artwork_panel.h"
#include "player/player_backdrop.h"
#include "player/player_chrome.h"
#include "player/player_screen.h"
#include "playback/transport_log.h"
#include "ui/shared_widgets.h"
#include "ui/theme.h"
#include "ui/accessible_roles.h"

class ArtistNames;
class QBoxLayout;
class QHBoxLayout;
class QVariantAnimation;

namespace playerscreen {

inline constexpr int kContentMax = 640;
inline constexpr QMargins kVisualMargins(16, 4, 16, 0);

// The queue's own sheet over the visual area: the artwork's tint, else a dark veil.
QColor queueFill();

// A one-line plain text cut short with an ellipsis at its width, again whenever its width or
// font changes (a screen that opens on a stopped track gets no later update to do it).
class ElidedLine : public QLabel {
public:
  explicit ElidedLine(QWidget* parent) : QLabel(parent) { setTextFormat(Qt::PlainText); }
  void setFullText(const QString& text) {
    if (text == full_ && !text.isEmpty()) return;
    full_ = text;
    elide();
  }
  QString fullText() const { return full_; }

protected:
  void resizeEvent(QResizeEvent* e) override {
    QLabel::resizeEvent(e);
    elide();
  }
  void changeEvent(QEvent* e) override {
    QLabel::changeEvent(e);
    if (e->type() == QEvent::FontChange) elide();
  }
  QSize minimumSizeHint() const override { return QSize(10, QLabel::minimumSizeHint().height()); }
  void elide() {
    const QString shown = fontMetrics().elidedText(full_, Qt::ElideRight, std::max(10, width()));
    if (shown != text()) setText(shown);
  }

private:
  QString full_;
};

// A one-line text that may be a link: primary and underlined while it leads somewhere.
class LinkLine : public ElidedLine {
public:
  explicit LinkLine(QWidget* parent) : ElidedLine(parent) {
    setFocusPolicy(Qt::NoFocus);
    a11y::setRole(this, QAccessible::Link);
  }
  void setLine(const QString& text, bool link, std::function<void()> action) {
    action_ = std::move(action);
    // Called on every tick of the player: only a change is drawn again.
    if (shaped_ && text == fullText() && link == link_) return;
    shaped_ = true;
    link_ = link;
    QFont f = font();
    f.setUnderline(link);
    setFont(f);
    setCursor(link ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setFocusPolicy(link ? Qt::TabFocus : Qt::NoFocus);
    recolour();
    setFullText(text);
  }
  void recolour() {
    QPalette pal = palette();
    const QColor c = link_
                         ? readableOnBackdrop(parentWidget()->palette().color(QPalette::Highlight))
                         : withOpacity(parentWidget()->palette().color(QPalette::WindowText), 0.7);
    pal.setColor(QPalette::WindowText, c);
    setPalette(pal);
  }
  bool isLink() const { return link_; }
  void activate() {
    if (link_ && action_) action_();
  }

protected:
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton && link_) {
      e->accept();
      activate();
      return;
    }
    QLabel::mouseReleaseEvent(e);
  }
  void keyPressEvent(QKeyEvent* e) override {
    if (link_ &&
        (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space)) {
      activate();
      return;
    }
    QLabel::keyPressEvent(e);
  }

private:
  bool link_ = false;
  bool shaped_ = false;
  std::function<void()> action_;
};

// A place for the download banner over the screen: it shows while its banner shows (the
// banner follows the download by itself) and while the screen allows it (not in full
// screen), so that an idle banner never covers what lies under its place.
class BannerSlot : public QWidget {
public:
  // make builds the banner as a child of the slot.
  BannerSlot(const std::function<QWidget*(QWidget*)>& make, QWidget* parent);
  QWidget* banner() const { return banner_; }
  void setAllowed(bool allowed);
  // Places the slot at the bottom of area, bottomGap above its lower edge.
  void place(const QRect& area, int bottomGap);

protected:
  bool eventFilter(QObject* o, QEvent* e) override;

private:
  void follow();
  QWidget* banner_ = nullptr;
  bool allowed_ = true;
  QRect area_;
  int gap_ = 0;
};

// The queue's layer over the visual area: what lies beneath it inside the screen, blurred
// with sigma 4 × its reveal, under the queue's fill, in a 12 px rounded rectangle (its
// opacity is the screen's). The blurred picture is kept until the reveal or the size changes
// or a watched widget beneath repaints.
class QueueLayer : public QWidget {
public:
  QueueLayer(QWidget* root, QWidget* parent);
  void setReveal(double r);
  double blurSigma() const { return 4.0 * reveal_; }
  // Repaints of w (and of what it holds now) make the picture beneath new.
  void watch(QWidget* w);
  void invalidate() { stale_ = true; }

protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  bool eventFilter(QObject* o, QEvent* e) override;

private:
  QWidget* root_;
  double reveal_ = 0.0;
  QImage blurred_;
  bool stale_ = true;
  bool rendering_ = false;  // the repaints its own capture causes
};

}  // namespace playerscreen

// ---------------------------------------------------------------- the screen's parts

class PlayerScreen::Impl {
public:
  PlayerScreen* q;
  PlayerBackdrop* backdrop = nullptr;
  PlayerArtTint* tint = nullptr;
  QWidget* content = nullptr;  // the centred column
  QWidget* pill = nullptr;
  QWidget* visual = nullptr;         // "player-visual-panel"
  QBoxLayout* visualWrap = nullptr;  // its margins, dropped in full screen
  ArtworkPanel* artwork = nullptr;
  QPointer<QWidget> viz;
  QPointer<QWidget> video;
  playerscreen::BannerSlot* vizBanner = nullptr;  // the download banner, in the visual area
  playerscreen::QueueLayer* queueLayer = nullptr;
  QueuePanel* queuePanel = nullptr;
  QueueFlight* flight = nullptr;
  QVariantAnimation* flightCtrl = nullptr;
  bool queueClosing = false;
  bool flightHasRects = false;
  // track information
  QWidget* trackInfo = nullptr;
  ScrollingText* title = nullptr;
  playerscreen::LinkLine* album = nullptr;
  playerscreen::LinkLine* artist = nullptr;  // one name (or the whole credit)
  QBoxLayout* texts = nullptr;
  QPointer<ArtistNames> artists;  // several names, each its own link
  QString artistsKey;             // the names and links it shows
  QSet<QString> knownArtists;     // a local track's names the catalogue knows
  QString artistCheckCredit;      // the credit those were asked for
  playerscreen::ElidedLine* subtitle = nullptr;
  PlayerIconButton* podiumBtn = nullptr;
  PlayerIconButton* videoBtn = nullptr;
  PlayerIconButton* optionsBtn = nullptr;
  PlayerIconButton* favBtn = nullptr;
  QHBoxLayout* libraryRow = nullptr;
  QPointer<QWidget> libraryToggle;
  QString libraryRef;
  // seek and transport
  PlayerSeekBar* seek = nullptr;
  QWidget* transport = nullptr;
  ShuffleButton* shuffle = nullptr;
  PlayerIconButton* prev = nullptr;
  PlayerIconButton* play = nullptr;
  PlayerIconButton* next = nullptr;
  LoopButton* loop = nullptr;
  // action bar
  QWidget* actions = nullptr;
  PlayerIconButton* vizBtn = nullptr;
  PlayerIconButton* voicesBtn = nullptr;
  PlayerIconButton* routeBtn = nullptr;
  QPointer<QWidget> miniWinBtn;
  PlayerIconButton* infoBtn = nullptr;
  PlayerIconButton* queueBtn = nullptr;

  // album line
  std::optional<QString> container;  // asked once per track: it may probe the file
  bool localAlbumFound = false;
  QString albumCheckKey;  // the track the pending local-album answer is for
  // pull-down
  std::optional<QPointF> dragOrigin;
  bool dragBlocked = false;
  bool suppressNextDrag = false;
  bool sheetDragging = false;
  bool sheetDragClaimed = false;
  int pointerCount = 0;
  std::tuple<int, quint64, QPointF> lastPointer{0, 0, {}};
  QElapsedTimer dragClock;
  // swipe on the visual area
  bool swipeTracking = false;
  double swipeDistance = 0;
  std::deque<std::pair<qint64, double>> swipeSamples;  // ms, x
  QElapsedTimer swipeClock;

  explicit Impl(PlayerScreen* screen) : q(screen) {}

  void build();
  void buildTrackInfo(QVBoxLayout* column);
  void buildTransport(QVBoxLayout* column);
  void buildActions(QVBoxLayout* column);
  void layoutVisual();
  void updateTrackInfo();
  void updateTransport();
  void updateActions();
  void updateQueue();
  void checkLocalAlbum(QString key, QString album);
  void updateArtists();
  void checkCatalogueArtists(const QString& credit);
  void tapTransport(transport::Action action);
  void applyFlight(double v);
  void flightRested();
  ArtworkRef artworkRef() const;
  bool visualInteractive() const;
  bool visualTakesHorizontalDrags() const;
};
