# SPDX-License-Identifier: MIT
# 32-bit ARM Linux, soft-float ABI (no FPU assumed: the compiler's run-time
# library does the arithmetic), run here under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR armv5tel)
set(VORN_TARGET_TRIPLE arm-linux-gnueabi)
set(VORN_TARGET_EMULATOR qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake)
