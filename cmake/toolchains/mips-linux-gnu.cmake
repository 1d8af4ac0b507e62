# SPDX-License-Identifier: MIT
# 32-bit MIPS Linux, big-endian, o32 ABI, legacy NaNs (quiet with the
# leading fraction bit clear), run here under qemu-user: the MIPS whose
# flags read back under qemu, standing in for mips64el's hardware.
set(CMAKE_SYSTEM_PROCESSOR mips)
set(VORN_TARGET_TRIPLE mips-linux-gnu)
set(VORN_TARGET_EMULATOR qemu-mips)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake)
