#!/usr/bin/env bash
# Cross-compiles the engine and its tests for 64-bit Windows (MinGW-w64, posix
# threads, GoogleTest from Debian's sources) and runs them under Wine. Installs
# the Debian packages it needs when run as root.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
qm_install_missing g++-mingw-w64-x86-64-posix googletest wine wine64
build="$QM_ROOT/build-windows"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$QM_ROOT/tests/windows" -B "$build" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$QM_ROOT/cmake/mingw-w64.cmake" >/dev/null
fi
cmake --build "$build" --target engine_tests
# A prefix of its own, made afresh, and no debug chatter.
export WINEPREFIX="$build/wineprefix" WINEDEBUG=-all
wine64=$(command -v wine64 || echo /usr/lib/wine/wine64)
"$wine64" "$build/tests/engine_tests.exe" --gtest_brief=1
