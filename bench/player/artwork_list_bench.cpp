// Artwork for a list of 2,000 rows, half with a cover cached on disk (600-pixel JPEGs) and
// half with a platform placeholder, drawn by a delegate from ArtworkListImages. Prints the
// time from showing the list to its first screenful painted with every picture, and the UI
// thread's longest stall while it fills and while the whole list is scrolled through a page
// a frame: the longest single event the UI thread handled, by the thread's own CPU time (its
// work) and by the wall clock, with how much of that wall time the thread spent runnable but
// waiting for a CPU (a busy machine's share, from the scheduler's statistics); and the
// largest lateness of a 1 ms heartbeat. Each round starts cold, with covers the process has
// never decoded. Goal: no stall over 16 ms.
//
//   player_artwork_bench [rows (2000)] [rounds (3)]

#include "ui_thread_timing.h"
#include "player/artwork_cache.h"
#include "player/artwork_list_images.h"
#include "player/artwork_paint.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QLinearGradient>
#include <QListView>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

constexpr int kRowHeight = 64;
constexpr int kArt = 52;

class Rows : public QAbstractListModel {
public:
  explicit Rows(QList<ArtworkRef> refs) : refs_(std::move(refs)) {}
  int rowCount(const QModelIndex& = {}) const override { return int(refs_.size()); }
  QVariant data(const QModelIndex& i, int role) const override {
    return role == Qt::DisplayRole ? QVariant(QStringLiteral("Song %1").arg(i.row())) : QVariant();
  }
  const ArtworkRef& ref(int row) const { return refs_[row]; }

private:
  QList<ArtworkRef> refs_;
};

// Draws each row's artwork from the shared images and counts what it could draw.
class Delegate : public QStyledItemDelegate {
public:
  Delegate(const Rows* rows, ArtworkListImages* images) : rows_(rows), images_(images) {}
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
    return {300, kRowHeight};
  }
  void paint(QPainter* p, const QStyleOptionViewItem& opt, const QModelIndex& i) const override {
    const QRectF box(opt.rect.left() + 8, opt.rect.top() + (kRowHeight - kArt) / 2.0, kArt, kArt);
    const QSize px = artworkPixelSize(box.size(), p->device()->devicePixelRatioF());
    const QImage img = images_->image(rows_->ref(i.row()), px);
    ++painted;
    if (!img.isNull()) {
      ++withPicture;
      drawArtwork(*p, box, img, ArtworkFit::Cover, 6);
    }
    p->setPen(opt.palette.color(QPalette::Text));
    p->drawText(QRectF(box.right() + 12, opt.rect.top(), 200, kRowHeight), Qt::AlignVCenter,
                i.data().toString());
  }
  mutable int painted = 0, withPicture = 0;

private:
  const Rows* rows_;
  ArtworkListImages* images_;
};

using App = TimedApp<QApplication>;

// A cover that decodes like a real one: a 600-pixel JPEG with a gradient and some shapes.
QByteArray coverJpeg(int seed) {
  QImage img(600, 600, QImage::Format_RGB32);
  QPainter p(&img);
  QLinearGradient g(0, 0, 600, 600);
  g.setColorAt(0, QColor::fromHsv((seed * 37) % 360, 200, 220));
  g.setColorAt(1, QColor::fromHsv((seed * 37 + 120) % 360, 180, 90));
  p.fillRect(img.rect(), g);
  p.setBrush(QColor::fromHsv((seed * 91) % 360, 160, 240));
  for (int k = 0; k < 12; ++k)
    p.drawEllipse(QPointF((seed * 13 + k * 47) % 600, (seed * 7 + k * 83) % 600), 40, 40);
  p.end();
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "JPEG", 85);
  return bytes;
}

struct Stall {
  double cpuMs = 0, wallMs = 0, waitedMs = 0, heartbeatMs = 0;
};
struct Figures {
  double firstScreenfulMs = -1, lastScreenfulMs = -1;
  Stall filling, scrolling;
};

