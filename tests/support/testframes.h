#pragma once
// The frame maker under the name the window's tests use.

#include "tools/framemaker.h"

namespace TestFrames = FrameMaker;
