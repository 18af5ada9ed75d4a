#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# consumer_test.sh BUILD_DIR SOURCE_DIR WORK_DIR READELF AR CC CXX MODE CFLAGS CXXFLAGS LDFLAGS
#
# Builds tests/consumer the way an integrator would, with the compilers CC
# and CXX and the flags the library was built with, and runs it. MODE is one
# of
#   package:      against a staged install, with find_package;
#   subdirectory: with the project's sources added by add_subdirectory;
#                 installing the consumer installs nothing of this project;
#   install-dirs: against an install with CMAKE_INSTALL_INCLUDEDIR and
#                 CMAKE_INSTALL_LIBDIR not the defaults, with find_package
#                 and with pkg-config;
#   own-core:     the installed unit linked by a plain cc with core commands
#                 of the consumer's own, from an archive given after it; in
#                 the other order the link must fail;
#   pkg-config:   consumer.c against a staged install, with a plain
#                 cc $(pkg-config --cflags ...) ... $(pkg-config --libs --static ...);
#   meson:        the Meson project, with dependency();
#   c-only:       a project in C alone (tests/consumer/c_only) that takes the
#                 unit in by add_subdirectory, by FetchContent and by
#                 find_package, and links it with CC.
# The CMake consumers must keep their own C++11 and C11, and their shared
# library must export nothing but its own function.
set -euo pipefail
build=$1 source=$2 work=$3 readelf=$4 ar=$5 cc=$6 cxx=$7 mode=$8
read -ra cflags <<<"$9"
read -ra cxxflags <<<"${10}"
read -ra ldflags <<<"${11}"
consumer=$source/tests/consumer
packages=(indirect indirect_minimal_core)
# What every CMake configure here is given: the build's compilers and flags.
toolchain=(-DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx"
    -DCMAKE_C_FLAGS="${cflags[*]}" -DCMAKE_CXX_FLAGS="${cxxflags[*]}")

# Every step says what it checks; a failing command names the step, in a
# function too (errtrace), where most steps run.
step=starting
set -o errtrace
trap 'echo "FAIL: $mode: $step: \"$BASH_COMMAND\" exited with status $?"' ERR
check() { step=$1; }

rm -rf "$work"
mkdir -p "$work"
# Exit status 77: skipped, for want of a tool the consumer builds with.
require() {
    command -v "$1" >/dev/null || { echo "no $1: skipped"; exit 77; }
}
# stage BUILD_DIR: installs that build of the project into $work/stage.
stage() {
    check "installing the library into a staging prefix"
    cmake --install "$1" --prefix "$work/stage" >/dev/null
}
# pc ARRAY OPTION...: sets ARRAY to what pkg-config prints for the two
# packages, one word an element, its escapes (a space in a path) undone as a
# shell would. pkg-config is not piped into xargs, so that its failure is
# seen, and named.
pc() {
    local -n words=$1
    local printed
    printed=$(PKG_CONFIG_PATH=$pkgconfig pkg-config "${@:2}" "${packages[@]}")
    mapfile -t words < <(xargs printf '%s\n' <<<"$printed")
}
pkgconfig=$work/stage/lib/pkgconfig

# The one -std= option that the compile command of FILE in TARGET carries.
standard_of() {
    grep -F '"command"' "$work/build/compile_commands.json" |
        grep -F -- "-o CMakeFiles/$1.dir/$2.o " | grep -oE -- '-std=[^ ]+' | tr '\n' ' ' | sed 's/ $//'
}

