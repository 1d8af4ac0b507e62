# SPDX-License-Identifier: MIT
# Build settings shared by the project's targets.
include(CheckLibraryExists)
check_library_exists(m sqrt "" VORN_MATH_LIBM)

# The project's own builds warn, and fail on a warning only with
# VORN_MATH_WERROR; a host that adds the project with add_subdirectory() gets
# no flags of ours.
function(vorn_math_strict target)
  if(VORN_MATH_TOP_LEVEL AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic
      $<$<BOOL:${VORN_MATH_WERROR}>:-Werror>)
  endif()
endfunction()

if(VORN_MATH_IPO)
  include(CheckIPOSupported)
  check_ipo_supported(RESULT VORN_MATH_IPO_SUPPORTED OUTPUT VORN_MATH_IPO_ERROR LANGUAGES CXX)
  if(NOT VORN_MATH_IPO_SUPPORTED)
    message(FATAL_ERROR "VORN_MATH_IPO: no link-time optimisation here: ${VORN_MATH_IPO_ERROR}")
  endif()
  # The libraries then hold intermediate code: whatever links them links
  # with link-time optimisation too.
  set(CMAKE_INTERPROCEDURAL_OPTIMIZATION ON)
endif()

# IEEE arithmetic whatever flags the host builds with: -fno-fast-math comes
# after them (Clang warns that it overrides them, which is the point).
function(vorn_math_ieee target)
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANG_AND_ID:CXX,GNU,Clang>:-fno-fast-math>
    $<$<COMPILE_LANG_AND_ID:CXX,Clang>:-Wno-overriding-t-option>)
endfunction()

# Tests and tools are oracles: they keep IEEE arithmetic too, and change the
# rounding mode, so the compiler must neither fold nor move their arithmetic
# across a change (GCC ignores #pragma STDC FENV_ACCESS).
function(vorn_math_checker target)
  vorn_math_strict(${target})
  vorn_math_ieee(${target})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src
    ${PROJECT_SOURCE_DIR}/tests/support ${PROJECT_SOURCE_DIR}/tests/support/fp_env)
  if(NOT EMSCRIPTEN)  # WebAssembly has one rounding mode
    target_compile_options(${target} PRIVATE
      $<$<COMPILE_LANG_AND_ID:CXX,GNU,Clang>:-frounding-math>)
  endif()
endfunction()

# On x86, each function starts a 64-byte line of its own: where a short
# function falls otherwise moves a call's cost by a tenth (two copies of one
# function measured 0.91x apart), so the library and the benchmark's peers
# are placed alike.
function(vorn_math_aligned target)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i[3-6]86)$")
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU,Clang>:-falign-functions=64>)
  endif()
endfunction()

# What every test of this directory gets: a time limit, so that no test step
# of a build hangs (600 s where it sets none, ten times what any takes under
# an emulator on two cores); and under wine the fixture whose cleanup stops
# the tests' wine server and what it started.
function(vorn_math_test_defaults)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test IN LISTS tests)
    get_test_property(${test} TIMEOUT limit)
    if(NOT limit)
      set_tests_properties(${test} PROPERTIES TIMEOUT 600)
    endif()
    if(VORN_MATH_UNDER_WINE AND NOT test STREQUAL "wine_server_stop")
      set_tests_properties(${test} PROPERTIES FIXTURES_REQUIRED wine)
    endif()
  endforeach()
endfunction()
