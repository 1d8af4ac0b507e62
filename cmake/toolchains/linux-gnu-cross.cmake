# SPDX-License-Identifier: MIT
# Shared by the Linux cross toolchains: the Debian cross compiler for
# VORN_TARGET_TRIPLE, static programs (qemu-user then needs no sysroot), and
# the emulator, if any, that runs them here.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${VORN_TARGET_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${VORN_TARGET_TRIPLE}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${VORN_TARGET_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
