// Vectors, matrices and quaternions: builders, in-place changes and the
// engine's own sine, cosine and fast reciprocal square root.
#pragma once

#include "yl_core/yl_math_types.h"
