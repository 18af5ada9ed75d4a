# SPDX-License-Identifier: MIT
# 32-bit big-endian PowerPC with hardware floating point: the library's target.
set(INDIRECT_TRIPLET powerpc-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR powerpc)
set(INDIRECT_TARGET_FLAGS "-mhard-float")
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
