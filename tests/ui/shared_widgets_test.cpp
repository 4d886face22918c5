#include <QApplication>
#include <QEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QLineEdit>
#include <QLabel>
#include <QListView>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QPropertyAnimation>
#include <QStringListModel>
#include <QTest>
#include <QToolButton>
#include <QVariantAnimation>
#include <gtest/gtest.h>

#include "ui/fit_scroll.h"
#include "ui/glass_surface.h"
#include "ui/modal_sheet.h"
#include "support/motion_access.h"
#include "ui/shared_widgets.h"
#include "ui/title_sweep.h"
#include "test_util.h"

TEST(ScrollingText, FittingTextNeverMovesOverflowingTextRestsThenSweeps) {
  QWidget host;
  host.resize(400, 40);
  auto* fits = new ScrollingText(QStringLiteral("Short"), &host);
  fits->setGeometry(0, 0, 300, 20);
  auto* longer = new ScrollingText(QString(80, QLatin1Char('W')), &host);
  longer->setGeometry(0, 20, 100, 20);
  host.show();
  spin(50);
  EXPECT_FALSE(fits->restPending());
  EXPECT_TRUE(longer->restPending());
  EXPECT_DOUBLE_EQ(longer->offset(), 0.0);
  // 80 px at 40 px/s is a 2 s glide.
  EXPECT_EQ(ScrollingText::sweepMs(80, 40.0), 2000);

  // A new text mid-rest jumps back and the old rest schedules nothing.
  const quint64 gen = longer->generation();
  longer->setLabel(QStringLiteral("ok"));
  EXPECT_GT(longer->generation(), gen);
  spin(50);
  EXPECT_FALSE(longer->restPending());
  EXPECT_DOUBLE_EQ(longer->offset(), 0.0);
}

namespace {

void endMove(SweepText& t) {
  QVariantAnimation* a = t.animation();
  ASSERT_EQ(a->state(), QAbstractAnimation::Running);
  a->setCurrentTime(a->duration());
}

}  // namespace

// A marquee whose text overflows glides from the first frame it is shown in, with no pointer
// near: a 1.2 s pause, a linear move at 26 px/s to the end, a pause, a move back. A vertical
// one wraps a word too long for its width rather than cut it. Hidden, it stops; shown again
// it starts over.
TEST(MarqueeText, OverflowingTextGlidesFromTheFirstFrameAndRestsWhileHidden) {
  QWidget host;
  host.resize(300, 120);
  auto* fits = new MarqueeText(QStringLiteral("Short"), Qt::Horizontal, 1, &host);
  fits->setGeometry(0, 0, 200, 20);
  auto* wide = new MarqueeText(QString(20, QLatin1Char('W')), Qt::Horizontal, 1, &host);
  // 52 px too narrow: a 2 s move each way at 26 px/s.
  wide->setGeometry(0, 20, int(std::ceil(wide->textWidth())) - 52, 20);
  auto* word = new MarqueeText(QStringLiteral("Supercalifragilisticexpialidocious"), Qt::Vertical,
                               2, &host);
  word->setGeometry(0, 40, 60, word->height());
  host.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
  QCoreApplication::processEvents();  // the first frame is behind
  EXPECT_FALSE(fits->pausePending()) << "a text that fits never starts";
  for (MarqueeText* m : {wide, word}) {
    SCOPED_TRACE(m->text().toStdString());
    const double end = m->maxExtent();
    if (end <= 0) {
      ADD_FAILURE() << "the text fits its box: it was cut, not wrapped";
      continue;
    }
    EXPECT_TRUE(m->pausePending()) << "it waits for the pointer";
    EXPECT_EQ(TestAccess<MarqueeText>::pauseMs(*m), 1200);
    EXPECT_EQ(m->offset(), 0.0);
    const QImage atStart = m->grab().toImage();
    TestAccess<MarqueeText>::endPause(*m);
    EXPECT_EQ(m->animation()->duration(), int(std::lround(end / MarqueeText::kSpeed * 1000)));
    if (m == wide) {
      EXPECT_NEAR(m->animation()->duration(), 2000, 40);
    }
    endMove(*m);
    EXPECT_DOUBLE_EQ(m->offset(), end);
    EXPECT_NE(m->grab().toImage(), atStart) << "the end of the text shows";
    EXPECT_TRUE(m->pausePending());
    EXPECT_FALSE(m->forward());
    TestAccess<MarqueeText>::endPause(*m);
    endMove(*m);
    EXPECT_EQ(m->offset(), 0.0);
    EXPECT_TRUE(m->forward());
  }

  TestAccess<MarqueeText>::endPause(*wide);  // mid-move
  host.hide();
  EXPECT_FALSE(wide->pausePending());
  EXPECT_FALSE(wide->animating());
  EXPECT_EQ(wide->offset(), 0.0);
  host.show();
  QCoreApplication::processEvents();
  EXPECT_TRUE(wide->pausePending());
  EXPECT_TRUE(wide->forward());
}

