# SPDX-License-Identifier: MIT
# 64-bit RISC-V (riscv64).
set(INDIRECT_TRIPLET riscv64-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR riscv64)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
