# SPDX-License-Identifier: MIT
# 32-bit x86 with SSE2 but the x87 FPU doing the arithmetic, GCC's default
# there: the vector moves are available, and a scalar floating-point value
# would still pass through the x87, which quiets signalling NaNs.
set(INDIRECT_TRIPLET i686-linux-gnu)
set(INDIRECT_QEMU qemu-i386)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(INDIRECT_TARGET_FLAGS "-msse2 -mfpmath=387")
# Debian 12's qemu-i386 hangs in a dynamically linked pthread_create, so the
# tests that start threads are linked statically here.
set(INDIRECT_STATIC_THREAD_TESTS ON)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
