# GoogleTest and GoogleMock, built for the target being compiled for from the
# sources in Debian's googletest package, so that the host and every cross
# target link the same framework.
set(INDIRECT_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH
  "GoogleTest source tree (Debian package googletest)")
if(NOT EXISTS ${INDIRECT_GOOGLETEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "No GoogleTest sources at ${INDIRECT_GOOGLETEST_SOURCE}: "
    "install Debian's googletest package or set INDIRECT_GOOGLETEST_SOURCE")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(${INDIRECT_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