cmake_consumer() {
    check "configuring the consumer project"
    cmake -S "$consumer" -B "$work/build" "${toolchain[@]}" -DCMAKE_EXE_LINKER_FLAGS="${ldflags[*]}" -DCMAKE_SHARED_LINKER_FLAGS="${ldflags[*]}" \
        "$@" >"$work/configure.log" || { cat "$work/configure.log"; false; }
    check "building the consumer project"
    cmake --build "$work/build" >"$work/build.log" 2>&1 || { cat "$work/build.log"; false; }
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
    exports=$("$(dirname "$0")/linkage/elf_symbols.py" "$readelf" "$work/build/libconsumer.so")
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
    stage "$build"
    cmake_consumer -DCMAKE_PREFIX_PATH="$work/stage"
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
        -DCMAKE_INSTALL_INCLUDEDIR=inc -DCMAKE_INSTALL_LIBDIR=lib64 >/dev/null
    check "building the library"
    cmake --build "$work/library" >/dev/null
    stage "$work/library"
    for file in inc/indirect/indirect.h inc/indirect/minimal_core.h \
        lib64/libindirect.a lib64/libindirect_minimal_core.a \
        lib64/cmake/indirect/indirectConfig.cmake lib64/pkgconfig/indirect.pc; do
        check "finding $file in the install"
        [ -f "$work/stage/$file" ]
    done
    echo "installed into inc/indirect and lib64"
    # Debian's CMake does not search lib64, so the package is named by place.
    cmake_consumer -Dindirect_DIR="$work/stage/lib64/cmake/indirect"
    require pkg-config
    pkgconfig=$work/stage/lib64/pkgconfig
    pkg_config_consumer "$work/consumer_pkg"
    ;;
own-core)
    stage "$build"
    check "building the consumer's own core commands into an archive"
    "$cc" "${cflags[@]}" -std=c11 -Wall -Wextra -Wpedantic -Werror -I"$work/stage/include/indirect" \
        -c "$consumer/own_core.c" -o "$work/own_core.o"
    "$ar" rcs "$work/libown_core.a" "$work/own_core.o"
    check "linking the unit, then the consumer's core archive"
    cc_link "$work/own_core_main" -I"$work/stage/include/indirect" "$consumer/own_core_main.c" \
        -L"$work/stage/lib" -lindirect -L"$work" -lown_core
    check "running the unit with the consumer's own core commands"
    "$work/own_core_main"
    # A linker that searches each archive once, in order, cannot resolve the
    # core commands then; one that searches them all (lld, mold) finds the
    # consumer's own. Either way no other core commands may be called.
    check "linking the consumer's core archive before the unit"
    if cc_link "$work/other_order" -I"$work/stage/include/indirect" "$consumer/own_core_main.c" \
        -L"$work" -lown_core -L"$work/stage/lib" -lindirect >"$work/other_order.log" 2>&1; then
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
    stage "$build"
    pkg_config_consumer "$work/consumer_c"
    ;;
meson)
    require meson
    require pkg-config
    stage "$build"
    check "configuring the Meson project"
    CC=$cc CFLAGS="${cflags[*]}" LDFLAGS="${ldflags[*]}" PKG_CONFIG_PATH=$pkgconfig \
        meson setup "$work/build" "$consumer" >"$work/setup.log" || { cat "$work/setup.log"; false; }
    check "building the Meson project"
    meson compile -C "$work/build" >"$work/compile.log" || { cat "$work/compile.log"; false; }
    check "running the Meson project's program"
    "$work/build/consumer_c"
    ;;
c-only)
    stage "$build"
    for how in subdirectory fetchcontent package; do
        check "configuring the C-only project, which takes the unit in by $how"
        # The unit's own project still compiles C++, with the build's C++
        # compiler and flags, as the integrator's environment would give it.
        cmake -S "$consumer/c_only" -B "$work/$how" "${toolchain[@]}" \
            -DCMAKE_EXE_LINKER_FLAGS="${ldflags[*]}" -DINDIRECT_TAKEN_IN_BY="$how" \
            -DINDIRECT_SOURCE_DIR="$source" -DCMAKE_PREFIX_PATH="$work/stage" >"$work/$how.log" 2>&1 ||
            { cat "$work/$how.log"; false; }
        check "building the C-only project ($how)"
        cmake --build "$work/$how" >>"$work/$how.log" 2>&1 || { cat "$work/$how.log"; false; }
        check "running the C-only project's program ($how)"
        "$work/$how/consumer_c"
        check "reading the C-only program's link command ($how)"
        read -r linker _ <"$work/$how/CMakeFiles/consumer_c.dir/link.txt"
        [ "$linker" = "$cc" ] || { echo "FAIL: $how: consumer_c linked by $linker, not $cc"; exit 1; }
        echo "$how: a project in C alone took the unit in, and $cc linked it"
    done
    ;;
*)
    echo "unknown mode $mode"
    exit 2
    ;;
esac
