#pragma once
// SettingsPage: a page of settings rows built from their specs: the page's bar (a back
// button on pushed pages, a large title on a tab's root), then a scrolling column of a gap
// of 8 px, the rows and a gap of 32 px. The rows are built once, the first screenful at
// once and the rest in the next turns of the event loop, a few milliseconds at a time, so
// that opening a long page never holds the UI thread for a frame. Whenever the settings
// notify, every row reads its value again and shows, hides or greys itself as its spec
// says, in place. GUI thread.

#include <QWidget>

class UserSettings;

#include "settings/row_spec.h"

class QScrollArea;
class QVBoxLayout;

class SettingsPage : public QWidget {
  Q_OBJECT
public:
  SettingsPage(const QString& title, RowList rows, bool root = false, QWidget* parent = nullptr);
  void refresh();
  QString title() const { return title_; }
  const RowList& specs() const { return specs_; }
  bool complete() const { return built_ == int(specs_.size()); }
  // Builds the rows still to come at once (a test or a search that needs them all).
  void buildAll();
  int rowCount() const { return int(widgets_.size()); }
  QWidget* rowWidget(int i) {
    buildAll();
    return widgets_.value(i);
  }
  // The rows (shown or not) whose label reads text, in order; for tests and benchmarks.
  QList<QWidget*> rowsLabelled(const QString& text);
  QWidget* rowLabelled(const QString& text) { return rowsLabelled(text).value(0); }
  QScrollArea* scrollArea() const { return scroll_; }
  // A row added after the specs (a page's own widget, such as the About header).
  void insertWidget(int at, QWidget* w);

private:
  // Builds rows until the budget is spent; schedules the rest.
  void buildMore(qint64 budgetNs);
  void refreshRow(int i, const UserSettings& s);

  QString title_;
  RowList specs_;
  QList<QWidget*> widgets_;  // one per spec (nullptr for none, or not built yet)
  int built_ = 0;
  bool scheduled_ = false;
  QScrollArea* scroll_;
  QVBoxLayout* column_;
};

// Pushes a page of rows on the navigator that shows `from`.
void openSettingsPage(QWidget* from, const SettingsPageSpec& spec);
// Pushes any page on the navigator that shows `from`; false when there is none.
bool pushSettingsPage(QWidget* from, QWidget* page, const QString& routeName = {});
