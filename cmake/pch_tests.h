#pragma once
// Precompiled once for every test executable.
#include "pch_widgets.h"
#include <gmock/gmock.h>
#include <gtest/gtest.h>