TEST(MarqueeText, VerticalBoxIsLinesTallAndFittingTextStaysStill) {
  MarqueeText v(QStringLiteral("A"), Qt::Vertical, 2);
  EXPECT_EQ(v.height(), int(std::ceil(v.lineHeight() * 2)));
  // A new font keeps the box's number of lines.
  MarqueeText three(QStringLiteral("A"), Qt::Vertical, 3);
  QFont big = three.font();
  big.setPointSizeF(big.pointSizeF() * 2);
  three.setStyleFont(big);
  EXPECT_EQ(three.height(), int(std::ceil(three.lineHeight() * 3)));
  v.resize(200, v.height());
  v.show();
  spin(50);
  EXPECT_FALSE(v.pausePending());
}

// One growth under the mouse for every card: it reaches its scale and comes back.
TEST(HoverGrow, GrowsUnderTheMouseAndComesBack) {
  QWidget host;
  auto* card = new HoverGrow(new QWidget, 1.03, &host);
  card->setGeometry(0, 0, 200, 100);
  host.show();
  QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
  QApplication::sendEvent(card, &enter);
  EXPECT_TRUE(card->hovering());
  EXPECT_TRUE(waitUntil([&] { return card->currentScale() == 1.03; }, 2000));
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(card, &leave);
  EXPECT_TRUE(waitUntil([&] { return card->currentScale() == 1.0; }, 2000));
}

// The rail's arrows fade in and out with the mouse; a change of mind mid-fade turns the one
// fade round, so the arrow ends as last asked and never flickers between two fades.
TEST(HorizontalScrollArrows, QuickChangesEndInTheLastAskedState) {
  QWidget host;
  host.resize(400, 120);
  auto* arrows = new HorizontalScrollArrows(
      [](QWidget* parent) {
        auto* view = new QListView(parent);
        view->setFlow(QListView::LeftToRight);
        view->setModel(new QStringListModel(QStringList(60, QStringLiteral("a card")), view));
        return view;
      },
      0.8, {}, &host);
  arrows->setGeometry(host.rect());
  host.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
  ASSERT_TRUE(waitUntil([&] { return arrows->canRight(); }, 2000));
  QToolButton* right = nullptr;
  for (QToolButton* b : arrows->findChildren<QToolButton*>())
    if (b->geometry().center().x() > host.width() / 2) right = b;
  ASSERT_TRUE(right);
  const auto opacity = [&] {
    return static_cast<QGraphicsOpacityEffect*>(right->graphicsEffect())->opacity();
  };
  const auto fadesTowards = [&] {
    QList<double> out;
    for (QPropertyAnimation* a : right->findChildren<QPropertyAnimation*>())
      if (a->state() == QAbstractAnimation::Running) out << a->endValue().toDouble();
    return out;
  };
  QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
  QEvent leave(QEvent::Leave);
  // The mouse comes and goes faster than a fade: in and out, then in, out and in again.
  for (const int moves : {2, 3}) {
    const bool endShown = moves % 2 == 1;
    SCOPED_TRACE(moves);
    for (int i = 0; i < moves; ++i) {
      if (i > 0) spin(40);  // mid-fade
      QApplication::sendEvent(arrows, i % 2 ? static_cast<QEvent*>(&leave) : &enter);
    }
    EXPECT_EQ(arrows->rightShown(), endShown);
    EXPECT_EQ(fadesTowards(), QList<double>{endShown ? 1.0 : 0.0});
    ASSERT_TRUE(waitUntil([&] { return fadesTowards().isEmpty(); }, 2000));
    EXPECT_DOUBLE_EQ(opacity(), endShown ? 1.0 : 0.0);
    EXPECT_EQ(right->testAttribute(Qt::WA_TransparentForMouseEvents), !endShown);
  }
}

