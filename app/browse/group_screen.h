#pragma once
// GroupScreen: the page of one demo group, label or team: its members as chips, its note,
// and up to five tabs (songs, artists, albums, playlists, productions) paged from the
// catalogue, each started when first shown. openGroup hands the page to the shell's group
// hook when the shell has one, else pushes it on the given widget's navigator. Its
// knowledge lives in a GroupPage. GUI thread.

#include <QWidget>
#include <array>
#include <optional>

#include "browse/group_page.h"
#include "blocks/catalogue_routes.h"

class PageBar;
class PagedListView;
class QLabel;
class QStackedWidget;
class QTabBar;

class GroupScreen : public QWidget {
  Q_OBJECT
public:
  GroupScreen(QString name, std::optional<QString> tagId, const AppContext& app,
              QWidget* parent = nullptr);

  GroupPage* page() const { return page_; }
  QTabBar* tabs() const { return tabs_; }
  // "loading", "none" (no tab) or "tabs".
  QString bodyState() const;

private:
  void onDetails();
  void refresh();
  void openArtist(const QString& name, std::optional<QString> artistId);
  QWidget* buildHeader();

  const AppContext& app_;
  GroupPage* page_;
  PageBar* bar_;
  QStackedWidget* body_;
  QWidget* spinner_;
  QLabel* none_;
  QWidget* content_;
  QTabBar* tabs_;
  QStackedWidget* pages_;
  std::array<QStackedWidget*, size_t(GroupPage::Tab::Count)> stacks_{};
  bool built_ = false;
};

void openGroup(QWidget* context, const QString& name, std::optional<QString> tagId,
               const AppContext& app);
