# SPDX-License-Identifier: MIT
# Shared by the Linux cross toolchains: the Debian cross compiler for
# VORN_TARGET_TRIPLE, static programs (qemu-user then needs no sysroot), and
# the emulator, if any, that runs them here. With VORN_TARGET_DYNAMIC, where
# a static program does not start under qemu, programs link the cross C
# library dynamically and qemu finds it in /usr/VORN_TARGET_TRIPLE.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${VORN_TARGET_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${VORN_TARGET_TRIPLE}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${VORN_TARGET_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
if(VORN_TARGET_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VORN_TARGET_EMULATOR})
endif()
if(VORN_TARGET_DYNAMIC)
  list(APPEND CMAKE_CROSSCOMPILING_EMULATOR -L /usr/${VORN_TARGET_TRIPLE})
else()
  set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
endif()
