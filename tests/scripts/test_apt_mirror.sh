#!/usr/bin/env bash
# scripts/apt-mirror on sample apt configurations: deb822 and one-line sources, comments,
# disabled entries, options, continuation lines and files apt does not read.
#   test_apt_mirror.sh <apt-mirror script>
set -uo pipefail
mirror=$1
tmp=$(mktemp -d /tmp/corvanta-apt-mirror.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
failures=0

# check <name> <expected output, or "FAIL" for exit 1> <suite> <folder>
check() {
  local name=$1 expected=$2 suite=$3 folder=$4 got rc
  got=$("$mirror" "$suite" "$folder" 2>/dev/null)
  rc=$?
  if [ "$expected" = FAIL ]; then
    if [ "$rc" -eq 1 ] && [ -z "$got" ]; then echo "PASS $name"; return; fi
  elif [ "$rc" -eq 0 ] && [ "$got" = "$expected" ]; then
    echo "PASS $name"
    return
  fi
  echo "FAIL $name: expected '$expected', got '$got' (exit $rc)"
  failures=$((failures + 1))
}

# deb822: the security paragraph comes first, a disabled one names the suite, the wanted one
# spreads its URIs over a continuation line with a trailing slash.
mkdir -p "$tmp/deb822/sources.list.d"
cat >"$tmp/deb822/sources.list.d/debian.sources" <<'SOURCES'
# A comment naming another archive: http://comment.example.org/debian bookworm
Types: deb
URIs: http://security.example.net/debian-security
Suites: bookworm-security
Components: main

Types: deb
URIs: http://disabled.example.net/debian
Suites: bookworm
Enabled: no

types: deb deb-src
uris:
 http://mirror.example.net/debian/
 http://second.example.net/debian
suites: bookworm bookworm-updates
components: main
SOURCES
check "deb822 paragraphs" "http://mirror.example.net/debian" bookworm "$tmp/deb822"
check "deb822 other suite" "http://security.example.net/debian-security" bookworm-security "$tmp/deb822"
check "deb822 suite nobody names" FAIL trixie "$tmp/deb822"

# One-line entries: comments, options in brackets, a deb-src line, an entry of another suite.
mkdir -p "$tmp/oneline/sources.list.d"
cat >"$tmp/oneline/sources.list" <<'LIST'
# deb http://comment.example.org/debian bookworm main
deb http://other.example.org/debian bullseye main
deb [arch=amd64 signed-by=/usr/share/keyrings/example.gpg] https://one.example.org/debian/ bookworm main contrib
LIST
cat >"$tmp/oneline/sources.list.d/src.list" <<'LIST'
  deb-src http://src.example.org/debian trixie main   # a comment after the entry
LIST
check "one-line with options" "https://one.example.org/debian" bookworm "$tmp/oneline"
check "one-line deb-src in sources.list.d" "http://src.example.org/debian" trixie "$tmp/oneline"

# sources.list is read before sources.list.d; files with other endings are not apt's.
mkdir -p "$tmp/mixed/sources.list.d"
echo "deb http://first.example.org/debian bookworm main" >"$tmp/mixed/sources.list"
printf 'Types: deb\nURIs: http://later.example.org/debian\nSuites: bookworm\n' \
  >"$tmp/mixed/sources.list.d/a.sources"
printf 'Types: deb\nURIs: http://unused.example.org/debian\nSuites: trixie\n' \
  >"$tmp/mixed/sources.list.d/b.sources.disabled"
echo "deb http://unused.example.org/debian trixie main" >"$tmp/mixed/sources.list.d/c.list.save"
check "sources.list first" "http://first.example.org/debian" bookworm "$tmp/mixed"
check "files apt does not read" FAIL trixie "$tmp/mixed"
check "empty configuration" FAIL bookworm "$tmp/nothing"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
