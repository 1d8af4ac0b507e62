# SPDX-License-Identifier: MIT
# 64-bit ARM Linux, run here under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(VORN_TARGET_TRIPLE aarch64-linux-gnu)
set(VORN_TARGET_EMULATOR qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake)
