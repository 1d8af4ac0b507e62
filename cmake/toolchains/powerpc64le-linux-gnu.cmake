# SPDX-License-Identifier: MIT
# POWER8 Linux, little-endian, run here under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR ppc64le)
set(VORN_TARGET_TRIPLE powerpc64le-linux-gnu)
set(VORN_TARGET_EMULATOR qemu-ppc64le)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake)
