# SPDX-License-Identifier: MIT
# cmake --install: the headers, in a folder of the project's own
# (include/indirect), the two static libraries, a CMake package with the
# targets indirect::indirect, indirect::minimal_core and indirect::headers,
# and a .pc file for each library. Every directory is GNUInstallDirs', so that
# CMAKE_INSTALL_LIBDIR and CMAKE_INSTALL_INCLUDEDIR hold for all of them.
include(CMakePackageConfigHelpers)
set(indirect_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/indirect)

set_target_properties(indirect_headers PROPERTIES EXPORT_NAME headers)
install(TARGETS indirect indirect_minimal_core indirect_headers EXPORT indirectTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES indirect/indirect.h minimal_core/minimal_core.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/indirect)
install(EXPORT indirectTargets NAMESPACE indirect:: DESTINATION ${indirect_package_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/indirectConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
configure_package_config_file(cmake/indirectConfig.cmake.in ${PROJECT_BINARY_DIR}/indirectConfig.cmake
  INSTALL_DESTINATION ${indirect_package_dir})
install(FILES ${PROJECT_BINARY_DIR}/indirectConfig.cmake ${PROJECT_BINARY_DIR}/indirectConfigVersion.cmake
  DESTINATION ${indirect_package_dir})

# With the usual relative directories a .pc file finds the prefix from its
# own place, so that it stays right in an install made with --prefix or
# DESTDIR.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(INDIRECT_PC_PREFIX ${CMAKE_INSTALL_PREFIX})
  set(INDIRECT_PC_LIBDIR ${CMAKE_INSTALL_FULL_LIBDIR})
  set(INDIRECT_PC_INCLUDEDIR ${CMAKE_INSTALL_FULL_INCLUDEDIR})
else()
  file(RELATIVE_PATH to_prefix /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
  set(INDIRECT_PC_PREFIX "\${pcfiledir}/${to_prefix}")
  set(INDIRECT_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
  set(INDIRECT_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
set(INDIRECT_PC_NAME indirect)
set(INDIRECT_PC_LIBRARY indirect)
set(INDIRECT_PC_DESCRIPTION "The ARB_transpose_matrix commands of an OpenGL client library's \
indirect path. The four core matrix commands they call are the user's to link, after this library")
configure_file(cmake/indirect.pc.in ${PROJECT_BINARY_DIR}/indirect.pc @ONLY)
set(INDIRECT_PC_NAME indirect_minimal_core)
set(INDIRECT_PC_LIBRARY indirect_minimal_core)
set(INDIRECT_PC_DESCRIPTION "Minimal core matrix commands for the indirect path, a stand-in \
for the real ones: link it after indirect")
configure_file(cmake/indirect.pc.in ${PROJECT_BINARY_DIR}/indirect_minimal_core.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/indirect.pc ${PROJECT_BINARY_DIR}/indirect_minimal_core.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
