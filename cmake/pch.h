#pragma once
// Precompiled once for every target: small on purpose (see QuavenHelpers.cmake). Only
// QtCore and the standard library, so logic modules still see no widget header.
#include <QtCore/qhash.h>
#include <QtCore/qlist.h>
#include <QtCore/qobject.h>
#include <QtCore/qpointer.h>
#include <QtCore/qstring.h>
#include <QtCore/qvariant.h>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>
