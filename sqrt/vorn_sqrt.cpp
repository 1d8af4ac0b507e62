// SPDX-License-Identifier: MIT
// Stand-in for the host's _vorn_sqrt: the C library's correctly rounded
// square root, in the rounding mode in force. sqrt(+-0) = +-0,
// sqrt(+inf) = +inf, sqrt(NaN) = NaN, sqrt(x < 0) = NaN; errno is left alone.
#include "vorn_math.h"

#include <cmath>

double _vorn_sqrt(double x) { return std::sqrt(x); }
