# SPDX-License-Identifier: MIT
# WebAssembly with emscripten, run here under node. Emscripten's own
# platform file does the rest; programs run their main() on a thread
# (std::thread needs it) and exit with its status.
find_program(VORN_EMCC emcc REQUIRED)
file(REAL_PATH ${VORN_EMCC} VORN_EMCC)
get_filename_component(VORN_EMSCRIPTEN_ROOT ${VORN_EMCC} DIRECTORY)
include(${VORN_EMSCRIPTEN_ROOT}/cmake/Modules/Platform/Emscripten.cmake)

set(CMAKE_C_FLAGS_INIT -pthread)
set(CMAKE_CXX_FLAGS_INIT -pthread)
set(CMAKE_EXE_LINKER_FLAGS_INIT
  "-pthread -sPROXY_TO_PTHREAD -sEXIT_RUNTIME=1 -sINITIAL_MEMORY=64MB")
find_program(VORN_NODE node REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${VORN_NODE};--no-experimental-fetch)
