#pragma once
// PmSetAsideTab: the Set-aside tab of the preset screen: the presets put aside because they
// made this machine render too slowly, each with where it comes from and a Restore button,
// and Restore all. It follows the settings, so a restored preset leaves the list at once.
// GUI thread.

#include <QWidget>

class QPushButton;
class QVBoxLayout;

class PmSetAsideTab : public QWidget {
  Q_OBJECT
public:
  explicit PmSetAsideTab(QWidget* parent = nullptr);

  // Where a set-aside preset (relative path) comes from: the pack's name, the built-in
  // presets, the imports, or the single downloads (of a named pack when known), with the
  // pack folder after " · "; the path itself when none of these.
  static QString subtitleOf(const QString& rel);

  QPushButton* restoreAllButton() const { return restoreAll_; }
  // The Restore button of a row, by the preset's relative path (null when not listed).
  QPushButton* restoreButton(const QString& rel) const;

private:
  void rebuild();

  QVBoxLayout* rows_;
  QWidget* list_;
  QWidget* empty_;
  QPushButton* restoreAll_;
};
