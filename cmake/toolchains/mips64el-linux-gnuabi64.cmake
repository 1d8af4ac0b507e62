# SPDX-License-Identifier: MIT
# MIPS64 Linux, little-endian, n64 ABI, run here under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR mips64el)
set(VORN_TARGET_TRIPLE mips64el-linux-gnuabi64)
set(VORN_TARGET_EMULATOR qemu-mips64el)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake)
