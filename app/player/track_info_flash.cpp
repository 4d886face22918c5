/*
 * Draws the card for the playing track and decides when it shows. The controller's changed signal
 * is reduced to a key of file and subsong; a new key runs flash_ forwards and starts hide_, whose
 * timeout runs flash_ backwards. The animation feeds flashValue_ and setReveal feeds reveal_, and
 * opacity gives paintEvent the larger of the two. The texts are read from the controller at each
 * paint, so they are not cached here.
 */
#include "player/track_info_flash.h"

#include "player/outlined_viz_text.h"

#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVariantAnimation>

#include "catalogue/quaven_db.h"
#include "player/artwork_list_images.h"
#include "player/artwork_paint.h"
#include "player/current_track_art.h"
#include "player/player_chrome.h"
#include "playback/player_controller.h"
#include "ui/theme.h"

namespace {
constexpr int kArt = 46;
}  // namespace

TrackInfoFlash::TrackInfoFlash(PlayerController* controller, QWidget* parent)
    : QWidget(parent),
      flash_(new QVariantAnimation(this)),
      hide_(new QTimer(this)),
      art_(new ArtworkListImages(this)) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_TranslucentBackground);
  setFocusPolicy(Qt::NoFocus);
  flash_->setStartValue(0.0);
  flash_->setEndValue(1.0);
  connect(flash_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    flashValue_ = v.toDouble();
    update();
  });
  hide_->setSingleShot(true);
  hide_->setInterval(kShowMs);
  // hide_ starts together with the 200 ms fade-in, so about 4800 of its 5000 ms remain after that
  // before this 500 ms fade-out begins.
  connect(hide_, &QTimer::timeout, this, [this] {
    flash_->stop();
    flash_->setDirection(QAbstractAnimation::Backward);
    flash_->setDuration(500);
    flash_->setCurrentTime(int(flashValue_ * 500));
    flash_->start();
  });
  connect(art_, &ArtworkListImages::updated, this, qOverload<>(&QWidget::update));
  setController(controller);
}

void TrackInfoFlash::setController(PlayerController* controller) {
  if (controller == controller_) return;
  disconnect(conn_);
  controller_ = controller;
  // Taken before connecting, so that the next changed signal finds the track already playing equal
  // to lastKey_ and starts no flash.
  lastKey_ = trackKey();
  if (controller_)
    conn_ = connect(controller_, &PlayerController::changed, this,
                    &TrackInfoFlash::onControllerChanged);
  update();
}

std::optional<QString> TrackInfoFlash::trackKey() const {
  if (!controller_ || !controller_->hasFile()) return std::nullopt;
  return controller_->filePath() + QLatin1Char('#') + QString::number(controller_->subsongIdx());
}

void TrackInfoFlash::onControllerChanged() {
  const std::optional<QString> key = trackKey();
  // lastKey_ is kept while there is no file, so the same track coming back does not flash. The
  // repaint clears the card, since paintEvent draws nothing without a file.
  if (!key || key == lastKey_) {
    if (!key) update();
    return;
  }
  lastKey_ = key;
  hide_->stop();
  updateGeometry();
  flash_->stop();
  flash_->setDirection(QAbstractAnimation::Forward);
  flash_->setDuration(200);
  flash_->setCurrentTime(int(flashValue_ * 200));
  flash_->start();
  hide_->start();
  update();
}

void TrackInfoFlash::setReveal(double value) {
  reveal_ = std::clamp(value, 0.0, 1.0);
  update();
}

double TrackInfoFlash::opacity() const { return std::max(flashValue_, reveal_); }

QString TrackInfoFlash::titleLine() const {
  return controller_ ? controller_->displayTitle() : QString();
}

QString TrackInfoFlash::artistLine() const {
  return controller_ ? controller_->artist().trimmed() : QString();
}

std::optional<QString> TrackInfoFlash::containerLine() const {
  if (!controller_) return std::nullopt;
  const QString album = controller_->album().trimmed();
  if (!album.isEmpty()) return album;
  // Without an album the file name stands in, but not for the first subsong: index 2 of
  // /music/game.nsf gives game.nsf, index 0 gives no line.
  if (controller_->subsongIdx() > 0 && controller_->hasFile()) {
    const QString path = controller_->filePath();
    const qsizetype cut =
        std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    const QString name = path.mid(cut + 1);
    if (!name.isEmpty()) return name;
  }
  return std::nullopt;
}

QString TrackInfoFlash::factsLine() const {
  if (!controller_) return {};
  QStringList parts;
  if (controller_->year()) parts << QString::number(*controller_->year());
  const QString slug = controller_->collectionSlug();
  if (!slug.isEmpty()) parts << QuavenDb::collectionLabel(slug);
  if (!controller_->platformName().isEmpty()) parts << controller_->platformName();
  if (!controller_->backendName().isEmpty()) parts << controller_->backendName();
  // Drops an empty collection label, which would otherwise leave two separators in a row.
  parts.removeAll(QString());
  return parts.join(QStringLiteral(" · "));
}

QSize TrackInfoFlash::sizeHint() const { return QSize(kMaxWidth, 70); }

void TrackInfoFlash::paintEvent(QPaintEvent*) {
  const double o = opacity();
  if (o < 0.01 || !controller_ || !controller_->hasFile()) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setOpacity(o);
  const double top = (height() - kArt) / 2.0;
  const QRectF artBox(0, top, kArt, kArt);
  // The cover on its soft shadow.
  p.setPen(Qt::NoPen);
  // Three rounded rectangles, 3, 2 and 1 pixels larger on each side, overlap at 0.15 opacity each,
  // so the shadow is darkest beside the cover and fades outwards.
  for (int i = 3; i >= 1; --i) {
    p.setBrush(withOpacity(Qt::black, 0.45 / 3));
    p.drawRoundedRect(artBox.adjusted(-i, -i, i, i), 6 + i, 6 + i);
  }
  const ArtworkRef ref = currentTrackArtwork(*controller_, false);
  // With a null image just the shadow shows; the updated signal of art_ triggers another paint.
  const QImage img = art_->image(ref, artworkPixelSize(artBox.size(), devicePixelRatioF()));
  if (!img.isNull()) drawArtwork(p, artBox, img, ArtworkFit::Cover, 6);

  QList<std::pair<OutlinedVizText, double>> lines;  // with the gap above
  lines.append({{titleLine(), 14, QFont::DemiBold, 1.0}, 0});
  if (!artistLine().isEmpty()) lines.append({{artistLine(), 12, QFont::Medium, 0.95}, 0});
  if (auto c = containerLine()) lines.append({{*c, 11, QFont::Medium, 0.8}, 0});
  if (const QString facts = factsLine(); !facts.isEmpty())
    lines.append({{facts, 10, QFont::Medium, 0.7}, 2});
  // The heights are summed first so that the block of lines can be centred; an absent line takes
  // no space.
  double total = 0;
  for (const auto& [line, gap] : lines) total += line.lineHeight() + gap;
  double y = (height() - total) / 2.0;
  const double x = kArt + 10;
  // At a width of 380 the text starts at 56 and has 322 pixels.
  const double room = width() - x - 2;
  for (const auto& [line, gap] : lines) {
    y += gap;
    y += line.paint(p, QRectF(x, y, room, line.lineHeight()));
  }
}
