# SPDX-License-Identifier: MIT
# indirect_pc_files(): indirect.pc and indirect_minimal_core.pc, installed
# into LIBDIR/pkgconfig and written when they are installed, for the prefix
# the install uses: CMAKE_INSTALL_PREFIX, or what `cmake --install --prefix`
# gives instead. A DESTDIR staging copy names the prefix, not the staging
# folder, as a distribution's package needs.
#
# Like a distribution's own .pc files they name the install's directories
# (prefix=/usr, libdir=${prefix}/lib/x86_64-linux-gnu, or an absolute
# directory as it was given), so that pkg-config prints paths that it and the
# compiler recognise: -I/usr/include/indirect, and no -L for the system's
# libdir, at any libdir depth. A space in a path is escaped, as pkg-config
# reads it.
function(indirect_pc_files)
  foreach(dir LIBDIR INCLUDEDIR)
    if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
      string(REPLACE " " "\\ " INDIRECT_PC_${dir} "${CMAKE_INSTALL_FULL_${dir}}")
    else()
      set(INDIRECT_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
    endif()
  endforeach()
  # Written now with everything but the prefix, which the install fills in.
  set(INDIRECT_PC_PREFIX "@INDIRECT_PC_PREFIX@")
  set(pc_dir ${PROJECT_BINARY_DIR}/pkgconfig)
  set(INDIRECT_PC_NAME indirect)
  set(INDIRECT_PC_LIBRARY indirect)
  set(INDIRECT_PC_DESCRIPTION "The ARB_transpose_matrix commands of an OpenGL client library's \
indirect path. The four core matrix commands they call are the user's to link, after this library")
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/indirect.pc.in ${pc_dir}/indirect.pc.in @ONLY)
  set(INDIRECT_PC_NAME indirect_minimal_core)
  set(INDIRECT_PC_LIBRARY indirect_minimal_core)
  set(INDIRECT_PC_DESCRIPTION "Minimal core matrix commands for the indirect path, a stand-in \
for the real ones: link it after indirect")
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/indirect.pc.in ${pc_dir}/indirect_minimal_core.pc.in @ONLY)
  # Installed as CMake installs its own files (DESTDIR, the mode 0644
  # whatever the umask, the manifest, the message), from a copy named for
  # this install alone: two installs of one build at once, to two prefixes,
  # would otherwise write one file each. A relative prefix is made absolute
  # from the directory the install runs in, as CMake does for its own files.
  if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
    set(pc_install_dir "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
  else()
    set(pc_install_dir "\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig")
  endif()
  install(CODE "
    cmake_path(ABSOLUTE_PATH CMAKE_INSTALL_PREFIX NORMALIZE OUTPUT_VARIABLE prefix)
    string(REGEX REPLACE \"(.)/$\" \"\\\\1\" prefix \"\${prefix}\")
    string(REPLACE \" \" \"\\\\ \" INDIRECT_PC_PREFIX \"\${prefix}\")
    string(RANDOM LENGTH 12 copy)
    foreach(name indirect indirect_minimal_core)
      file(READ \"${pc_dir}/\${name}.pc.in\" content)
      string(CONFIGURE \"\${content}\" content @ONLY)
      file(WRITE \"${pc_dir}/\${copy}/\${name}.pc\" \"\${content}\")
      file(INSTALL DESTINATION \"${pc_install_dir}\" TYPE FILE FILES \"${pc_dir}/\${copy}/\${name}.pc\")
    endforeach()
    file(REMOVE_RECURSE \"${pc_dir}/\${copy}\")")
endfunction()
