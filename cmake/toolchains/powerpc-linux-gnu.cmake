# SPDX-License-Identifier: MIT
# 32-bit PowerPC Linux, big-endian, run here under qemu-user. The static C
# library's fesetenv() uses mffsl (POWER9), which qemu-ppc's default CPU
# rejects: qemu runs a CPU that has it.
set(CMAKE_SYSTEM_PROCESSOR powerpc)
set(VORN_TARGET_TRIPLE powerpc-linux-gnu)
set(VORN_TARGET_EMULATOR qemu-ppc -cpu 7457)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake)
