# SPDX-License-Identifier: MIT
# 32-bit big-endian PowerPC with hardware floating point, the library's
# target, compiled by Clang. Debian's PowerPC ABI calls through the secure
# PLT, which GCC uses by default and Clang only when asked.
set(INDIRECT_TRIPLET powerpc-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR powerpc)
set(INDIRECT_CROSS_COMPILER clang)
set(INDIRECT_TARGET_FLAGS "-mhard-float -msecure-plt")
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