TEST(CancelField, ButtonFollowsTextAndClearingReportsOnlyRemovedText) {
  QStringList told;
  CancelField f([](QWidget* p) { return new QLineEdit(p); }, [&](const QString& t) { told << t; });
  f.show();
  EXPECT_FALSE(f.clearButton()->isVisible());
  f.field()->setText(QStringLiteral("sid"));
  EXPECT_TRUE(f.clearButton()->isVisible());
  f.clearButton()->click();
  EXPECT_TRUE(f.field()->text().isEmpty());
  EXPECT_EQ(told, QStringList({QString()}));
  f.clearButton()->click();  // nothing left to clear
  EXPECT_EQ(told.size(), 1);
}

// The row title under the mouse rests, glides to its end, rests and glides back; the sweep
// follows the mouse from row to row and stops when it leaves the list.
TEST(TitleSweep, OverflowingTitleOfTheHoveredRowRestsGlidesAndReturns) {
  struct Case {
    qint64 ms;
    double offset;
  };
  // 80 px at 40 px/s: a 2 s glide each way after each 1.5 s rest (a 7 s cycle).
  for (const Case& c : {Case{0, 0}, Case{1499, 0}, Case{2500, 40}, Case{3500, 80}, Case{4999, 80},
                        Case{6000, 40}, Case{7000, 0}, Case{10500, 80}})
    EXPECT_NEAR(TitleSweep::offsetAt(c.ms, 80), c.offset, 0.05) << c.ms;
  EXPECT_EQ(TitleSweep::offsetAt(3000, 0), 0.0) << "a title that fits never moves";

  QStringListModel model({QString(120, QLatin1Char('W')), QStringLiteral("short")});
  QListView view;
  view.setModel(&model);
  view.resize(200, 120);
  TitleSweep* sweep = TitleSweep::attach(&view);
  EXPECT_EQ(TitleSweep::attach(&view), sweep) << "one per view";
  view.show();
  spin(30);
  const auto moveTo = [&](int row) {
    QMouseEvent move(
        QEvent::MouseMove, QPointF(view.visualRect(model.index(row)).center()),
        QPointF(view.viewport()->mapToGlobal(view.visualRect(model.index(row)).center())),
        Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &move);
  };
  moveTo(0);
  EXPECT_EQ(sweep->hovered(), model.index(0));
  moveTo(1);
  EXPECT_EQ(sweep->hovered(), model.index(1));
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(view.viewport(), &leave);
  EXPECT_FALSE(sweep->hovered().isValid());
}

