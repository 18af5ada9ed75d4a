include(${CMAKE_CURRENT_LIST_DIR}/indirectTargets.cmake)
