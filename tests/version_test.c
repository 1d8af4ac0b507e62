/* SPDX-License-Identifier: MIT */
/* The header's version is the project's, which CMake passes in. */
#include "vorn_math.h"

#include <stdio.h>

/* Exits with 0 only if the three parts and the combined number all match, so a test runner sees
   any difference as a failure. */
int main(void) {
  /* Version 1.2.3 gives 10203; minor and patch must stay below 100 to keep numbers distinct. */
  const int want = PROJECT_MAJOR * 10000 + PROJECT_MINOR * 100 + PROJECT_PATCH;
  const int same = VORN_MATH_VERSION_MAJOR == PROJECT_MAJOR &&
                   VORN_MATH_VERSION_MINOR == PROJECT_MINOR &&
                   VORN_MATH_VERSION_PATCH == PROJECT_PATCH && VORN_MATH_VERSION == want;
  printf("header %d.%d.%d (%d), project %d.%d.%d: %s\n", VORN_MATH_VERSION_MAJOR,
         VORN_MATH_VERSION_MINOR, VORN_MATH_VERSION_PATCH, VORN_MATH_VERSION, PROJECT_MAJOR,
         PROJECT_MINOR, PROJECT_PATCH, same ? "same" : "DIFFERENT");
  return same ? 0 : 1;
}
