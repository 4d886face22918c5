#pragma once
// Four browsers of one collection, opened from its hub: its artists (optionally of one
// country) and its groups, page by page with a filter; its file formats, filtered here; its
// artists' countries. Each row opens the next level (an artist page, a group's or a format's
// songs, a country's artists) and each list offers Play all, Radio and Surprise over the
// rows shown. GUI thread.

#include <QWidget>
#include <optional>

#include "browse/collection_browsers.h"
#include "blocks/catalogue_routes.h"

class ActionsBar;
class BrowseCountBar;
class BrowserBody;
class BrowserFilterField;
class LibraryToggles;
class PagedListView;

class CollectionArtistsScreen : public QWidget {
  Q_OBJECT
public:
  CollectionArtistsScreen(QString slug, QString label, std::optional<QString> country,
                          const AppContext& app, QWidget* parent = nullptr);
  ArtistBrowser* browser() const { return browser_; }
  BrowserBody* body() const { return body_; }
  BrowserFilterField* filter() const { return filter_; }
  BrowseCountBar* countBar() const { return countBar_; }
  PagedListView* list() const { return list_; }

private:
  void refresh();

  QString slug_;
  const AppContext& app_;
  ArtistBrowser* browser_;
  LibraryToggles* marks_;
  BrowserFilterField* filter_;
  BrowserBody* body_;
  BrowseCountBar* countBar_;
  PagedListView* list_;
};

class CollectionGroupsScreen : public QWidget {
  Q_OBJECT
public:
  CollectionGroupsScreen(QString slug, QString label, const AppContext& app,
                         QWidget* parent = nullptr);
  GroupBrowser* browser() const { return browser_; }
  BrowserBody* body() const { return body_; }
  BrowserFilterField* filter() const { return filter_; }
  PagedListView* list() const { return list_; }
  ActionsBar* actionsBar() const { return actionsBar_; }

private:
  void refresh();

  QString slug_, label_;
  const AppContext& app_;
  GroupBrowser* browser_;
  BrowserFilterField* filter_;
  BrowserBody* body_;
  ActionsBar* actionsBar_;
  PagedListView* list_;
};

using CountedNames = QList<QPair<QString, qint64>>;

class CollectionFormatsScreen : public QWidget {
  Q_OBJECT
public:
  CollectionFormatsScreen(QString slug, QString label, CountedNames formats, const AppContext& app,
                          QWidget* parent = nullptr);
  BrowserFilterField* filter() const { return filter_; }
  ActionsBar* actionsBar() const { return actionsBar_; }
  PagedListView* list() const { return list_; }

private:
  void refilter(const QString& text);

  QString slug_, label_;
  CountedNames formats_;
  const AppContext& app_;
  SearchClient* client_;
  BrowserFilterField* filter_;
  ActionsBar* actionsBar_;
  PagedListView* list_;
  PagedRows<QPair<QString, qint64>>* rows_;
};

class CollectionCountriesScreen : public QWidget {
  Q_OBJECT
public:
  CollectionCountriesScreen(QString slug, QString label, CountedNames countries,
                            const AppContext& app, QWidget* parent = nullptr);
  PagedListView* list() const { return list_; }

private:
  PagedListView* list_;
};
