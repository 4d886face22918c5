#pragma once
// PresetBrowseTab: the preset screen's Browse tab. The user picks a catalogue pack, walks its
// folders and searches its presets without installing it; the rows come a page at a time as
// the list is scrolled, and each preset can be played, added to a playlist or downloaded.
// Below 520 px the pack choice stands above the search field. GUI thread.

#include <QWidget>

class PresetBrowser;
class PresetRowDelegate;
class PagedListView;
class QBoxLayout;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

class PresetBrowseTab : public QWidget {
  Q_OBJECT
public:
  // browser: the state behind the tab (the catalogue's when null); the tab takes it.
  explicit PresetBrowseTab(PresetBrowser* browser = nullptr, QWidget* parent = nullptr);

  PresetBrowser* browser() const { return browser_; }
  QComboBox* packChoice() const { return packs_; }
  QLineEdit* searchField() const { return search_; }
  QPushButton* upButton() const { return up_; }
  PagedListView* results() const { return list_; }
  // What the results area shows: "offline", "loading", "none" or "rows".
  QString resultsState() const;

protected:
  void resizeEvent(QResizeEvent* e) override;

private:
  void refresh();

  PresetBrowser* browser_;
  QStackedWidget* page_;
  QWidget* noPack_;
  QWidget* starting_;
  QWidget* content_;
  QBoxLayout* controls_;
  QComboBox* packs_;
  QLineEdit* search_ = nullptr;
  QPushButton* up_;
  QStackedWidget* results_;
  QLabel* offline_;
  QWidget* loading_;
  QLabel* none_;
  PagedListView* list_;
  PresetRowDelegate* delegate_;
  bool started_ = false;
};
