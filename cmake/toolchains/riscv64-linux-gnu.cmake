# SPDX-License-Identifier: MIT
# RV64GC Linux, run here under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR riscv64)
set(VORN_TARGET_TRIPLE riscv64-linux-gnu)
set(VORN_TARGET_EMULATOR qemu-riscv64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake)
