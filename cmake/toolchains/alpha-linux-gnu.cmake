# SPDX-License-Identifier: MIT
# Alpha Linux, run here under qemu-user. Linked dynamically: qemu-alpha
# faults in a static program's C library start-up.
set(CMAKE_SYSTEM_PROCESSOR alpha)
set(VORN_TARGET_TRIPLE alpha-linux-gnu)
set(VORN_TARGET_EMULATOR qemu-alpha)
set(VORN_TARGET_DYNAMIC ON)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake)
