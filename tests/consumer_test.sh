#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# consumer_test.sh BUILD_DIR SOURCE_DIR WORK_DIR READELF AR CC CXX MODE CFLAGS CXXFLAGS LDFLAGS
#                  PREFIX LIBDIR INCLUDEDIR DOCDIR
#
# Builds tests/consumer the way an integrator would, with the compilers CC
# and CXX and the flags the library was built with, and runs it. PREFIX and
# the three directories are the build's CMAKE_INSTALL_PREFIX and
# CMAKE_INSTALL_LIBDIR, _INCLUDEDIR and _DOCDIR, as configured (DOCDIR
# empty where INDIRECT_INSTALL_DOCS leaves the documents out). The build is
# staged with DESTDIR in WORK_DIR, so that nothing is written outside it
# whatever the directories are. MODE is one of
#   package:      the staged install holds what it should, where it should;
#                 a consumer uses it with find_package;
#   subdirectory: with the project's sources added by add_subdirectory;
#                 installing the consumer installs nothing of this project;
#   install-dirs: against an install with CMAKE_INSTALL_INCLUDEDIR and
#                 CMAKE_INSTALL_LIBDIR not the defaults, with find_package
#                 and with pkg-config;
#   own-core:     the staged unit linked by a plain cc with core commands
#                 of the consumer's own, from an archive given after it; in
#                 the other order the link must fail;
#   pkg-config:   consumer.c against a staged install, with a plain
#                 cc $(pkg-config --cflags ...) ... $(pkg-config --libs --static ...);
#   prefix:       the same against an install made with
#                 cmake --install --prefix DIR, whose .pc files name DIR:
#                 pkg-config is told nothing but where they are;
#   meson:        the Meson project, with dependency();
#   c-only:       a project in C alone (tests/consumer/c_only) that takes the
#                 unit in by add_subdirectory, by FetchContent and by
#                 find_package, and links it with CC; find_package refuses
#                 a component the package does not have, by its name.
# The CMake consumers must keep their own C++11 and C11, and their shared
# library must export nothing but its own function. With an absolute LIBDIR
# or INCLUDEDIR the installed CMake package and .pc files name those
# directories themselves, which no staged copy can stand for: what needs
# them is skipped and says so, the rest of the mode runs, and the mode then
# exits 77.
set -euo pipefail
build=$1 source=$2 work=$3 readelf=$4 ar=$5 cc=$6 cxx=$7 mode=$8
read -ra cflags <<<"$9"
read -ra cxxflags <<<"${10}"
read -ra ldflags <<<"${11}"
prefix=${12} libdir=${13} includedir=${14} docdir=${15}
consumer=$source/tests/consumer
packages=(indirect indirect_minimal_core)
# What every CMake configure here is given: the build's compilers and flags.
toolchain=(-DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx"
    -DCMAKE_C_FLAGS="${cflags[*]}" -DCMAKE_CXX_FLAGS="${cxxflags[*]}")

# Every step says what it checks; a failing command names the step, in a
# function too (errtrace), where most steps run.
step=starting
set -o errtrace
failed=
trap 'echo "FAIL: $mode: $step: \"${failed:-$BASH_COMMAND}\" exited with status $?"' ERR
check() { step=$1; }
# logged LOG COMMAND...: runs COMMAND, its output appended to LOG, which is
# shown if it fails; the failure line then names COMMAND.
logged() {
    local log=$1 status=0
    shift
    "$@" >>"$log" 2>&1 || status=$?
    [ $status -eq 0 ] || { cat "$log"; failed="$*"; return $status; }
}

