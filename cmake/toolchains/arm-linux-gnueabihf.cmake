# SPDX-License-Identifier: MIT
# 32-bit ARM Linux, ARMv7 with a hardware FPU, hard-float ABI, run here under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(VORN_TARGET_TRIPLE arm-linux-gnueabihf)
set(VORN_TARGET_EMULATOR qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake)
