#pragma once

// The format record lives with the platform layer, which opens output
// devices for it; the wave engine knows it by this name as well.
#include "platform/TWaveFormat.h"