rm -rf "$work"
mkdir -p "$work"
# Exit status 77: skipped, for want of a tool the consumer builds with.
require() {
    command -v "$1" >/dev/null || { echo "no $1: skipped"; exit 77; }
}
# full PREFIX DIR: an install directory made whole, as GNUInstallDirs does.
full() { case $2 in /*) echo "$2" ;; *) echo "$1/$2" ;; esac; }
# stage BUILD_DIR PREFIX LIBDIR INCLUDEDIR: installs that build of the
# project, configured with those, into $work/stage with DESTDIR; says where
# the copy's prefix, libdir and include directory are, and whether the
# installed package and .pc files can be used from there (both directories
# relative to the prefix).
stage() {
    check "installing the library into a staging copy"
    DESTDIR=$work/stage cmake --install "$1" >/dev/null
    staged_prefix=$work/stage$2
    staged_lib=$work/stage$(full "$2" "$3")
    staged_include=$work/stage$(full "$2" "$4")
    pkgconfig=$staged_lib/pkgconfig
    absolute=()
    [[ $3 != /* ]] || absolute+=("CMAKE_INSTALL_LIBDIR $3")
    [[ $4 != /* ]] || absolute+=("CMAKE_INSTALL_INCLUDEDIR $4")
    relocatable=yes
    [ ${#absolute[@]} -eq 0 ] || relocatable=
}
# cannot_stage WHAT: WHAT, skipped, for the build's absolute directories.
skipped=
cannot_stage() {
    local dirs
    dirs=$(printf '%s, ' "${absolute[@]}")
    echo "$1: skipped: absolute install directories (${dirs%, }), which the installed CMake package and" \
        ".pc files name as they are, and which a staged copy cannot stand for"
    skipped=yes
}
# pc ARRAY OPTION...: sets ARRAY to what pkg-config prints for the two
# packages, one word an element, its escapes (a space in a path) undone as a
# shell would. A staged copy's .pc files name their configured prefix; the
# staged copy's is given instead (unless staged_prefix is empty: an install
# that named its own), a space in it escaped as pkg-config reads it.
# pkg-config is not piped into xargs, so that its failure is seen, and named.
pc() {
    local -n words=$1
    local printed define=()
    [ -z "$staged_prefix" ] || define=(--define-variable=prefix="${staged_prefix// /\\ }")
    printed=$(PKG_CONFIG_PATH=$pkgconfig pkg-config "${define[@]}" "${@:2}" "${packages[@]}")
    mapfile -t words < <(xargs printf '%s\n' <<<"$printed")
}

# The one -std= option that the compile command of FILE in TARGET carries.
standard_of() {
    grep -F '"command"' "$work/build/compile_commands.json" |
        grep -F -- "-o CMakeFiles/$1.dir/$2.o " | grep -oE -- '-std=[^ ]+' | tr '\n' ' ' | sed 's/ $//'
}

cmake_consumer() {
    check "configuring the consumer project"
    logged "$work/configure.log" cmake -S "$consumer" -B "$work/build" "${toolchain[@]}" \
        -DCMAKE_EXE_LINKER_FLAGS="${ldflags[*]}" -DCMAKE_SHARED_LINKER_FLAGS="${ldflags[*]}" "$@"
    check "building the consumer project"
    logged "$work/build.log" cmake --build "$work/build"
    check "running the consumer's programs"
    "$work/build/consumer_main"
    "$work/build/consumer_c"
    for file in consumer:consumer.cpp:-std=gnu++11 consumer_main:consumer_main.cpp:-std=gnu++11 \
        consumer_c:consumer.c:-std=gnu11; do
        IFS=: read -r target name expected <<<"$file"
        check "finding the standard $name was compiled with"
        found=$(standard_of "$target" "$name")
        [ "$found" = "$expected" ] || { echo "FAIL: $name compiled with '$found', not $expected"; exit 1; }
        echo "$name compiled with $found"
    done
    check "reading what libconsumer.so exports"
    # Every object and archive here, so that a name the linker did not
    # define itself (the unit's, the consumer's) is known as such.
    mapfile -t linked < <(find "$work" -name '*.o' -o -name '*.a')
    exports=$("$(dirname "$0")/linkage/elf_symbols.py" "$readelf" "$work/build/libconsumer.so" "${linked[@]}")
    [ "$exports" = consumer_translated_x ] ||
        { echo "FAIL: libconsumer.so exports $(tr '\n' ' ' <<<"$exports"), not consumer_translated_x alone"; exit 1; }
    echo "libconsumer.so exports consumer_translated_x and nothing else"
}

# cc_link OUTPUT ARGUMENT...: a plain C compile and link with the flags.
cc_link() {
    local output=$1
    shift
    "$cc" "${cflags[@]}" -std=c11 -Wall -Wextra -Wpedantic -Werror "$@" "${ldflags[@]}" -o "$output"
}

# pkg_config_consumer OUTPUT: consumer.c built with a plain cc and what
# pkg-config gives for the two packages, then run.
pkg_config_consumer() {
    check "building consumer.c with pkg-config's options"
    pc compile --cflags
    pc link --libs --static
    echo "pkg-config: ${compile[*]} ${link[*]}"
    cc_link "$1" "${compile[@]}" "$consumer/consumer.c" "${link[@]}"
    check "running consumer.c built with pkg-config's options"
    "$1"
}

case "$mode" in
package)
    stage "$build" "$prefix" "$libdir" "$includedir"
    # What the install holds, and where: anything else (a shared library, a
    # file outside the install directories) fails.
    check "listing the staged install"
    lib=$(full "$prefix" "$libdir") include=$(full "$prefix" "$includedir") doc=$(full "$prefix" "$docdir")
    documents=()
    [ -z "$docdir" ] || documents=(LICENSE CHANGELOG.md)
    expected=$(printf '.%s\n' "$include"/indirect/{indirect.h,minimal_core.h} \
        "$lib"/{libindirect.a,libindirect_minimal_core.a} "$lib"/pkgconfig/{indirect.pc,indirect_minimal_core.pc} \
        "$lib"/cmake/indirect/indirect{Config,ConfigVersion,Targets,Targets-CONFIG}.cmake \
        "${documents[@]/#/$doc/}" | sort)
    installed=$(cd "$work/stage" && find . -type f | sed -E 's/indirectTargets-[a-z]+\.cmake$/indirectTargets-CONFIG.cmake/' | sort)
    [ "$installed" = "$expected" ] ||
        { echo "FAIL: the install holds"; echo "$installed"; echo "not"; echo "$expected"; exit 1; }
    for file in "${documents[@]}"; do
        check "comparing the installed $file with the source's"
        cmp "$source/$file" "$work/stage$doc/$file"
    done
    said="LICENSE and CHANGELOG.md in $doc"
    [ -n "$docdir" ] || said="no documents (INDIRECT_INSTALL_DOCS=OFF)"
    echo "staged: the headers in $include/indirect, the libraries, CMake package and .pc files in $lib," \
        "$said, and nothing else"
    if [ -z "$relocatable" ]; then
        cannot_stage "find_package against the staged install"
        exit 77
    fi
    cmake_consumer -Dindirect_DIR="$staged_lib/cmake/indirect"
    ;;
subdirectory)
    cmake_consumer -DINDIRECT_SOURCE_DIR="$source" -DINDIRECT_BUILD_TESTS=OFF -DINDIRECT_BUILD_EXAMPLES=OFF
    check "installing the consumer project"
    cmake --install "$work/build" --prefix "$work/installed" >/dev/null
    installed=$(cd "$work/installed" && find . -type f | sort)
    [ "$installed" = ./bin/consumer_c ] ||
        { echo "FAIL: installing the consumer installed $(tr '\n' ' ' <<<"$installed"), not ./bin/consumer_c alone"; exit 1; }
    echo "installing the consumer installed its program and nothing of this project"
    ;;
install-dirs)
    check "configuring the library with install directories that are not the defaults"
    cmake -S "$source" -B "$work/library" "${toolchain[@]}" -DINDIRECT_BUILD_TESTS=OFF -DINDIRECT_BUILD_EXAMPLES=OFF \
        -DCMAKE_INSTALL_PREFIX=/opt/indirect -DCMAKE_INSTALL_INCLUDEDIR=inc -DCMAKE_INSTALL_LIBDIR=lib64 >/dev/null
    check "building the library"
    cmake --build "$work/library" >/dev/null
    stage "$work/library" /opt/indirect lib64 inc
    for file in inc/indirect/indirect.h inc/indirect/minimal_core.h \
        lib64/libindirect.a lib64/libindirect_minimal_core.a \
        lib64/cmake/indirect/indirectConfig.cmake lib64/pkgconfig/indirect.pc; do
        check "finding $file in the install"
        [ -f "$staged_prefix/$file" ]
    done
    echo "installed into inc/indirect and lib64"
    # Debian's CMake does not search lib64, so the package is named by place.
    cmake_consumer -Dindirect_DIR="$staged_lib/cmake/indirect"
    require pkg-config
    pkg_config_consumer "$work/consumer_pkg"
    ;;
own-core)
    stage "$build" "$prefix" "$libdir" "$includedir"
    check "building the consumer's own core commands into an archive"
    "$cc" "${cflags[@]}" -std=c11 -Wall -Wextra -Wpedantic -Werror -I"$staged_include/indirect" \
        -c "$consumer/own_core.c" -o "$work/own_core.o"
    "$ar" rcs "$work/libown_core.a" "$work/own_core.o"
    check "linking the unit, then the consumer's core archive"
    cc_link "$work/own_core_main" -I"$staged_include/indirect" "$consumer/own_core_main.c" \
        -L"$staged_lib" -lindirect -L"$work" -lown_core
    check "running the unit with the consumer's own core commands"
    "$work/own_core_main"
    # A linker that searches each archive once, in order, cannot resolve the
    # core commands then; one that searches them all (lld, mold) finds the
    # consumer's own. Either way no other core commands may be called.
    check "linking the consumer's core archive before the unit"
    if cc_link "$work/other_order" -I"$staged_include/indirect" "$consumer/own_core_main.c" \
        -L"$work" -lown_core -L"$staged_lib" -lindirect >"$work/other_order.log" 2>&1; then
        check "running the program linked in the other order"
        "$work/other_order"
        echo "the core archive before the unit: the linker searched it anyway, and found the consumer's own"
    else
        grep -q 'undefined reference to .__indirect_gl' "$work/other_order.log" ||
            { echo "FAIL: the other order failed otherwise than on the core commands:"; cat "$work/other_order.log"; exit 1; }
        echo "the core archive before the unit: undefined references to the core commands, as with any archive"
    fi
    ;;
pkg-config)
    require pkg-config
    stage "$build" "$prefix" "$libdir" "$includedir"
    [ -n "$relocatable" ] || { cannot_stage "pkg-config against the staged install"; exit 77; }
    pkg_config_consumer "$work/consumer_c"
    ;;
prefix)
    require pkg-config
    absolute=()
    [[ $libdir != /* ]] || absolute+=("CMAKE_INSTALL_LIBDIR $libdir")
    [[ $includedir != /* ]] || absolute+=("CMAKE_INSTALL_INCLUDEDIR $includedir")
    if [ ${#absolute[@]} -gt 0 ]; then
        cannot_stage "an install with --prefix, which would write into them"
        exit 77
    fi
    check "installing the library with --prefix"
    installed_prefix=$work/installed
    logged "$work/install.log" cmake --install "$build" --prefix "$installed_prefix"
    pkgconfig=$installed_prefix/$libdir/pkgconfig
    staged_prefix=
    pkg_config_consumer "$work/consumer_c"
    ;;
meson)
    require meson
    require pkg-config
    stage "$build" "$prefix" "$libdir" "$includedir"
    [ -n "$relocatable" ] || { cannot_stage "Meson against the staged install"; exit 77; }
    check "configuring the Meson project"
    # Meson runs pkg-config as its machine file says, here told the staged
    # copy's prefix as pc() tells it.
    printf "[binaries]\npkgconfig = ['pkg-config', '--define-variable=prefix=%s']\n" "${staged_prefix// /\\ }" \
        >"$work/native.ini"
    CC=$cc CFLAGS="${cflags[*]}" LDFLAGS="${ldflags[*]}" PKG_CONFIG_PATH=$pkgconfig \
        logged "$work/setup.log" meson setup --native-file "$work/native.ini" "$work/build" "$consumer"
    check "building the Meson project"
    logged "$work/compile.log" meson compile -C "$work/build"
    check "running the Meson project's program"
    "$work/build/consumer_c"
    ;;
c-only)
    stage "$build" "$prefix" "$libdir" "$includedir"
    if [ -n "$relocatable" ]; then
        check "asking the package for a component it does not have"
        if cmake -S "$consumer/c_only" -B "$work/unknown" "${toolchain[@]}" -DINDIRECT_TAKEN_IN_BY=package \
            -Dindirect_DIR="$staged_lib/cmake/indirect" -DINDIRECT_COMPONENTS="minimal_core;no_such_part" \
            >"$work/unknown.log" 2>&1; then
            echo "FAIL: find_package(indirect 3 REQUIRED CONFIG COMPONENTS minimal_core no_such_part) succeeded"
            exit 1
        fi
        check "reading why find_package refused the unknown component"
        reason="has no component no_such_part; its components are indirect, minimal_core and headers"
        # CMake wraps the reason's lines.
        tr -s ' \n' '  ' <"$work/unknown.log" | grep -qF "$reason" ||
            { echo "FAIL: find_package refused no_such_part without saying '$reason':"; cat "$work/unknown.log"; exit 1; }
        echo "find_package refused the unknown component: ... $reason"
    fi
    for how in subdirectory fetchcontent package; do
        if [ "$how" = package ] && [ -z "$relocatable" ]; then
            cannot_stage "the C-only project, which takes the unit in by find_package"
            continue
        fi
        check "configuring the C-only project, which takes the unit in by $how"
        # The unit's own project still compiles C++, with the build's C++
        # compiler and flags, as the integrator's environment would give it.
        logged "$work/$how.log" cmake -S "$consumer/c_only" -B "$work/$how" "${toolchain[@]}" \
            -DCMAKE_EXE_LINKER_FLAGS="${ldflags[*]}" -DINDIRECT_TAKEN_IN_BY="$how" \
            -DINDIRECT_SOURCE_DIR="$source" -Dindirect_DIR="$staged_lib/cmake/indirect"
        check "building the C-only project ($how)"
        logged "$work/$how.log" cmake --build "$work/$how"
        check "running the C-only project's program ($how)"
        "$work/$how/consumer_c"
        check "reading the C-only program's link command ($how)"
        read -r linker _ <"$work/$how/CMakeFiles/consumer_c.dir/link.txt"
        [ "$linker" = "$cc" ] || { echo "FAIL: $how: consumer_c linked by $linker, not $cc"; exit 1; }
        echo "$how: a project in C alone took the unit in, and $cc linked it"
    done
    [ -z "$skipped" ] || exit 77
    ;;
*)
    echo "unknown mode $mode"
    exit 2
    ;;
esac
