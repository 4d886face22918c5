#pragma once
// The clock and time scale of the catalogue client. Every wait of the client (call
// time-outs, header and silence limits, pacing, progress interval, failure display) is a
// nominal duration passed through scaled(); tests set a small scale and run in
// milliseconds. UI thread.

#include <QtGlobal>
#include <functional>

namespace catalogue_timing {

qint64 nowMs();                // monotonic milliseconds (injectable)
qint64 epochMs();              // wall-clock milliseconds since the epoch
int scaled(qint64 nominalMs);  // nominal × scale, at least 1 ms for a positive nominal
double scale();
void setScale(double scale);
void setClock(std::function<qint64()> nowMs);  // nullptr restores the monotonic clock

}  // namespace catalogue_timing
