#pragma once
// The quit's time: whatever a quit waits for (the player's last writes, openings and
// unpackings that end, the engine's start, the pools) takes from one budget, so that a quit
// ends within kQuitBudget of its start; what has not ended by then is left to the process's
// end. UI thread.

#include <chrono>

namespace quitbudget {

inline constexpr std::chrono::milliseconds kQuitBudget{2000};

// Starts the budget; a later call keeps the first start.
void start();
// A new run of the application (tests start several in one process): no quit has begun.
void reset();
// What is left of the budget (the whole of it before start()), never negative.
std::chrono::milliseconds remaining();

}  // namespace quitbudget
