#pragma once
// FacetValuesScreen: the values of one catalogue facet (the tags of a category, or the
// collections gathered into families, or one family's members) with their counts, a filter
// and Play all, Radio and Surprise over the values listed. A value opens what suits it: a
// party's page, a group's page, a collection's hub, a family's members, or the songs that
// carry the tag. Its knowledge lives in a FacetValues. GUI thread.

#include <QWidget>

#include "browse/facet_values.h"
#include "blocks/catalogue_routes.h"

class ActionsBar;
class BrowserFilterField;
class PagedListView;
class QLabel;
class QStackedWidget;

class FacetValuesScreen : public QWidget {
  Q_OBJECT
public:
  FacetValuesScreen(QString title, std::optional<QString> category,
                    std::optional<QString> familyKey, const AppContext& app,
                    QWidget* parent = nullptr);

  FacetValues* values() const { return values_; }
  BrowserFilterField* filter() const { return filter_; }
  PagedListView* list() const { return list_; }
  ActionsBar* actionsBar() const { return actionsBar_; }
  QLabel* errorLabel() const { return error_; }
  // Opens the entry at row, as a click does.
  void openEntry(int row);

private:
  void refresh();

  QString title_;
  const AppContext& app_;
  SearchClient* client_;
  FacetValues* values_;
  BrowserFilterField* filter_;
  QLabel* error_;
  ActionsBar* actionsBar_;
  QStackedWidget* body_;
  QWidget* spinner_;
  PagedListView* list_;
};
