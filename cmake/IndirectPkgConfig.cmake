# SPDX-License-Identifier: MIT
# indirect_pc_files(): indirect.pc and indirect_minimal_core.pc, written for
# an install at CMAKE_INSTALL_PREFIX in GNUInstallDirs' directories, and
# installed into LIBDIR/pkgconfig.
#
# Like a distribution's own .pc files they name the install's directories
# (prefix=/usr, libdir=${prefix}/lib/x86_64-linux-gnu, or an absolute
# directory as it was given), so that pkg-config prints paths that it and the
# compiler recognise: -I/usr/include/indirect, and no -L for the system's
# libdir, at any libdir depth. An install made elsewhere than the configured
# prefix (cmake --install --prefix, a staging copy) is found with
# pkg-config --define-variable=prefix=WHERE.
function(indirect_pc_files)
  foreach(dir LIBDIR INCLUDEDIR)
    if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
      set(INDIRECT_PC_${dir} ${CMAKE_INSTALL_FULL_${dir}})
    else()
      set(INDIRECT_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
    endif()
  endforeach()
  set(INDIRECT_PC_NAME indirect)
  set(INDIRECT_PC_LIBRARY indirect)
  set(INDIRECT_PC_DESCRIPTION "The ARB_transpose_matrix commands of an OpenGL client library's \
indirect path. The four core matrix commands they call are the user's to link, after this library")
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/indirect.pc.in ${PROJECT_BINARY_DIR}/indirect.pc @ONLY)
  set(INDIRECT_PC_NAME indirect_minimal_core)
  set(INDIRECT_PC_LIBRARY indirect_minimal_core)
  set(INDIRECT_PC_DESCRIPTION "Minimal core matrix commands for the indirect path, a stand-in \
for the real ones: link it after indirect")
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/indirect.pc.in ${PROJECT_BINARY_DIR}/indirect_minimal_core.pc
    @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/indirect.pc ${PROJECT_BINARY_DIR}/indirect_minimal_core.pc
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endfunction()
