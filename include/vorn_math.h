/* SPDX-License-Identifier: MIT */
/* vorn_math: byte-to-float colour table, single-precision square root and
 * bit count for the graphics library. C99 and C++; every name has C linkage.
 *
 * Set-up: call _vorn_init_math() before the first read of the table, from
 * any thread.
 * gl_sqrt() and _vorn_bitcount() need no set-up. No function tests its
 * argument or reports an error. */
#ifndef VORN_MATH_H
#define VORN_MATH_H

#include <stdint.h>

/* This header's version; VORN_MATH_VERSION compares as one number. */
#define VORN_MATH_VERSION_MAJOR 1
#define VORN_MATH_VERSION_MINOR 1
#define VORN_MATH_VERSION_PATCH 0
#define VORN_MATH_VERSION \
  (VORN_MATH_VERSION_MAJOR * 10000 + VORN_MATH_VERSION_MINOR * 100 + VORN_MATH_VERSION_PATCH)

/* Marks the four names a shared libvorn_math exports. VORN_MATH_SHARED comes
 * with a shared build's target or .pc file: a DLL's host imports them. */
#if defined(_WIN32) && defined(VORN_MATH_SHARED)
#if defined(VORN_MATH_BUILDING)
#define VORN_MATH_API __declspec(dllexport)
#else
#define VORN_MATH_API __declspec(dllimport)
#endif
#elif defined(VORN_MATH_BUILDING) && defined(__GNUC__) && !defined(_WIN32)
#define VORN_MATH_API __attribute__((visibility("default")))
#else
#define VORN_MATH_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Entry b is b / 255 rounded to the nearest float: 0 -> 0.0f, 255 -> 1.0f,
 * whatever floating-point environment the set-up runs in. Every entry is
 * +0.0f until _vorn_init_math() has run. Written only by that first call;
 * any number of threads may read it at once, each after a call that has
 * returned in it or before it was started. */
VORN_MATH_API extern float _vorn_ubyte_to_float_color_tab[256];

/* Fills the table on the first call, raising no floating-point flag; later
 * calls return at once and write nothing. Safe from any thread: of first
 * calls made at once, one fills the table and each returns with it filled;
 * a later call is one load of a flag. Allocates and locks nothing. */
VORN_MATH_API void _vorn_init_math(void);

/* (float)_vorn_sqrt((double)x), narrowed to nearest, ties to even, in every
 * rounding mode; the floating-point controls are left as they were. Raises
 * the flags the plain form raises, no others, and traps nowhere it would not:
 * with a correctly rounded _vorn_sqrt, invalid for x < 0 and a signaling
 * NaN, inexact where the root is not a float. Negative, infinite and NaN x
 * go to _vorn_sqrt untested. Needs no set-up; any number of threads at once,
 * as far as _vorn_sqrt allows. */
VORN_MATH_API float gl_sqrt(float x);

/* Number of bits set in n, 0 to 32; raises no floating-point flag. Needs
 * no set-up; any number of threads at once. */
VORN_MATH_API int _vorn_bitcount(uint32_t n);

/* The host's double-precision square root, not defined by libvorn_math:
 * link libvorn_sqrt (the C library's correctly rounded sqrt) or your own.
 * A Windows DLL of libvorn_math takes it from vorn_sqrt.dll. */
double _vorn_sqrt(double x);

#ifdef __cplusplus
}
#endif

#endif /* VORN_MATH_H */
