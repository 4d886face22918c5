#pragma once
// BrowseLanding: what the search screen shows without a query and without facets: the row
// of recent searches (chips that restore a search, and a button that clears them), then a
// grid of coloured cards: collections, productions, albums, charts and the local imports,
// and one card per tag category of the catalogue (all but "origin"). A card opens its
// browser through the router of its context; a card it cannot route is left out. It follows
// the settings (the recent row) and the controller (the categories). GUI thread.

#include <QAbstractButton>
#include <QWidget>
#include <functional>

#include "browse/search_controller.h"
#include "blocks/catalogue_routes.h"

class FlowLayout;
class QLabel;
class HoverGrowMotion;
class QHBoxLayout;

struct CardStyle {
  uint icon;
  QColor start, end;
};
CardStyle categoryCardStyle(const QString& category);

// A button for the keyboard and screen readers, named by its label.
class BrowseCard : public QAbstractButton {
  Q_OBJECT
public:
  BrowseCard(const QString& label, const CardStyle& style, std::function<void()> onTap,
             QWidget* parent = nullptr);
  QString label() const { return label_; }
  double scale() const;

protected:
  void paintEvent(QPaintEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;

private:
  QString label_;
  CardStyle style_;
  HoverGrowMotion* grow_;
  bool hover_ = false;
};

// Cells of at most 220 px with 10 px between them, each 1.9 times as wide as high.
class CardGrid : public QWidget {
  Q_OBJECT
public:
  explicit CardGrid(QWidget* parent = nullptr) : QWidget(parent) {}
  void setCards(const QList<BrowseCard*>& cards);
  const QList<BrowseCard*>& cards() const { return cards_; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int w) const override;
  QSize sizeHint() const override { return {460, heightForWidth(460)}; }

protected:
  void resizeEvent(QResizeEvent*) override;

private:
  int columns(int w) const;
  QList<BrowseCard*> cards_;
};

class BrowseLanding : public QWidget {
  Q_OBJECT
public:
  BrowseLanding(SearchController* controller, const AppContext& app, QWidget* parent = nullptr);

  // The chips of the recent row (labels), for tests.
  QStringList recentLabels() const;
  CardGrid* grid() const { return grid_; }

protected:
  void showEvent(QShowEvent* e) override;

private:
  void rebuildRecent();
  void rebuildCards();
  void placeStops();
  void askCategories();

  SearchController* controller_;
  const AppContext& app_;
  QWidget* recent_;
  QHBoxLayout* recentRow_;
  CardGrid* grid_;
  QStringList cardCategories_;
};
