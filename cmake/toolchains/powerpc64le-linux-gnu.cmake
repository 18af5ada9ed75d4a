# SPDX-License-Identifier: MIT
# 64-bit little-endian PowerPC, ELFv2 (ppc64el).
set(INDIRECT_TRIPLET powerpc64le-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR ppc64le)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