// A sheet takes the height of its content, up to its cap, also when the rows arrive after
// it opened (lookups answer late); past the cap the content scrolls.
TEST(ModalSheet, FollowsItsContentsHeightUpToItsCap) {
  QWidget window;
  window.resize(1400, 900);
  window.show();
  auto* content = new QWidget;
  auto* col = new QVBoxLayout(content);
  col->addWidget(new QLabel(QStringLiteral("Header")));
  FitScroll* scroll = sheetScroll(content);  // as every sheet wraps its body
  ModalSheet* sheet = ModalSheet::open(&window, scroll);
  ASSERT_TRUE(sheet);
  QWidget* panel = scroll->parentWidget();
  // Risen whole: its bottom on the window's.
  const auto risen = [&] { return waitUntil([&] { return panel->geometry().bottom() == 899; }, 3000); };
  ASSERT_TRUE(risen());
  const int opened = panel->height();
  // The refit takes several rounds of posted events: wait for the height it should reach,
  // not for a time a busy machine may spend on a single round.
  const auto addRows = [&](int n, const std::function<bool()>& fitted) {
    for (int i = 0; i < n; ++i) {
      auto* row = new QLabel(QStringLiteral("Row %1").arg(i), content);
      row->setFixedHeight(48);
      col->addWidget(row);
    }
    waitUntil([&] { return fitted() && panel->geometry().bottom() == 899; }, 5000);
  };
  addRows(8, [&] {
    return panel->height() >= opened + 8 * 48 && scroll->verticalScrollBar()->maximum() == 0;
  });
  EXPECT_GE(panel->height(), opened + 8 * 48) << "the sheet kept its first height";
  EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0) << "rows to scroll into a strip";
  EXPECT_EQ(panel->geometry().bottom(), window.height() - 1);
  addRows(30, [&] {
    return panel->height() > int(900 * 0.9) - 2 && scroll->verticalScrollBar()->maximum() > 0;
  });
  EXPECT_LE(panel->height(), int(900 * 0.9));
  EXPECT_GT(panel->height(), int(900 * 0.9) - 2);
  EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
  sheet->finish();
  spin(300);
}

// The frosted glass repainted in a strip (the mini player's progress line, four times a
// second) shows there what a whole paint shows, and asks the backdrop for no more than the
// strip and the blur's reach around it.
TEST(GlassSurface, AStripRepaintedMatchesTheWholePaintAndDrawsLittleOfTheBackdrop) {
  class Backdrop : public QWidget {
  public:
    using QWidget::QWidget;
    QRect painted;

  protected:
    void paintEvent(QPaintEvent* e) override {
      painted |= e->rect();
      QPainter p(this);
      for (int y = 0; y < height(); y += 8)
        for (int x = 0; x < width(); x += 8)
          p.fillRect(x, y, 8, 8, QColor::fromHsv((x * 3 + y * 5) % 360, 200, (x ^ y) % 256));
    }
  };
  QWidget window;
  window.resize(900, 200);
  auto* backdrop = new Backdrop(&window);
  backdrop->setGeometry(window.rect());
  auto* glass = new GlassSurface(&window);
  glass->setGeometry(30, 100, 840, 72);
  glass->setBackdrop(backdrop);
  glass->setCornerRadius(20);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

  const auto paint = [&](const QRegion& region) {
    QImage img(glass->size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::black);
    backdrop->painted = {};
    // The region lands where it lies, as in the window.
    glass->render(&img, region.boundingRect().topLeft(), region, QWidget::DrawWindowBackground);
    return img;
  };
  const QImage whole = paint(QRegion(glass->rect()));
  for (const QRect strip : {QRect(410, 62, 9, 4), QRect(0, 62, 7, 4), QRect(833, 0, 7, 72)}) {
    SCOPED_TRACE(strip.x());
    const QImage part = paint(QRegion(strip));
    int differ = 0;
    for (int y = strip.top(); y <= strip.bottom(); ++y)
      for (int x = strip.left(); x <= strip.right(); ++x)
        differ += part.pixel(x, y) != whole.pixel(x, y);
    EXPECT_EQ(differ, 0) << "of " << strip.width() * strip.height() << " pixels";
    EXPECT_LT(backdrop->painted.width(), glass->width() / 2)
        << "the whole slab's backdrop drawn for a strip";
  }
}
