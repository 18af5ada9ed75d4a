# SPDX-License-Identifier: MIT
# The program that runs the target's code in a cross build: the
# CMAKE_CROSSCOMPILING_EMULATOR given, or else the target's qemu-user, found
# here by CMAKE_SYSTEM_PROCESSOR and given the target's library root. So a
# cross build configured as Debian's does it (CMAKE_SYSTEM_NAME,
# CMAKE_SYSTEM_PROCESSOR and the compilers, no toolchain file) runs its
# tests as a toolchain file's does. INDIRECT_EMULATOR_PROGRAM names the
# qemu-user to use instead.
#
# Sets INDIRECT_RUNS_TARGET_CODE: OFF where a cross build has no emulator,
# and then the tests that run the target's programs are not registered
# (a status line says why), while those that run on the build machine are;
# and INDIRECT_STATIC_THREAD_TESTS where the emulator is qemu-i386, which
# in Debian 12 hangs in a dynamically linked pthread_create.
set(INDIRECT_RUNS_TARGET_CODE ON)
if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
  # CMAKE_SYSTEM_PROCESSOR as Debian's GNU CPU names give it, or as uname.
  set(qemu_of_i686 i386)
  set(qemu_of_i586 i386)
  set(qemu_of_i486 i386)
  set(qemu_of_i386 i386)
  set(qemu_of_x86_64 x86_64)
  set(qemu_of_amd64 x86_64)
  set(qemu_of_powerpc ppc)
  set(qemu_of_ppc ppc)
  set(qemu_of_powerpc64 ppc64)
  set(qemu_of_ppc64 ppc64)
  set(qemu_of_powerpc64le ppc64le)
  set(qemu_of_ppc64le ppc64le)
  set(qemu_of_s390x s390x)
  set(qemu_of_arm arm)
  set(qemu_of_armhf arm)
  set(qemu_of_aarch64 aarch64)
  set(qemu_of_arm64 aarch64)
  set(qemu_of_riscv64 riscv64)
  set(qemu_of_mips mips)
  set(qemu_of_mipsel mipsel)
  set(qemu_of_mips64 mips64)
  set(qemu_of_mips64el mips64el)
  string(REGEX REPLACE "^armv[0-9].*" "arm" processor "${CMAKE_SYSTEM_PROCESSOR}")
  set(qemu ${qemu_of_${processor}})
  if(NOT qemu AND NOT INDIRECT_EMULATOR_PROGRAM)
    set(INDIRECT_RUNS_TARGET_CODE OFF)
    set(why "no qemu-user is known for the processor '${CMAKE_SYSTEM_PROCESSOR}'")
  else()
    find_program(INDIRECT_EMULATOR_PROGRAM qemu-${qemu} DOC "The qemu-user that runs the target's programs")
    if(NOT INDIRECT_EMULATOR_PROGRAM)
      set(INDIRECT_RUNS_TARGET_CODE OFF)
      set(why "there is no qemu-${qemu} (apt-get install qemu-user)")
    elseif(NOT EXISTS "${INDIRECT_EMULATOR_PROGRAM}")
      set(INDIRECT_RUNS_TARGET_CODE OFF)
      set(why "there is no emulator at '${INDIRECT_EMULATOR_PROGRAM}' (INDIRECT_EMULATOR_PROGRAM)")
    endif()
  endif()
  if(INDIRECT_RUNS_TARGET_CODE)
    # The target's library root: the sysroot given, GCC's own (but "/",
    # which Debian's cross compilers print, their libraries being in
    # /usr/TRIPLET), or /usr/TRIPLET for the triplet the compiler builds for.
    set(root "${CMAKE_SYSROOT}")
    if(NOT root AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-sysroot
        OUTPUT_VARIABLE root OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      if(root STREQUAL "/")
        set(root)
      endif()
    endif()
    if(NOT root)
      set(triplet "${CMAKE_CXX_COMPILER_TARGET}")
      if(NOT triplet)
        execute_process(COMMAND ${CMAKE_CXX_COMPILER} -dumpmachine
          OUTPUT_VARIABLE triplet OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      endif()
      set(root /usr/${triplet})
    endif()
    if(NOT IS_DIRECTORY "${root}")
      set(INDIRECT_RUNS_TARGET_CODE OFF)
      set(why "no library root to run them with (none at '${root}'): set CMAKE_SYSROOT")
    endif()
  endif()
  if(INDIRECT_RUNS_TARGET_CODE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${INDIRECT_EMULATOR_PROGRAM} -L ${root})
    message(STATUS "The target's programs run under ${INDIRECT_EMULATOR_PROGRAM} -L ${root}")
  else()
    message(STATUS "Not registering the tests that run the target's programs: ${why}. "
      "The tests that run on the build machine (check_linkage and the compile checks) are registered")
  endif()
endif()

set(INDIRECT_STATIC_THREAD_TESTS OFF)
if(CMAKE_CROSSCOMPILING_EMULATOR)
  list(GET CMAKE_CROSSCOMPILING_EMULATOR 0 emulator)
  get_filename_component(emulator "${emulator}" NAME)
  if(emulator MATCHES "^qemu-i386")
    set(INDIRECT_STATIC_THREAD_TESTS ON)
  endif()
endif()
