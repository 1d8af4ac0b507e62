# SPDX-License-Identifier: MIT
# s390x Linux, big-endian, run here under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(VORN_TARGET_TRIPLE s390x-linux-gnu)
set(VORN_TARGET_EMULATOR qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake)
