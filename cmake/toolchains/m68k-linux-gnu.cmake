# SPDX-License-Identifier: MIT
# Motorola 68k Linux (68020 and up, 68881 floating point), run here under
# qemu-user.
set(CMAKE_SYSTEM_PROCESSOR m68k)
set(VORN_TARGET_TRIPLE m68k-linux-gnu)
set(VORN_TARGET_EMULATOR qemu-m68k)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake)
