#pragma once
// The clock and time scale of the catalogue client. Every wait of the client (call
// time-outs, header and silence limits, pacing, progress interval, failure display) is a
// nominal duration passed through scaled(); tests set a small scale and run in
// milliseconds. UI thread.

#include <QtGlobal>

namespace catalogue_timing {

qint64 nowMs();                // monotonic milliseconds
qint64 epochMs();              // wall-clock milliseconds since the epoch
int scaled(qint64 nominalMs);  // nominal × scale, at least 1 ms for a positive nominal
double scale();
void setScale(double scale);

}  // namespace catalogue_timing
