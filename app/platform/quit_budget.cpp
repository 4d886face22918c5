/*
 * Keeps one optional deadline: empty means no quit has begun, start() fills it once, and
 * remaining() measures against it.
 */
#include "platform/quit_budget.h"

#include <QDeadlineTimer>
#include <optional>

namespace {

std::optional<QDeadlineTimer> gDeadline;

}  // namespace

namespace quitbudget {

void start() {
  if (!gDeadline) gDeadline = QDeadlineTimer(kQuitBudget);
}

void reset() { gDeadline.reset(); }

std::chrono::milliseconds remaining() {
  if (!gDeadline) return kQuitBudget;
  return std::chrono::milliseconds(std::max<qint64>(0, gDeadline->remainingTime()));
}

}  // namespace quitbudget
