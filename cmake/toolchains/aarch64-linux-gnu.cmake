# SPDX-License-Identifier: MIT
# 64-bit little-endian ARM (arm64), the machine most developers try after
# x86-64.
set(INDIRECT_TRIPLET aarch64-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
