# SPDX-License-Identifier: MIT
# 32-bit little-endian ARM, hard-float ABI, in ARM mode (-marm) rather than
# the toolchain's default Thumb-2, as a package or a distribution that asks
# for it builds.
set(INDIRECT_TRIPLET arm-linux-gnueabihf)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(INDIRECT_TARGET_FLAGS "-marm")
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
