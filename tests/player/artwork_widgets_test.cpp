// The artwork widgets, the full-screen viewer, the player backdrop and the painted icons,
// driven offscreen; each also leaves a grab for a person to look at.
#include "artwork_fixture.h"

#include "player/artwork_image.h"
#include "player/artwork_images.h"
#include "player/artwork_paint.h"
#include "player/artwork_viewer.h"
#include "player/colour_spaces.h"
#include "player/player_backdrop.h"
#include "player/player_tint.h"

#include <algorithm>
#include <cstdlib>

#include <QApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

template <>
struct TestAccess<PlayerBackdrop> {
  static qint64 keptBytes(const PlayerBackdrop& b) {
    return b.sheet_.sizeInBytes() + b.band_.sizeInBytes();
  }
  // The sheet painted whole at the widget's size, rounded top corners and all.
  static QImage atFullSize(const PlayerBackdrop& b) {
    QImage img(b.size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    const QRectF box = b.rect();
    QPainterPath sheet;
    sheet.setFillRule(Qt::WindingFill);
    sheet.addRoundedRect(box, 20, 20);
    sheet.addRect(box.adjusted(0, 20, 0, 0));
    p.setRenderHint(QPainter::Antialiasing);
    p.setClipPath(sheet.simplified());
    b.paintSheet(p, box);
    return img;
  }
};

namespace {

QColor centreColour(QWidget* w) {
  const QImage img = w->grab().toImage();
  return img.pixelColor(img.width() / 2, img.height() / 2);
}

class ArtworkWidgetTest : public ArtworkStoreTest {
protected:
  void SetUp() override {
    ArtworkStoreTest::SetUp();
    ASSERT_TRUE(server.listen());
  }
  CatalogueServer server;
};

TEST_F(ArtworkWidgetTest, LocalAddressOrPlaceholderReportedOnce) {
  const QString red =
      writeFile(tmp.filePath(QStringLiteral("red.png")), encoded(solidImage(Qt::red)));
  QStringList reports;
  ArtworkImage image;
  image.setEdge(120);
  image.setOnResolved([&](const ArtworkSource&, const QString& key) { reports.append(key); });
  image.setRef({red, {}, {}, {}, {}, {}, {}, false});
  image.show();
  ASSERT_TRUE(waitUntil([&] { return !reports.isEmpty(); }, 3000));
  EXPECT_EQ(reports, QStringList{red});
  EXPECT_EQ(centreColour(&image), QColor(Qt::red));
  image.update();
  image.resize(121, 121);  // redrawn and decoded again: the same picture is not reported twice
  spin(100);
  EXPECT_EQ(reports.size(), 1);

  image.setRef({tmp.filePath(QStringLiteral("gone.png")),
                {},
                {},
                {},
                QStringLiteral("x.nsf"),
                {},
                {},
                false});
  ASSERT_TRUE(waitUntil([&] { return reports.size() == 2; }, 3000));
  EXPECT_EQ(reports.last(), QStringLiteral("placeholder:assets/placeholders/nes.png"));
  EXPECT_FALSE(artworkKeyIsRealCover(reports.last()));
  saveGrab(&image, QStringLiteral("artwork_placeholder.png"));
}

TEST_F(ArtworkWidgetTest, ARemotePictureReplacesThePreviousOnlyOnceItHasDecoded) {
  // The store's download asks first and is answered last, after the direct fetch.
  int asked = 0;
  server.setPath(QStringLiteral("/w/blue.png"), [&asked](const ServerRequest&) {
    ServerResponse r = ServerResponse::bytes(encoded(solidImage(Qt::blue)), "image/png");
    r.headerDelayMs = ++asked == 1 ? 900 : 200;
    return r;
  });
  const QString red =
      writeFile(tmp.filePath(QStringLiteral("red.png")), encoded(solidImage(Qt::red)));
  const QString address = server.baseUrl() + QStringLiteral("/w/blue.png");

  QStringList reports;
  ArtworkImage image;
  image.setEdge(100);
  image.setOnResolved([&](const ArtworkSource&, const QString& key) { reports.append(key); });
  image.setRef({red, {}, {}, {}, {}, {}, {}, false});
  image.show();
  ASSERT_TRUE(waitUntil([&] { return reports.size() == 1; }, 3000));

  image.setRef({address, {}, {}, {}, {}, {}, {}, false});
  spin(150);  // the address is being fetched: the previous picture stays
  EXPECT_EQ(centreColour(&image), QColor(Qt::red));
  ASSERT_TRUE(waitUntil([&] { return centreColour(&image) == QColor(Qt::blue); }, 5000));
  // The remote picture first, then the stored file once the download landed.
  ASSERT_TRUE(waitUntil([&] { return reports.size() == 3; }, 5000));
  EXPECT_EQ(reports[1], address);
  EXPECT_EQ(reports[2], ArtworkCache::instance().localPathFor(address).value_or(QString()));
}

// Two sizes of one address asked at once (a page's header and its list) share the fetch,
// and each shows the picture.
TEST_F(ArtworkWidgetTest, OneRemoteAddressAtTwoSizesShowsInBoth) {
  server.setPath(QStringLiteral("/w/green.png"), [](const ServerRequest&) {
    ServerResponse r = ServerResponse::bytes(encoded(solidImage(Qt::green)), "image/png");
    r.headerDelayMs = 200;
    return r;
  });
  const QString address = server.baseUrl() + QStringLiteral("/w/green.png");
  QWidget page;
  auto* row = new QHBoxLayout(&page);
  ArtworkImage* images[] = {new ArtworkImage(&page), new ArtworkImage(&page)};
  images[0]->setEdge(96);
  images[1]->setEdge(48);
  for (ArtworkImage* image : images) {
    row->addWidget(image);
    image->setRef({address, {}, {}, {}, {}, {}, {}, false});
  }
  page.show();
  for (ArtworkImage* image : images)
    EXPECT_TRUE(waitUntil([&] { return centreColour(image) == QColor(Qt::green); }, 5000))
        << image->width();
}

TEST_F(ArtworkWidgetTest, RailArtworkIsSquareAndAFrameFollowsThePicture) {
  const QString wide =
      writeFile(tmp.filePath(QStringLiteral("wide.png")),
                encoded(splitImage(QColor(0x2050d0), QColor(0xd08020), 0.5, QSize(200, 100))));
  QWidget row;
  row.resize(620, 260);
  auto* layout = new QHBoxLayout(&row);
  auto* rail = new RailArtwork;
  rail->setRef({wide, {}, {}, {}, {}, {}, {}, true});
  layout->addWidget(rail, 0, Qt::AlignTop);
  auto* framed = new ArtworkImage;
  framed->setShadows({ArtworkShadow{QColor(0, 0, 0, 140), QPointF(0, 6), 14}});
  framed->setBorderRadius(12);
  framed->setRef({wide, {}, {}, {}, {}, {}, {}, false});
  layout->addWidget(framed, 1);
  row.show();
  ASSERT_TRUE(waitUntil([&] { return !framed->shownSource().isNull(); }, 3000));
  EXPECT_EQ(rail->height(), rail->width());
  const QRectF frame = framed->frameRect();
  EXPECT_NEAR(frame.width() / frame.height(), 2.0, 0.05);
  saveGrab(&row, QStringLiteral("artwork_rail_and_frame.png"));
}

// A view that grows frame by frame (a screen opening) keeps its picture on screen, drawn
// stretched, and decodes and shapes only the size it settles at; one deleted mid-way leaves
// nothing behind.
TEST_F(ArtworkWidgetTest, AGrowingViewDecodesOnlyTheSizeItSettlesAt) {
  const QString blue =
      writeFile(tmp.filePath(QStringLiteral("blue.png")), encoded(solidImage(Qt::blue)));
  const ArtworkSource source = ArtworkSource::file(blue);
  auto image = std::make_unique<ArtworkImage>();
  image->setShadows({ArtworkShadow{QColor(0, 0, 0, 140), QPointF(0, 6), 14}});
  image->resize(100, 100);
  image->setRef({blue, {}, {}, {}, {}, {}, {}, false});
  image->show();
  ASSERT_TRUE(waitUntil([&] { return centreColour(image.get()) == QColor(Qt::blue); }, 3000));
  const auto px = [&] { return artworkPixelSize(image->frameRect().size(), 1.0); };
  const QSize first = px();
  const qsizetype keptBefore = keptShapedArtworkKiB();

  QList<QSize> passed;
  for (int edge = 110; edge <= 200; edge += 10) {
    image->resize(edge, edge);
    passed << px();
    EXPECT_EQ(centreColour(image.get()), QColor(Qt::blue)) << "blank while growing at " << edge;
    spin(16);
  }
  const QSize settled = passed.takeLast();
  ASSERT_TRUE(waitUntil(
      [&] { return ArtworkImages::instance().cached(source, settled).has_value(); }, 3000));
  EXPECT_TRUE(ArtworkImages::instance().cached(source, first).has_value());
  for (const QSize& px : passed)
    EXPECT_FALSE(ArtworkImages::instance().cached(source, px).has_value())
        << "decoded on the way at " << px.width();
  EXPECT_EQ(centreColour(image.get()), QColor(Qt::blue));
  // Two for each size it settled at (the earlier decode is drawn there once before its own
  // arrives): the last, and any a stalled machine left it at for a settling's length.
  const auto kib = [](QSize px) { return 2 * px.width() * px.height() * 4 / 1024; };
  qsizetype allowed = kib(settled);
  for (const QSize& px : passed)
    if (ArtworkImages::instance().cached(source, px)) allowed += kib(px);
  EXPECT_LE(keptShapedArtworkKiB() - keptBefore, allowed)
      << "a shaped picture kept for a size passed on the way";
  EXPECT_GT(keptShapedArtworkKiB(), keptBefore) << "the settled size is shaped again each paint";

  image->resize(240, 240);
  image.reset();  // while it settles
  spin(300);
}

// The player's single large picture is decoded at the size it shows (a contained picture,
// not one covering its box), and each size it moves on from leaves the cache unless another
// view still shows it.
TEST_F(ArtworkWidgetTest, ASingleLargePictureKeepsOnlyWhatIsShown) {
  const QString large = writeFile(tmp.filePath(QStringLiteral("large.png")),
                                  encoded(solidImage(Qt::blue, QSize(512, 512))));
  const ArtworkSource source = ArtworkSource::file(large);
  const auto kept = [&](QSize px) {
    return ArtworkImages::instance().cached(source, px, ArtworkScaling::Within);
  };
  const auto view = [&](bool single, QSize size) {
    auto image = std::make_unique<ArtworkImage>();
    image->setFit(ArtworkFit::Contain);
    image->setKeepsShape(true);
    image->setSingleLarge(single);
    image->resize(size);
    image->setRef({large, {}, {}, {}, {}, {}, {}, false});
    image->show();
    return image;
  };
  for (const bool shownElsewhere : {false, true}) {
    SCOPED_TRACE(shownElsewhere ? "shown elsewhere" : "alone");
    ArtworkImages::instance().evict(large);
    auto image = view(true, QSize(300, 200));
    ASSERT_TRUE(waitUntil([&] { return centreColour(image.get()) == QColor(Qt::blue); }, 3000));
    const QSize first = artworkPixelSize(QSizeF(image->size()), 1.0);
    ASSERT_TRUE(kept(first));
    EXPECT_EQ(kept(first)->size(), QSize(200, 200)) << "decoded larger than it is shown";
    std::unique_ptr<ArtworkImage> other;
    if (shownElsewhere) {
      other = view(false, image->size());
      ASSERT_TRUE(waitUntil([&] { return centreColour(other.get()) == QColor(Qt::blue); }, 3000));
    }
    image->resize(420, 300);
    const QSize second = artworkPixelSize(QSizeF(image->size()), 1.0);
    ASSERT_TRUE(waitUntil([&] { return kept(second).has_value(); }, 3000));
    spin(100);
    EXPECT_EQ(kept(first).has_value(), shownElsewhere);
    EXPECT_EQ(centreColour(image.get()), QColor(Qt::blue));
  }
}

// Views larger than the picture each get it at its own size: its pixels are held once.
TEST_F(ArtworkWidgetTest, APictureSmallerThanItsViewsIsHeldOnce) {
  const QString small = writeFile(tmp.filePath(QStringLiteral("small.png")),
                                  encoded(solidImage(Qt::yellow, QSize(64, 64))));
  const ArtworkSource source = ArtworkSource::file(small);
  ArtworkImages& images = ArtworkImages::instance();
  const QList<QSize> sizes = {QSize(96, 96), QSize(200, 200), QSize(48, 48)};
  for (const QSize& px : sizes) {
    auto loading = images.load(source, px);
    const QImage img = QCoro::waitFor(loading);
    ASSERT_FALSE(img.isNull());
  }
  const QImage a = *images.cached(source, sizes[0]);
  const QImage b = *images.cached(source, sizes[1]);
  const QImage c = *images.cached(source, sizes[2]);
  EXPECT_EQ(a.size(), QSize(64, 64));
  EXPECT_EQ(a.constBits(), b.constBits()) << "two copies of the same pixels";
  EXPECT_EQ(c.size(), QSize(48, 48));
  EXPECT_EQ(c.pixelColor(24, 24), QColor(Qt::yellow));
}

TEST_F(ArtworkWidgetTest, ViewerShowsThePictureAndClosesOnAClick) {
  const QString pic =
      writeFile(tmp.filePath(QStringLiteral("p.png")),
                encoded(splitImage(QColor(0x802080), QColor(0x208080), 0.5, QSize(300, 300))));
  for (const QSize size : {QSize(1200, 800), QSize(420, 760)}) {
    QWidget window;
    window.resize(size);
    window.show();
    QFuture<void> closed = showFullscreenArtwork(
        &window, ArtworkSource::file(pic),
        QStringLiteral("A caption long enough to need two lines on a narrow window, and more "
                       "words after that so that the second line must end short"));
    spin(400);
    EXPECT_FALSE(closed.isFinished());
    saveGrab(&window, QStringLiteral("artwork_viewer_%1.png").arg(size.width()));
    QWidget* viewer = window.childAt(10, 10);
    ASSERT_TRUE(viewer);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), QPointF(10, 10), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewer, &press);
    ASSERT_TRUE(waitUntil([&] { return closed.isFinished(); }, 2000));
  }
}

