# SPDX-License-Identifier: MIT
# 32-bit x86 with the x87 FPU doing the floating point: its loads quiet
# signalling NaNs, so a value-altering element move shows here.
set(INDIRECT_TRIPLET i686-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR i686)
# (i686-linux-gnu-sse2.cmake adds SSE2 to that.)
if(NOT INDIRECT_TARGET_FLAGS)
  set(INDIRECT_TARGET_FLAGS "-mfpmath=387")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
