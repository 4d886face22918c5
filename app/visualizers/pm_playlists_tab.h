#pragma once
// PmPlaylistsTab: the Playlists tab of the preset screen: the user's local preset playlists
// (a new one is named in a dialog; a row opens the playlist's screen; the active source is
// checked), the imported presets (their screen, and the import of files), the clean-up of single downloads no playlist uses and of unused texture bundles,
// and the catalogue's curated playlists, each downloaded into a local playlist and made the
// source with its progress shown. It follows the library database's changes; the curated
// list is fetched once and its rows follow the preset manager's progress. GUI thread.

#include "catalogue/preset_records.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <functional>
#include <optional>

class QPushButton;
class QVBoxLayout;

class PmPlaylistsTab : public QWidget {
  Q_OBJECT
public:
  explicit PmPlaylistsTab(QWidget* parent = nullptr);

  // Reads the local part afresh (on creation and every database change).
  QCoro::Task<void> rebuild();
  // The rows now shown (tests).
  QVBoxLayout* localRows() const { return local_; }
  QVBoxLayout* curatedRows() const { return curated_; }
  QPushButton* newPlaylistButton() const { return newPlaylist_; }

signals:
  // A rebuild finished (tests wait for it).
  void rebuilt();

private:
  QCoro::Task<void> fetchCurated();
  void showCurated();
  QCoro::Task<void> newPlaylist();
  QCoro::Task<void> useCurated(PresetPlaylistInfo info);
  // A leftover row with its Clean-up button; purge answers the message to show.
  QWidget* cleanUpRow(uint icon, const QString& title, const QString& subtitle,
                      std::function<QCoro::Task<QString>()> purge);

  QVBoxLayout* local_;
  QVBoxLayout* curated_;
  QPushButton* newPlaylist_;
  std::optional<QList<PresetPlaylistInfo>> curatedList_;
  bool curatedFailed_ = false;
  quint64 generation_ = 0;
};
