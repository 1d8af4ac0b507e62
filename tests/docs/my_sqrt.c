/* SPDX-License-Identifier: MIT */
/* A host's own _vorn_sqrt, as the README's example names it. */
#include <math.h>

double _vorn_sqrt(double x) { return sqrt(x); }
