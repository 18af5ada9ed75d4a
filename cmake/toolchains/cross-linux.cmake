# SPDX-License-Identifier: MIT
# cross-linux.cmake: the part every cross toolchain file shares. The file that
# includes it sets INDIRECT_TRIPLET (the Debian cross triplet),
# CMAKE_SYSTEM_PROCESSOR and, where it needs them, INDIRECT_TARGET_FLAGS and
# INDIRECT_CROSS_COMPILER (gcc, the default, or clang). The project finds the
# qemu-user that runs the target's programs itself (IndirectEmulator.cmake),
# as for a cross build configured without a toolchain file.
set(CMAKE_SYSTEM_NAME Linux)

# Clang compiles for the target too, but links with the GCC cross
# toolchain's C++ library, start files and binutils, so both need it.
find_program(INDIRECT_CROSS_CXX ${INDIRECT_TRIPLET}-g++)
find_program(INDIRECT_CROSS_CC ${INDIRECT_TRIPLET}-gcc)
if(NOT INDIRECT_CROSS_CXX OR NOT INDIRECT_CROSS_CC)
  message(FATAL_ERROR "No ${INDIRECT_TRIPLET} compiler: apt-get install g++-${INDIRECT_TRIPLET}")
endif()

if(INDIRECT_CROSS_COMPILER STREQUAL "clang")
  find_program(INDIRECT_CLANG_CXX clang++)
  find_program(INDIRECT_CLANG_CC clang)
  if(NOT INDIRECT_CLANG_CXX OR NOT INDIRECT_CLANG_CC)
    message(FATAL_ERROR "No clang to compile for ${INDIRECT_TRIPLET}: apt-get install clang")
  endif()
  set(CMAKE_C_COMPILER ${INDIRECT_CLANG_CC})
  set(CMAKE_CXX_COMPILER ${INDIRECT_CLANG_CXX})
  set(CMAKE_C_COMPILER_TARGET ${INDIRECT_TRIPLET})
  set(CMAKE_CXX_COMPILER_TARGET ${INDIRECT_TRIPLET})
else()
  set(CMAKE_C_COMPILER ${INDIRECT_CROSS_CC})
  set(CMAKE_CXX_COMPILER ${INDIRECT_CROSS_CXX})
endif()
set(CMAKE_C_FLAGS_INIT "${INDIRECT_TARGET_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${INDIRECT_TARGET_FLAGS}")

set(CMAKE_FIND_ROOT_PATH /usr/${INDIRECT_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
