# SPDX-License-Identifier: MIT
# 32-bit little-endian ARM, hard-float ABI.
set(INDIRECT_TRIPLET arm-linux-gnueabihf)
set(CMAKE_SYSTEM_PROCESSOR arm)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
