#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# pkg_config_test.sh CMAKE SOURCE_DIR WORK_DIR
#
# The .pc files as a distribution installs them: for each prefix and set of
# install directories in the table, the project writes its .pc files
# (tests/pkg_config) and installs them into a staging copy, where
# pkg-config, told which libdir is the system's,
# must print exactly the options a packager expects: the include directory
# as it is, with no `..` in it, and no -L for the system's libdir, at every
# libdir depth. Where the table gives an install prefix, the install is made
# with `cmake --install --prefix` (staged too), and the .pc files name that
# prefix, a space in it included; a relative one is taken from the directory
# the install runs in (WORK in the table: that case's folder), as CMake takes
# it for its own files. Every install runs under umask 077, and the .pc files
# must be installed as CMake installs a file of its own beside them: mode
# 0644, and listed in install_manifest.txt as it lists its own.
set -euo pipefail
cmake=$1 source=$2 work=$3
command -v pkg-config >/dev/null || { echo "no pkg-config: skipped"; exit 77; }
rm -rf "$work"
mkdir -p "$work"
unset PKG_CONFIG_PATH PKG_CONFIG_SYSROOT_DIR PKG_CONFIG_ALLOW_SYSTEM_LIBS PKG_CONFIG_ALLOW_SYSTEM_CFLAGS

failed=0 case=0
# prefix libdir includedir system-libdir install-prefix: what `pkg-config
# --cflags --libs indirect indirect_minimal_core` prints, its escapes undone.
while IFS='|' read -r prefix libdir includedir system install expected; do
    case=$((case + 1))
    "$cmake" -S "$source/tests/pkg_config" -B "$work/$case" -DINDIRECT_SOURCE_DIR="$source" \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR="$libdir" \
        -DCMAKE_INSTALL_INCLUDEDIR="$includedir" >"$work/$case.log" || { cat "$work/$case.log"; exit 1; }
    moved=() stage=$work/$case/stage
    [ -z "$install" ] || moved=(--prefix "$install")
    # A relative prefix is installed as given, from the case's folder, and
    # needs no staging copy: it is in the case's folder already.
    [ -z "$install" ] || [ "${install:0:1}" = / ] || stage=
    (cd "$work/$case" && umask 077 && DESTDIR=$stage "$cmake" --install . "${moved[@]}") >>"$work/$case.log"
    installed=${install:-$prefix}
    [ "${installed:0:1}" = / ] || installed=$work/$case/$installed
    full_libdir=$libdir
    [ "${libdir:0:1}" = / ] || full_libdir=$installed/$libdir
    pc_dir=$stage$full_libdir/pkgconfig
    expected=${expected//WORK/$work/$case}
    printed=$(PKG_CONFIG_LIBDIR="$pc_dir" PKG_CONFIG_SYSTEM_LIBRARY_PATH="$system" \
        PKG_CONFIG_SYSTEM_INCLUDE_PATH=/usr/include \
        pkg-config --cflags --libs indirect indirect_minimal_core | xargs)
    name="prefix $prefix, libdir $libdir, includedir $includedir${install:+, installed with --prefix $install} (the system's libdir $system)"
    if [ "$printed" = "$expected" ]; then
        echo "$name: $printed"
    else
        echo "FAIL: $name: pkg-config printed '$printed', not '$expected'"
        failed=1
    fi
    # Installed as CMake installed its own file: its mode, and its line of
    # the manifest but for the name.
    reference=$(stat -c %a "$pc_dir/installed_by_cmake.txt")
    listed=$(sed -n "s|/installed_by_cmake[.]txt\$|/NAME|p" "$work/$case/install_manifest.txt")
    for pc in indirect indirect_minimal_core; do
        mode=$(stat -c %a "$pc_dir/$pc.pc")
        line=$(grep -c -x -F "${listed%/NAME}/$pc.pc" "$work/$case/install_manifest.txt" || true)
        if [ "$reference" != 644 ] || [ "$mode" != "$reference" ] || [ "$line" != 1 ]; then
            echo "FAIL: $name: $pc.pc installed with mode $mode beside CMake's own file's $reference (under umask 077," \
                "both must be 644), and listed $line times as ${listed%/NAME}/$pc.pc; the manifest:"
            cat "$work/$case/install_manifest.txt"
            failed=1
        fi
    done
done <<'CASES'
/usr|lib|include|/usr/lib||-I/usr/include/indirect -lindirect -lindirect_minimal_core
/usr|lib64|include|/usr/lib64||-I/usr/include/indirect -lindirect -lindirect_minimal_core
/usr|lib/x86_64-linux-gnu|include|/usr/lib/x86_64-linux-gnu||-I/usr/include/indirect -lindirect -lindirect_minimal_core
/usr|/usr/lib64|/usr/include|/usr/lib64||-I/usr/include/indirect -lindirect -lindirect_minimal_core
/opt/gl|lib|include|/usr/lib||-I/opt/gl/include/indirect -L/opt/gl/lib -lindirect -lindirect_minimal_core
/opt/gl|/opt/gl-lib/lib|/opt/gl-dev/include|/usr/lib||-I/opt/gl-dev/include/indirect -L/opt/gl-lib/lib -lindirect -lindirect_minimal_core
/usr/local|lib|include|/usr/lib|/home/user/.local|-I/home/user/.local/include/indirect -L/home/user/.local/lib -lindirect -lindirect_minimal_core
/usr/local|lib/x86_64-linux-gnu|include|/usr/lib/x86_64-linux-gnu|/usr|-I/usr/include/indirect -lindirect -lindirect_minimal_core
/usr|lib64|include|/usr/lib64|/opt/my gl|-I/opt/my gl/include/indirect -L/opt/my gl/lib64 -lindirect -lindirect_minimal_core
/opt/gl|/opt/gl-lib/lib|/opt/gl-dev/include|/usr/lib|/elsewhere|-I/opt/gl-dev/include/indirect -L/opt/gl-lib/lib -lindirect -lindirect_minimal_core
/usr|lib|include|/usr/lib|rel/pfx|-IWORK/rel/pfx/include/indirect -LWORK/rel/pfx/lib -lindirect -lindirect_minimal_core
/usr|lib|include|/usr/lib|my prefix/./x/../y/|-IWORK/my prefix/y/include/indirect -LWORK/my prefix/y/lib -lindirect -lindirect_minimal_core
CASES
exit $failed
