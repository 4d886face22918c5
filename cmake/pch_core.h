#pragma once
// Precompiled once for every logic module: no QtWidgets here, so a logic folder that
// includes a widget header fails to build.
#include <QtCore/QtCore>
#include <QtGui/QtGui>
#include <QtNetwork/QtNetwork>
#include <QtConcurrent/QtConcurrent>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>
