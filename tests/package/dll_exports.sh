#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks a Windows DLL of vorn_math: it exports exactly the four names and
# imports _vorn_sqrt from the stand-in's DLL.
# Usage: dll_exports.sh OBJDUMP VORN_MATH_DLL VORN_SQRT_DLL_NAME
set -euo pipefail
objdump=$1 dll=$2 sqrt_dll=$3
table=$("$objdump" -p "$dll")
exported=$(awk '/\[Ordinal\/Name Pointer\] Table/ {on = 1; next} on && NF == 0 {on = 0}
  on {print $NF}' <<<"$table" | sort | tr '\n' ' ')
want="_vorn_bitcount _vorn_init_math _vorn_ubyte_to_float_color_tab gl_sqrt "
echo "exported: $exported"
[[ $exported == "$want" ]] || { echo "want: $want"; exit 1; }
imports=$(awk -v dll="$sqrt_dll" '$0 ~ "DLL Name: " dll {on = 1; next} /DLL Name:/ {on = 0}
  on && /_vorn_sqrt/ {print "found"}' <<<"$table")
[[ $imports == found ]] || { echo "_vorn_sqrt is not imported from $sqrt_dll"; exit 1; }
echo "_vorn_sqrt imported from $sqrt_dll"
