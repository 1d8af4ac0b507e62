# SPDX-License-Identifier: MIT
# 32-bit x86 Linux, x87 floating point; runs on an x86-64 Linux as it is.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(VORN_TARGET_TRIPLE i686-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake)
