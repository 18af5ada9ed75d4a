# The package indirect. indirect::indirect is the unit alone: its user links
# the four core matrix commands after it, its own or indirect::minimal_core,
# the stand-in.
include(${CMAKE_CURRENT_LIST_DIR}/indirectTargets.cmake)