Figures round(App& app, int round, int rows, const QString& cacheRoot) {
  auto& cache = ArtworkCache::instance();
  cache.setCacheRoot(cacheRoot);
  static const char* kExts[] = {"sid", "nsf", "spc", "mod", "sndh", "ay",  "mdx", "vgm",
                                "hes", "psf", "d00", "mid", "kss",  "gbs", "sap", "2sf"};
  QList<ArtworkRef> refs;
  for (int i = 0; i < rows; ++i) {
    ArtworkRef r;
    if (i % 2 == 0) {
      r.url = QStringLiteral("https://covers.invalid/%1/%2.jpg").arg(round).arg(i);
      QFile f(ArtworkCache::targetPath(r.url, {}, {}, {}, cacheRoot));
      QDir().mkpath(QFileInfo(f).absolutePath());
      if (!f.open(QIODevice::WriteOnly)) return {};
      f.write(coverJpeg(i + round * rows));
    } else {
      r.fileName = QStringLiteral("tune%1.%2").arg(i).arg(QLatin1String(kExts[i % 16]));
    }
    refs.append(r);
  }

  Rows model(refs);
  ArtworkListImages images;
  Delegate delegate(&model, &images);
  QListView view;
  view.setItemDelegate(&delegate);
  view.setUniformItemSizes(true);
  view.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  view.resize(480, 800);
  QObject::connect(&images, &ArtworkListImages::updated, view.viewport(),
                   qOverload<>(&QWidget::update));
  view.show();
  QCoreApplication::processEvents();  // the window and its style, before the clock starts

  // How late a 1 ms timer fires is how long the UI thread was busy.
  QElapsedTimer clock;
  qint64 lastBeat = 0, longestStall = 0;
  QTimer beat;
  beat.setTimerType(Qt::PreciseTimer);
  QObject::connect(&beat, &QTimer::timeout, [&] {
    const qint64 now = clock.nsecsElapsed();
    longestStall = std::max(longestStall, now - lastBeat - 1'000'000);
    lastBeat = now;
  });

  Figures out;
  const int visible = view.viewport()->height() / kRowHeight + 1;
  clock.start();
  beat.start(1);
  app.reset();
  view.setModel(&model);
  while (out.firstScreenfulMs < 0 && clock.elapsed() < 20'000) {
    delegate.painted = delegate.withPicture = 0;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (delegate.painted >= visible - 1 && delegate.withPicture == delegate.painted)
      out.firstScreenfulMs = clock.nsecsElapsed() / 1e6;
  }
  out.filling = {app.longestCpu / 1e6, app.longestWall / 1e6, app.waitInLongest / 1e6,
                 longestStall / 1e6};

  // Through the whole list a page a frame, as a person flinging it would.
  longestStall = 0;
  app.reset();
  lastBeat = clock.nsecsElapsed();
  QScrollBar* bar = view.verticalScrollBar();
  QEventLoop scrolling;
  QTimer scroller;
  QObject::connect(&scroller, &QTimer::timeout, [&] {
    bar->setValue(bar->value() + view.viewport()->height());
    if (bar->value() >= bar->maximum()) scrolling.quit();
  });
  scroller.start(16);
  scrolling.exec();
  const qint64 stopped = clock.nsecsElapsed();
  while (out.lastScreenfulMs < 0 && clock.elapsed() < stopped / 1'000'000 + 10'000) {
    delegate.painted = delegate.withPicture = 0;
    view.viewport()->update();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (delegate.painted > 0 && delegate.withPicture == delegate.painted)
      out.lastScreenfulMs = (clock.nsecsElapsed() - stopped) / 1e6;
  }
  out.scrolling = {app.longestCpu / 1e6, app.longestWall / 1e6, app.waitInLongest / 1e6,
                   longestStall / 1e6};
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  App app(argc, argv);
  const int rows = argc > 1 ? std::max(2, atoi(argv[1])) : 2000;
  const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 3;
  QTemporaryDir dir;
  std::printf("%d rows: %d with a cover cached on disk, %d with a placeholder\n", rows,
              (rows + 1) / 2, rows / 2);
  std::printf("longest UI stall, ms: CPU / wall (of which waiting for a CPU) / heartbeat\n");
  std::printf(
      "round  first screenful  while filling                while scrolling              "
      "last screenful\n");
  for (int r = 1; r <= rounds; ++r) {
    const Figures f = round(app, r, rows, dir.filePath(QString::number(r)));
    std::printf(
        "%5d  %12.1f ms  %4.1f / %5.1f (%5.1f) / %5.1f  %4.1f / %5.1f (%5.1f) / %5.1f  %9.1f ms\n",
        r, f.firstScreenfulMs, f.filling.cpuMs, f.filling.wallMs, f.filling.waitedMs,
        f.filling.heartbeatMs, f.scrolling.cpuMs, f.scrolling.wallMs, f.scrolling.waitedMs,
        f.scrolling.heartbeatMs, f.lastScreenfulMs);
  }
  return 0;
}
