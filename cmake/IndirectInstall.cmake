# SPDX-License-Identifier: MIT
# cmake --install: the headers, in a folder of the project's own
# (include/indirect), the two static libraries, a CMake package with the
# targets indirect::indirect, indirect::minimal_core and indirect::headers,
# a .pc file for each library, and LICENSE and CHANGELOG.md in the
# documentation directory unless INDIRECT_INSTALL_DOCS is off, for a
# distribution that files them itself (Debian's copyright, Fedora's %license
# and %doc). Every directory is GNUInstallDirs', so that
# CMAKE_INSTALL_LIBDIR and CMAKE_INSTALL_INCLUDEDIR hold for all of them.
include(CMakePackageConfigHelpers)
set(indirect_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/indirect)

set_target_properties(indirect_headers PROPERTIES EXPORT_NAME headers)
install(TARGETS indirect indirect_minimal_core indirect_headers EXPORT indirectTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES indirect/indirect.h minimal_core/minimal_core.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/indirect)
option(INDIRECT_INSTALL_DOCS "Install LICENSE and CHANGELOG.md into CMAKE_INSTALL_DOCDIR" ON)
if(INDIRECT_INSTALL_DOCS)
  install(FILES LICENSE CHANGELOG.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()
install(EXPORT indirectTargets NAMESPACE indirect:: DESTINATION ${indirect_package_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/indirectConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
configure_package_config_file(cmake/indirectConfig.cmake.in ${PROJECT_BINARY_DIR}/indirectConfig.cmake
  INSTALL_DESTINATION ${indirect_package_dir})
install(FILES ${PROJECT_BINARY_DIR}/indirectConfig.cmake ${PROJECT_BINARY_DIR}/indirectConfigVersion.cmake
  DESTINATION ${indirect_package_dir})

include(IndirectPkgConfig)
indirect_pc_files()
