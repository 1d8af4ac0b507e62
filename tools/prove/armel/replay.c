/* SPDX-License-Identifier: MIT */
/* Runs an armel counterexample: gl_sqrt(X) with a _vorn_sqrt that returns
 * D. Prints the result's bits and the argument:
 *   RESULT ARGUMENT   (hex) */
#include "../replay.h"

static const struct replay target = {"replay_armel X D (hex)"};
