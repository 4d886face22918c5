#include <QLineEdit>
#include <QToolButton>
#include <gtest/gtest.h>

#include "ui/shared_widgets.h"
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
