# SPDX-License-Identifier: MIT
# 32-bit PowerPC Linux, big-endian, run here under qemu-user. No CPU model
# of qemu-ppc runs the mffsl that the C library's fesetenv() uses: the tests
# write the FPSCR themselves (tests/support/fp_env/fp_target_powerpc32.h).
set(CMAKE_SYSTEM_PROCESSOR powerpc)
set(VORN_TARGET_TRIPLE powerpc-linux-gnu)
set(VORN_TARGET_EMULATOR qemu-ppc)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake)
