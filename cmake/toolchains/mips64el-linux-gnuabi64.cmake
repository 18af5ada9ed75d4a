# SPDX-License-Identifier: MIT
# 64-bit little-endian MIPS, n64 ABI (mips64el): every call in PIC code is
# set up through the GOT, which the linker turns into a direct branch.
set(INDIRECT_TRIPLET mips64el-linux-gnuabi64)
set(CMAKE_SYSTEM_PROCESSOR mips64el)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
