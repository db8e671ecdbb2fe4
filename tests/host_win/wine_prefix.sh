# Sourced by the Wine test scripts.
# wine_tests_need <tool>...: exits 77 (skipped) when a tool or the X display is missing.
wine_tests_need() {
  local tool
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null; then
      echo "SKIP: $tool is not installed (scripts/setup installs it)"
      exit 77
    fi
  done
  if [ -z "${DISPLAY:-}" ]; then
    echo "SKIP: no X display for Wine (run the tests through scripts/headless)"
    exit 77
  fi
}

# wine_prefix_create <folder> <DPI> makes a private, throw-away Wine prefix in <folder>/prefix
# (exported as WINEPREFIX) and starts its wineserver.
# Crashes must not wait on a dialog; the virtual desktop keeps large windows whole and makes
# closing a window quick.
wine_prefix_create() {
  local folder=$1 dpi=$2
  export WINEPREFIX="$folder/prefix"
  export WINEDEBUG=-all
  export LANG=C.UTF-8
  cat >"$folder/settings.reg" <<REG
REGEDIT4

[HKEY_CURRENT_USER\\Software\\Wine\\WineDbg]
"ShowCrashDialog"=dword:00000000

[HKEY_CURRENT_USER\\Software\\Wine\\Explorer]
"Desktop"="Default"

[HKEY_CURRENT_USER\\Software\\Wine\\Explorer\\Desktops]
"Default"="3840x2160"

[HKEY_CURRENT_USER\\Control Panel\\Desktop]
"LogPixels"=dword:$(printf '%08x' "$dpi")
REG
  wine regedit /S "$(winepath -w "$folder/settings.reg" 2>/dev/null)" >/dev/null 2>&1
  wineserver -k || true
  wineserver -p
}

# wine_documents_private <folder>: the Wine user's Documents folder becomes the folder
# <folder>/documents. Wine links it to the real home folder by default, and the program keeps
# its data root there.
wine_documents_private() {
  local folder=$1
  local documents="$WINEPREFIX/drive_c/users/$(id -un)/Documents"
  mkdir -p "$folder/documents"
  # Only the link goes, never what it points at.
  if [ -L "$documents" ]; then
    rm -f "$documents"
  elif [ -d "$documents" ]; then
    rmdir "$documents" 2>/dev/null || return 1
  fi
  ln -s "$folder/documents" "$documents"
}
