# SPDX-License-Identifier: MIT
# 64-bit SPARC Linux, big-endian, run here under qemu-user. qemu-sparc64
# does not deliver a floating-point trap: the trap probe's child ends with
# a register dump ("Unhandled trap: 0x21") on stderr, and traps are not
# checked.
set(CMAKE_SYSTEM_PROCESSOR sparc64)
set(VORN_TARGET_TRIPLE sparc64-linux-gnu)
set(VORN_TARGET_EMULATOR qemu-sparc64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake)
