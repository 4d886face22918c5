#pragma once
// The median wall time of a step run several times, in milliseconds: a step's figure that
// one slow run on a busy machine does not move.

#include <QElapsedTimer>
#include <algorithm>
#include <vector>

template <typename F>
double medianMs(int runs, F&& f) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    QElapsedTimer t;
    t.start();
    f();
    times.push_back(t.nsecsElapsed() / 1e6);
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}
