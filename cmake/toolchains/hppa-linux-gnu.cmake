# SPDX-License-Identifier: MIT
# PA-RISC Linux, 32-bit, big-endian, legacy NaNs, run here under qemu-user.
# Linked dynamically: a static GoogleTest program crashes at its start
# under qemu-hppa.
set(CMAKE_SYSTEM_PROCESSOR hppa)
set(VORN_TARGET_TRIPLE hppa-linux-gnu)
set(VORN_TARGET_EMULATOR qemu-hppa)
set(VORN_TARGET_DYNAMIC ON)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake)
