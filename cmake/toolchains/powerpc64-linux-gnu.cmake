# SPDX-License-Identifier: MIT
# 64-bit PowerPC Linux, big-endian, ELFv1 ABI, run here under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR ppc64)
set(VORN_TARGET_TRIPLE powerpc64-linux-gnu)
set(VORN_TARGET_EMULATOR qemu-ppc64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake)
