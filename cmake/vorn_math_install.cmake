# SPDX-License-Identifier: MIT
# Install: header, libraries, CMake package, pkg-config files, manual pages
# and the documents a package ships.
include(CMakePackageConfigHelpers)

set(VORN_MATH_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/vorn_math)
set(VORN_MATH_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(TARGETS vorn_math vorn_sqrt EXPORT vorn_math_targets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES include/vorn_math.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT vorn_math_targets
  NAMESPACE vorn::
  FILE vorn_math_targets.cmake
  DESTINATION ${VORN_MATH_CMAKE_DIR})

configure_package_config_file(cmake/vorn_math-config.cmake.in
  ${PROJECT_BINARY_DIR}/vorn_math-config.cmake
  INSTALL_DESTINATION ${VORN_MATH_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/vorn_math-config-version.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/vorn_math-config.cmake
  ${PROJECT_BINARY_DIR}/vorn_math-config-version.cmake
  DESTINATION ${VORN_MATH_CMAKE_DIR})

# The .pc files find the prefix from their own place, so the tree can move.
file(RELATIVE_PATH VORN_MATH_PC_PREFIX
  "/${VORN_MATH_PKGCONFIG_DIR}" "/")
string(REGEX REPLACE "/$" "" VORN_MATH_PC_PREFIX "${VORN_MATH_PC_PREFIX}")
if(VORN_MATH_LIBM)
  set(VORN_SQRT_PC_LIBS_PRIVATE "-lm")
endif()
if(BUILD_SHARED_LIBS)
  set(VORN_MATH_PC_CFLAGS " -DVORN_MATH_SHARED")
endif()
foreach(pc vorn_math vorn_sqrt)
  configure_file(cmake/${pc}.pc.in ${PROJECT_BINARY_DIR}/${pc}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${pc}.pc DESTINATION ${VORN_MATH_PKGCONFIG_DIR})
endforeach()

install(FILES ${PROJECT_BINARY_DIR}/man/vorn_math.3 DESTINATION ${CMAKE_INSTALL_MANDIR}/man3)
install(FILES LICENSE README.md CHANGELOG.md DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/vorn_math)
install(DIRECTORY docs/ DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/vorn_math/docs)