TEST(PlayerBackdrop, FollowsTheTintAndFadesToBlackInFullScreen) {
  PlayerTint::clear();
  PlayerBackdrop backdrop;
  EXPECT_EQ(backdrop.targetBase(), playerSurfaceColor(Theme::current()));
  PlayerTint::publish(QColor(0x2a6fdb), QColor(0xdb2a8a));
  EXPECT_EQ(backdrop.targetBase(), *PlayerTint::sheet());
  EXPECT_EQ(backdrop.targetAlt(), *PlayerTint::sheetAlt());
  for (const QSize size : {QSize(1200, 800), QSize(420, 760)}) {
    backdrop.resize(size);
    backdrop.show();
    spin(700);  // the 600 ms cross-fade
    saveGrab(&backdrop, QStringLiteral("player_backdrop_%1.png").arg(size.width()));
  }
  QImage img(backdrop.size(), QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  backdrop.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
  EXPECT_EQ(img.pixelColor(0, 0).alpha(), 0);  // rounded top corners, square bottom ones
  EXPECT_EQ(img.pixelColor(0, img.height() - 1).alpha(), 255);
  backdrop.setFullScreen(true);
  EXPECT_EQ(backdrop.targetBase(), QColor(Qt::black));
  spin(700);
  EXPECT_EQ(centreColour(&backdrop), QColor(Qt::black));
  PlayerTint::clear();
}

// The painted sheet is kept and repainted as the colours fade and the size changes: each
// state must look exactly as a backdrop built for it does, transparent corners included.
TEST(PlayerBackdrop, AKeptSheetRepaintsAsAFreshOneWouldAfterAFadeAndAResize) {
  const auto rendered = [](QWidget& w) {
    QImage img(w.size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    w.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    return img;
  };
  const auto freshAt = [&](QSize size) {
    PlayerBackdrop fresh;
    fresh.resize(size);
    return rendered(fresh);
  };
  PlayerTint::publish(QColor(0x2a6fdb), QColor(0xdb2a8a));
  PlayerBackdrop backdrop;
  backdrop.resize(600, 400);
  backdrop.show();
  spin(50);
  const QImage first = rendered(backdrop);
  PlayerTint::publish(QColor(0xe0c020), QColor(0x20a040));
  spin(50);  // part-way through the fade: the sheet is repainted in a mixed colour
  spin(700);
  const QImage faded = rendered(backdrop);
  EXPECT_NE(faded, first);
  EXPECT_EQ(faded, freshAt(backdrop.size()));
  EXPECT_EQ(faded.pixelColor(0, 0).alpha(), 0);
  backdrop.resize(300, 500);
  spin(50);
  EXPECT_EQ(rendered(backdrop), freshAt(backdrop.size()));
  PlayerTint::clear();
}

// The sheet is kept small and drawn scaled: on a player window it looks as the sheet painted
// at its full size does, corners included, in an eighth of its bytes.
TEST(PlayerBackdrop, AScaledSheetLooksAsTheFullSizedOne) {
  PlayerTint::publish(QColor(0x2a6fdb), QColor(0xdb2a8a));
  PlayerBackdrop backdrop;
  backdrop.resize(1100, 760);
  backdrop.show();
  spin(700);  // the cross-fade
  QImage shown(backdrop.size(), QImage::Format_ARGB32_Premultiplied);
  shown.fill(Qt::transparent);
  backdrop.render(&shown, QPoint(), QRegion(), QWidget::DrawChildren);
  const QImage full = TestAccess<PlayerBackdrop>::atFullSize(backdrop);
  int worst = 0;
  QPoint at;
  for (int y = 0; y < full.height(); ++y)
    for (int x = 0; x < full.width(); ++x) {
      const QRgb a = shown.pixel(x, y), b = full.pixel(x, y);
      const int d = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                              std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
      if (d > worst) worst = d, at = QPoint(x, y);
    }
  EXPECT_LE(worst, 2) << "at " << at.x() << "," << at.y();
  EXPECT_LE(TestAccess<PlayerBackdrop>::keptBytes(backdrop), 1100 * 760 * 4 / 8);
  PlayerTint::clear();
}

}  // namespace
