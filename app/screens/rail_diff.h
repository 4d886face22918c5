#pragma once
// The steps that turn the cards a rail shows into a new list while animating the change:
// first every card whose key left the list goes (280 ms, from the last to the first), then
// position by position a card that sits elsewhere is taken out there (180 ms) and put in at
// its new place (320 ms), as is every new card. Applied in order to the shown keys, the
// steps leave exactly the new keys. Plain values.

#include <QList>
#include <QStringList>

struct RailStep {
  enum Kind { Remove, Insert };
  Kind kind;
  int index;  // in the list as it stands when the step applies
  int ms;
  QString key;
  friend bool operator==(const RailStep&, const RailStep&) = default;
};

inline constexpr int kRailLeaveMs = 280;
inline constexpr int kRailMoveOutMs = 180;
inline constexpr int kRailEnterMs = 320;

QList<RailStep> railDiff(QStringList shown, const QStringList& next);
