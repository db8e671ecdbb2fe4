#!/usr/bin/env bash
# Builds the Windows host with its test stand-ins (mingw) and runs the host scenarios under Wine
# in a private, throw-away prefix. Exit 77 (skipped) when mingw or Wine is missing.
set -euo pipefail
root="$1"
build="$2"

. "$(dirname "$0")/wine_prefix.sh"
wine_tests_need x86_64-w64-mingw32-g++-posix wine wineserver

mkdir -p "$build"
if ! { cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
         -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DCORVANTA_HOST_TEST_STANDINS=ON &&
       cmake --build "$build"; } >"$build/build.log" 2>&1; then
  cat "$build/build.log"
  echo "FAIL: the mingw build of the host and its test stand-ins failed"
  exit 1
fi
runtime="$build/host-test-runtime"

tmp=$(mktemp -d /tmp/corvanta-wine.XXXXXX)
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$tmp"
}
trap cleanup EXIT

# dwmapi from the program's folder: the stand-in that records title-bar attributes.
export WINEDLLOVERRIDES="mscoree,mshtml=;dwmapi=n,b"
started=$(date +%s)
wine_prefix_create "$tmp" 96

logs="$tmp/logs"
mkdir -p "$logs"
winlogs=$(winepath -w "$logs" 2>/dev/null)

status=0
echo "== 96 DPI (prefix ready in $(( $(date +%s) - started )) s)"
wine "$runtime/host_driver.exe" "$winlogs" dpi96 || status=1

# The scale is truncated: at 120 DPI 10 x 1.25 gives 12, not 13.
echo "== 120 DPI"
wine "$runtime/host_driver.exe" "$winlogs" dpi 120 12 12 1600 900 || status=1

echo "== 144 DPI"
wine "$runtime/host_driver.exe" "$winlogs" dpi 144 15 15 1920 1080 || status=1

exit $status
