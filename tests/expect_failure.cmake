# SPDX-License-Identifier: MIT
# Runs PROGRAM with ARGS, under EMULATOR if one is given; passes if it exits
# with STATUS (default 1) and its output, stdout and stderr together, matches
# EXPECT.
if(NOT DEFINED STATUS)
  set(STATUS 1)
endif()
execute_process(COMMAND ${EMULATOR} ${PROGRAM} ${ARGS} RESULT_VARIABLE status
  OUTPUT_VARIABLE output ERROR_VARIABLE output)
message("${output}")
if(NOT status EQUAL STATUS)
  message(FATAL_ERROR "exit status ${status}, want ${STATUS}")
endif()
if(NOT output MATCHES "${EXPECT}")
  message(FATAL_ERROR "output does not match: ${EXPECT}")
endif()
