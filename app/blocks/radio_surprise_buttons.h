#pragma once
// The row of Play all, Radio and Surprise buttons above entity lists and search results:
// round tonal icon buttons (40 px, or 32 in the compact form of the search screen's
// collection row). An absent Play all has no button; an absent Radio or Surprise is
// disabled. setActions updates the row in place. GUI thread.

#include <QWidget>

#include "blocks/entity_play.h"

class QToolButton;

class RadioSurpriseButtons : public QWidget {
  Q_OBJECT
public:
  explicit RadioSurpriseButtons(bool compact, QWidget* parent = nullptr);
  void setActions(const PlayActions& actions);

  QToolButton* playAllButton() const { return playAll_; }
  QToolButton* radioButton() const { return radio_; }
  QToolButton* surpriseButton() const { return surprise_; }

private:
  QToolButton* makeButton(uint icon, const QString& tooltip);

  bool compact_;
  PlayActions actions_;
  QToolButton* playAll_;
  QToolButton* radio_;
  QToolButton* surprise_;
};
