# SPDX-License-Identifier: MIT
# 32-bit x86 with SSE2 but the x87 FPU doing the arithmetic, GCC's default
# there: the vector moves are at hand, and a scalar floating-point value
# would still pass through the x87, which quiets signalling NaNs.
set(INDIRECT_TARGET_FLAGS "-msse2 -mfpmath=387")
include(${CMAKE_CURRENT_LIST_DIR}/i686-linux-gnu.cmake)
