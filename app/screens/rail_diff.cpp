/*
 * Finds the steps by replaying each one on its own copy of the shown keys, so later indices
 * already count earlier steps.
 */
#include "screens/rail_diff.h"

QList<RailStep> railDiff(QStringList shown, const QStringList& next) {
  QList<RailStep> steps;
  for (int i = int(shown.size()) - 1; i >= 0; --i)
    if (!next.contains(shown[i])) {
      steps.append({RailStep::Remove, i, kRailLeaveMs, shown[i]});
      shown.removeAt(i);
    }
  for (int i = 0; i < next.size(); ++i) {
    if (i < shown.size() && shown[i] == next[i]) continue;
    // From A B C to C A B, C is removed at 2 and inserted at 0; A and B then match.
    if (const int j = int(shown.indexOf(next[i])); j >= 0) {
      steps.append({RailStep::Remove, j, kRailMoveOutMs, next[i]});
      shown.removeAt(j);
    }
    steps.append({RailStep::Insert, i, kRailEnterMs, next[i]});
    shown.insert(i, next[i]);
  }
  return steps;
}
