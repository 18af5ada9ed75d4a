# SPDX-License-Identifier: MIT
# 64-bit big-endian IBM Z.
set(INDIRECT_TRIPLET s390x-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR s390x)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
