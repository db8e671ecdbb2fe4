#!/usr/bin/env bash
# Builds the Windows host with its test stand-ins (mingw) and runs the host scenarios under Wine
# in a private, throw-away prefix. Exit 77 (skipped) when mingw or Wine is missing.
set -euo pipefail
root="$1"
build="$2"

for tool in x86_64-w64-mingw32-g++-posix wine wineserver; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed (scripts/setup installs mingw-w64 and Wine)"
    exit 77
  fi
done
if [ -z "${DISPLAY:-}" ]; then
  echo "SKIP: no X display for Wine (run the tests through scripts/headless)"
  exit 77
fi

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
export WINEPREFIX="$tmp/prefix"
export WINEDEBUG=-all
# dwmapi from the program's folder: the stand-in that records title-bar attributes.
export WINEDLLOVERRIDES="mscoree,mshtml=;dwmapi=n,b"
export LANG=C.UTF-8
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$tmp"
}
trap cleanup EXIT

# Crashes must not wait on a dialog; the virtual desktop keeps large windows whole and makes
# closing a window quick.
cat >"$tmp/settings.reg" <<'REG'
REGEDIT4

[HKEY_CURRENT_USER\Software\Wine\WineDbg]
"ShowCrashDialog"=dword:00000000

[HKEY_CURRENT_USER\Software\Wine\Explorer]
"Desktop"="Default"

[HKEY_CURRENT_USER\Software\Wine\Explorer\Desktops]
"Default"="3840x2160"

[HKEY_CURRENT_USER\Control Panel\Desktop]
"LogPixels"=dword:00000060
REG
started=$(date +%s)
wine regedit /S "$(winepath -w "$tmp/settings.reg" 2>/dev/null)" >/dev/null 2>&1
wineserver -k || true
wineserver -p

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
