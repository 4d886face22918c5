#pragma once
// The player's time texts: whole seconds as minutes and seconds ("125:00" after two hours),
// and the total label with its "--:--" and "∞" forms for forced infinite loops. No widgets.

#include <QString>

namespace playertime {

QString format(double seconds);
// duration <= 0: "∞" when infinite, else "--:--"; otherwise the duration, as "∞ (d)" when
// infinite.
QString total(double duration, bool infinite);

}  // namespace playertime
