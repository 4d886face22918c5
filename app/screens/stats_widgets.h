#pragma once
// The pieces the listening statistics are drawn with: the bar timeline (a tap or the
// keyboard picks a bar), the figure cards, the section headers, and the rows of top
// tracks, albums, artists and keys as one model with one delegate, so that every list of
// the page and of its full top lists is painted, not built of widgets. GUI thread.

#include <QAbstractListModel>
#include <QStyledItemDelegate>
#include <QWidget>
#include <functional>
#include <variant>

#include "persistence/listening_stats.h"
#include "ui/accessible_roles.h"

class ArtworkListImages;
class QLabel;
class QPushButton;

// Read by screen readers as a list of its bars (AccessibleItems).
class StatsBarChart : public QWidget, public AccessibleItems {
  Q_OBJECT
public:
  static constexpr int kChartHeight = 96;

  explicit StatsBarChart(QWidget* parent = nullptr);
  // The filled points, their grain, and the label of the bar drilled into (or empty).
  void setData(QList<StatsPoint> points, bool monthly, QString selected);
  const QList<StatsPoint>& points() const { return points_; }
  int selectedIndex() const;
  QSize sizeHint() const override;

  int accessibleItemCount() const override { return int(points_.size()); }
  QString accessibleItemName(int index) const override;
  QRect accessibleItemRect(int index) const override;
  int accessibleCurrentItem() const override { return focusBar_; }
  void activateAccessibleItem(int index) override;

signals:
  void barTapped(const QString& label);

protected:
  void paintEvent(QPaintEvent*) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void leaveEvent(QEvent*) override;

private:
  QRectF chartRect() const;
  QFont labelFont() const;

  QList<StatsPoint> points_;
  bool monthly_ = false;
  QString selected_;
  int focusBar_ = -1;  // moved by the keyboard
  int hoverBar_ = -1;
};

class StatCard : public QWidget {
  Q_OBJECT
public:
  explicit StatCard(const QString& label, QWidget* parent = nullptr);
  void setValue(const QString& value);
  QString value() const { return value_; }
  QString label() const { return label_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

protected:
  void paintEvent(QPaintEvent*) override;

private:
  QFont valueFont() const;
  QFont labelFont() const;
  QString label_, value_;
};

// "Top tracks" with a "See all" button (seeAll may be empty: no button); a plain header
// has no button.
QWidget* statsSectionHeader(const QString& title, std::function<void()> seeAll,
                            QWidget* parent = nullptr);
QWidget* statsPlainHeader(const QString& title, QWidget* parent = nullptr);

struct StatsRow {
  enum class Kind { Track, Album, Artist, Key };
  Kind kind = Kind::Key;
  int rank = 0;
  std::variant<TrackStat, GroupStat, KeyStat> value;
  bool upperKey = false;
};

class StatsRowsModel : public QAbstractListModel {
  Q_OBJECT
public:
  using QAbstractListModel::QAbstractListModel;
  void setRows(QList<StatsRow> rows);
  const QList<StatsRow>& rows() const { return rows_; }
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

  static QList<StatsRow> trackRows(const QList<TrackStat>& list);
  static QList<StatsRow> groupRows(const QList<GroupStat>& list, bool albums);
  static QList<StatsRow> keyRows(const QList<KeyStat>& list, bool upper);

private:
  QList<StatsRow> rows_;
};

class StatsRowDelegate : public QStyledItemDelegate {
  Q_OBJECT
public:
  StatsRowDelegate(StatsRowsModel* model, QWidget* view);
  ArtworkListImages* images() const { return images_; }

  void paint(QPainter* p, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  // The texts a row shows (title, subtitle, trailing), for tests and tooltips.
  static QStringList textsOf(const StatsRow& row);

private:
  StatsRowsModel* model_;
  ArtworkListImages* images_;
};
