#pragma once
// Precompiled once for the screens, the host, the tests and the benchmarks.
#include "pch_core.h"
#include <QtWidgets/QtWidgets>
