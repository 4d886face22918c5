#pragma once
// GroupPage: what the group page knows, without widgets: the group's details (members,
// note, counts) and up to five tabs (songs, artists, albums, playlists, productions), each
// paged from the catalogue and started the first time it is shown. Without details only the
// productions tab exists; a tab whose count is 0 is left out. GUI thread; owned by its
// screen.

#include <QObject>
#include <array>
#include <optional>

#include "blocks/result_models.h"
#include "blocks/search_client.h"

class GroupPage : public QObject {
  Q_OBJECT
public:
  enum class Tab { Songs = 0, Artists, Albums, Playlists, Productions, Count };
  struct Section {
    qint64 total = -1;
    bool loading = false;
    bool started = false;
    bool hasMore = false;
    bool loadingMore = false;
  };
  static constexpr int kPageSize = 50;

  GroupPage(SearchClient* client, QString name, std::optional<QString> tagId,
            QObject* parent = nullptr);

  void start();
  bool detailsLoading() const { return detailsLoading_; }
  const std::optional<GroupDetails>& details() const { return details_; }
  // The group's name: the details' name, else the one the page was opened with.
  QString name() const;
  const QList<Tab>& visibleTabs() const { return visible_; }

  void loadTab(Tab tab);
  void loadMore(Tab tab);
  const Section& section(Tab tab) const { return sections_[size_t(tab)]; }
  // The tab's total once known, else the details' count.
  qint64 tabCount(Tab tab) const;

  SongResultsModel* songs() const { return songs_; }
  ArtistRows* artists() const { return artists_; }
  AlbumRows* albums() const { return albums_; }
  PlaylistRows* playlists() const { return playlists_; }
  ProductionRows* productions() const { return productions_; }

signals:
  void changed();

private:
  QCoro::Task<void> loadDetails();
  QCoro::Task<void> loadPage(Tab tab, qint64 offset);
  PagedListModel* model(Tab tab) const;
  void publish(Tab tab);

  SearchClient* client_;
  QString name_;
  std::optional<QString> tagId_;
  std::optional<GroupDetails> details_;
  bool detailsLoading_ = true;
  QList<Tab> visible_;
  std::array<Section, size_t(Tab::Count)> sections_{};
  SongResultsModel* songs_;
  ArtistRows* artists_;
  AlbumRows* albums_;
  PlaylistRows* playlists_;
  ProductionRows* productions_;
};
