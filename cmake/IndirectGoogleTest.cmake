# SPDX-License-Identifier: MIT
# GoogleTest and GoogleMock. Where their sources are at hand (Debian's
# googletest package puts them in /usr/src/googletest), they are built for
# the target being compiled for, so that the host and every cross target
# link the same framework. Without them the host uses an installed
# GoogleTest package; a cross build cannot, as that is built for the host.
set(INDIRECT_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH
  "GoogleTest source tree (Debian package googletest); empty for an installed GoogleTest")
if(INDIRECT_GOOGLETEST_SOURCE AND EXISTS ${INDIRECT_GOOGLETEST_SOURCE}/CMakeLists.txt)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  # The framework built here is the tests' own business: static whatever
  # BUILD_SHARED_LIBS a packager's line sets, so that the tests start with
  # no RPATH (CMAKE_SKIP_RPATH) and nothing of it is left to install.
  # GoogleTest's option() keeps this variable over the cache's.
  block()
    set(BUILD_SHARED_LIBS OFF)
    set(CMAKE_POLICY_DEFAULT_CMP0077 NEW)
    add_subdirectory(${INDIRECT_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  endblock()
elseif(CMAKE_CROSSCOMPILING)
  message(FATAL_ERROR "No GoogleTest sources at '${INDIRECT_GOOGLETEST_SOURCE}'. A cross build "
    "compiles GoogleTest and GoogleMock 1.12 or later for ${CMAKE_SYSTEM_PROCESSOR} from their "
    "sources: install Debian's googletest package, or set INDIRECT_GOOGLETEST_SOURCE to a "
    "GoogleTest source tree")
else()
  find_package(GTest 1.12 CONFIG)
  if(NOT TARGET GTest::gmock OR NOT TARGET GTest::gtest_main)
    message(FATAL_ERROR "Neither GoogleTest sources at '${INDIRECT_GOOGLETEST_SOURCE}' nor an "
      "installed GoogleTest and GoogleMock 1.12 or later (a CMake package GTest, with "
      "GTest::gmock): install them, or set INDIRECT_GOOGLETEST_SOURCE to a GoogleTest source tree")
  endif()
  message(STATUS "GoogleTest: the installed package at ${GTest_DIR}")
endif()
