#!/usr/bin/env bash
# The shipped Windows program (host, real engine, plugins, data/app.so) under Wine at 144 DPI,
# against the cloud stand-in on 127.0.0.1: the window comes out at (15, 15) 1920x1080 with its
# sizing frame and maximise box, active, the login page is drawn to the client area's edges, a
# sign-in succeeds and its token lands in the Windows credential store, the studio's language
# list opens under its box, a second start wakes the first, a prompt typed on text-to-image right
# before the window is closed is in its record, and closing the window ends the program with code
# 0. Then at 96 DPI, signed in: the window at (10, 10) 1280x720, the page to the edges, the
# language list under its box, and after a DPI change to 144 the view still fills the client
# area. Back at 144 DPI: a second close while the close's save is under way is the same close
# (the program ends once the save is done, and a new start shows its window); the end of the
# session keeps a prompt typed right before it; a record that another program holds open for
# reading, or sharing nothing, or that is damaged and held, still takes the close's save once that
# program lets go; the history's delete of a held record deletes it once let go; the program's end
# during a merge's clip download or copy leaves no work folder. An ffmpeg run started as the
# program's merges start it ends when its program ends without closing. The players' backends and Qt's media backend are in the
# runtime folder, and so are Qt's Chinese texts (which the program finds; without them it starts
# and says so) and its WebP reader (which decodes a WebP file).
#   run_wine_app_tests.sh <runtime folder> <dev_cloud> <port> <screenshot folder>
# <runtime folder> is a Windows build's runtime (scripts/build-windows) made for
# CORVANTA_API=http://127.0.0.1:<port>. Exit 77 (skipped) without Wine or a display.
set -euo pipefail
if [ ! -f "$1/corvanta_app.exe" ]; then
  echo "SKIP: no Windows test build in $1 (scripts/test makes it with scripts/build-windows)"
  exit 77
fi
# A screen of its own, large enough for the whole window at 144 DPI; no other suite takes the
# keyboard focus from it there.
if [ -z "${CORVANTA_WINE_APP_SCREEN:-}" ] && [ -n "${DISPLAY:-}" ]; then
  export CORVANTA_WINE_APP_SCREEN=1 CORVANTA_DISPLAY_SCREEN=2560x1440x24
  exec "$(dirname "$0")/../../scripts/own-display" "$0" "$@"
fi
runtime=$(cd "$1" && pwd)
dev_cloud=$2
port=$3
shots=$4

. "$(dirname "$0")/wine_prefix.sh"
wine_tests_need wine wineserver curl import convert ffmpeg script
mkdir -p "$shots"

tmp=$(mktemp -d /tmp/corvanta-wine-app.XXXXXX)
cloud_pid=""
app_pid=""
cleanup() {
  if [ -n "$app_pid" ]; then kill "$app_pid" 2>/dev/null || true; fi
  wineserver -k >/dev/null 2>&1 || true
  if [ -n "$cloud_pid" ]; then kill "$cloud_pid" 2>/dev/null || true; fi
  rm -rf "$tmp"
}
trap cleanup EXIT
passed=0
pass() {
  passed=$((passed + 1))
  echo "PASS $*"
}
fail() {
  echo "FAIL $*"
  # The screen as it was, to see what the step met.
  import -window root "$shots/wine_failed.png" 2>/dev/null || true
  if [ -s "$tmp/app.log" ]; then
    echo "-- the program's output:"
    tail -n 40 "$tmp/app.log"
  fi
  exit 1
}
# Waits up to $1 seconds for the command after it to succeed.
wait_until() {
  local seconds=$1
  shift
  local end=$(($(date +%s) + seconds))
  until "$@"; do
    if [ "$(date +%s)" -ge "$end" ]; then return 1; fi
    sleep 0.2
  done
}
screenshot() {
  import -window root -crop 1920x1080+0+0 -resize 1280x720 "$shots/$1.png"
}
# A screenshot whose client area shows the page: its text, fields and light card, not a blank,
# black or single-colour window (the title bar alone has enough colours to pass a count).
drawn() {
  screenshot "$1"
  local client=(-crop 1000x500+140+120 +repage)
  [ "$(convert "$shots/$1.png" "${client[@]}" -format %k info:)" -gt 200 ] &&
    convert "$shots/$1.png" "${client[@]}" -format '%[fx:mean>0.3]' info: | grep -qx 1
}

# The whole window as it is on screen: <name>.
window_shot() {
  local x y w h
  read -r x y w h < <(wine "$driver" window | tr -d '\r')
  import -window root -crop "${w}x${h}+${x}+${y}" +repage "$shots/$1.png"
}
# The page reaches the client area's edges: its bottom 60 px and right 20 px are not the black of
# a view that stops short of them (at most a tenth of dark pixels, which text may make).
edges_drawn() {
  local x y w h strip dark
  read -r x y w h < <(wine "$driver" client | tr -d '\r')
  import -window root -crop "${w}x${h}+${x}+${y}" +repage "$tmp/client.png"
  for strip in "${w}x60+0+$((h - 60))" "20x${h}+$((w - 20))+0"; do
    dark=$(convert "$tmp/client.png" -crop "$strip" +repage -colorspace Gray -threshold 3% -negate \
      -format '%[fx:mean]' info:)
    if ! awk -v d="$dark" 'BEGIN { exit !(d <= 0.1) }'; then
      echo "the strip $strip of the ${w}x${h} client area is $dark black"
      return 1
    fi
  done
}
# The open list's top-left sits on its box's bottom-left, as drawn: the box's left border, a
# dark line, runs within 2 px of the list's left edge down to the row above the list. A list
# opened lower or further right has the page's light background or the box's inside there.
list_under_box() {
  local x=$1 y=$2 dx line
  import -window root "$tmp/screen.png"
  for dx in -2 -1 0 1 2; do
    line=$(convert "$tmp/screen.png" -crop "1x10+$((x + dx))+$((y - 10))" +repage -colorspace Gray \
      -format '%[fx:maxima]' info:)
    if awk -v l="$line" 'BEGIN { exit !(l < 0.85) }'; then return 0; fi
  done
  echo "no border of the box within 2 px left or right of the list's top-left ($x, $y)"
  return 1
}
# The studio's language list, from the rail's UGC tile at the right edge; logical pixels of the
# client area. A page still starting up may miss the first clicks.
studio_language_list() {
  local attempt list x y w h
  for attempt in 1 2 3; do
    wine "$driver" click -52 181 || return 1
    if list=$(wine "$driver" list 110 102 | tr -d '\r'); then
      read -r x y w h <<<"$list"
      window_shot "$1"
      list_under_box "$x" "$y" || return 1
      wine "$driver" close-list || return 1
      return
    fi
  done
  return 1
}

if curl -s -o /dev/null "http://127.0.0.1:$port/"; then
  fail "port $port is taken; the Windows test build talks to the cloud stand-in there"
fi
"$dev_cloud" --state "$tmp/cloud" --port "$port" >"$tmp/cloud.log" 2>&1 &
cloud_pid=$!
wait_until 20 curl -s -o /dev/null "http://127.0.0.1:$port/" || fail "the cloud stand-in does not answer"
email="wine-test@example.com"
password="wine-secret-1"
curl -sf -X POST -H 'Content-Type: application/json' "http://127.0.0.1:$port/api/v1/auth/register" \
  -d "{\"email\": \"$email\", \"password\": \"$password\"}" >/dev/null || fail "registering the test account"

started=$(date +%s)
export WINEDLLOVERRIDES="mscoree,mshtml="
wine_prefix_create "$tmp" 144
wine_documents_private "$tmp" || fail "the Wine user's Documents folder cannot be made private"
# Chinese text: a CJK face in the prefix, linked behind the UI faces.
cp /usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc "$WINEPREFIX/drive_c/windows/Fonts/"
for face in "Tahoma" "MS Shell Dlg" "MS Shell Dlg 2" "Microsoft Sans Serif" "Segoe UI"; do
  wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' /v "$face" \
    /t REG_MULTI_SZ /d "NotoSansCJK-Regular.ttc,Noto Sans CJK SC" /f >/dev/null 2>&1
done
echo "prefix ready in $(($(date +%s) - started)) s"

driver="$runtime/app_driver.exe"
# The players' backend libraries and Qt's media backend, which they load on first use, and the
# driver's DPI change.
for file in audio_player_backend.dll video_player_backend.dll multimedia/windowsmediaplugin.dll dpi_change_hook.dll \
  save_watch_hook.dll; do
  [ -f "$runtime/$file" ] || fail "the runtime folder has no $file"
done
# Qt's Chinese texts beside Qt's DLLs; the WebP reader, and a WebP file (made by ffmpeg, not
# by Qt) decoded by the Windows build's Qt.
for file in qtbase_zh_CN.qm qtmultimedia_zh_CN.qm imageformats/qwebp.dll image_probe.exe child_group_probe.exe \
  file_work_probe.exe; do
  [ -f "$runtime/$file" ] || fail "the runtime folder has no $file"
done
ffmpeg -v error -f lavfi -i testsrc2=size=640x480:rate=1 -frames:v 1 -c:v libwebp "$tmp/photo.webp" ||
  fail "making the WebP file"
decoded=$(cd "$runtime" && wine "$runtime/image_probe.exe" "$(winepath -w "$tmp/photo.webp" 2>/dev/null)" 2>&1 |
  tr -d '\r') || fail "the Windows build does not decode WebP: $decoded"
[ "$decoded" = "640x480" ] || fail "the WebP file decoded as $decoded, not 640x480"
pass "the runtime has Qt's Chinese texts and decodes WebP"

# ffmpeg started as the program's merges and trims start it ends with the program, also when the
# program ends without closing (a crash, the task manager).
# Its output goes to a file: under Wine ffmpeg shares the probe's output, and a pipe that closes
# with the probe would end ffmpeg on its own.
ffmpeg -v error -f lavfi -i anullsrc=r=8000:cl=mono -t 120 -c:a pcm_u8 "$tmp/long.wav" || fail "making the long WAV file"
(cd "$runtime" && exec wine "$runtime/child_group_probe.exe" "$(winepath -w "$runtime/ffmpeg/ffmpeg.exe" 2>/dev/null)" \
  "$(winepath -w "$tmp/long.wav" 2>/dev/null)" >"$tmp/probe.out" 2>&1) || true
child=$(tr -d '\r' <"$tmp/probe.out")
case "$child" in
  "running "*) ;;
  *) fail "the probe's ffmpeg did not run: $child" ;;
esac
wine "$driver" ended "${child#running }" || fail "ffmpeg runs on after the program that started it ended"
pass "ffmpeg ends with the program that started it, however the program ends"

(cd "$runtime" && exec wine "$runtime/corvanta_app.exe" >"$tmp/app.log" 2>&1) &
app_pid=$!

rect=$(wine "$driver" window | tr -d '\r') || fail "the main window: $rect"
[ "$rect" = "15 15 1920 1080" ] || fail "the window at 144 DPI is at $rect, not (15, 15) 1920x1080"
pass "window at 144 DPI: $rect"
wine "$driver" frame || fail "the main window's frame or activation"
pass "the window has its sizing frame and maximise box and is active"

wait_until 60 drawn wine_login || fail "the login page is not drawn"
pass "login page drawn ($shots/wine_login.png)"
edges_drawn || fail "the login page stops short of the client area's edges at 144 DPI"
window_shot wine_window_144
pass "the login page fills the client area ($shots/wine_window_144.png)"

wine "$driver" type "$email\\t$password\\n" || fail "typing the sign-in"
wine "$driver" token "$(winepath -w "$tmp/token" 2>/dev/null)" || fail "the token in the credential store"
token=$(cat "$tmp/token")
me=$(curl -sf -H "Authorization: Bearer $token" "http://127.0.0.1:$port/api/v1/auth/me") ||
  fail "the stored token is not the signed-in session"
case "$me" in
  *"$email"*) ;;
  *) fail "the stored token belongs to another account" ;;
esac
pass "signed in; the token is in the credential store"
screenshot wine_signed_in
edges_drawn || fail "the signed-in page stops short of the client area's edges at 144 DPI"
studio_language_list wine_language_list_144 || fail "the studio's language list at 144 DPI"
pass "the studio's language list opens under its box at 144 DPI"

wine "$driver" second || fail "the second start"
pass "a second start wakes the first"

# Text-to-image from the rail, a prompt typed and the window closed at once: the save on close
# puts the prompt in the record, under the Wine user's Documents folder.
prompt="typed right before the close"
# The rail's text-to-image tile takes the light teal of the page shown.
txt2img_shown() {
  screenshot wine_txt2img
  convert "$shots/wine_txt2img.png" -crop 10x6+1195+432 +repage -format '%[fx:mean.g>mean.r+0.05]' info: | grep -qx 1
}
# The prompt box takes the caret: its left border turns dark teal. A click that only brings the
# window to the front is made again.
prompt_focused() {
  screenshot wine_prompt
  convert "$shots/wine_prompt.png" -crop 4x40+40+270 +repage -colorspace Gray -format '%[fx:minima<0.7]' info: |
    grep -qx 1
}
click_into_prompt() {
  local attempt
  for attempt in 1 2 3; do
    wine "$driver" click 500 250 || return 1
    if wait_until 5 prompt_focused; then return 0; fi
  done
  return 1
}
wine "$driver" click -52 420 || fail "opening text-to-image from the rail"
wait_until 30 txt2img_shown || fail "the rail's click does not open text-to-image"
click_into_prompt || fail "clicking into the prompt"

wine "$driver" close "$prompt" || fail "closing the window"
wait "$app_pid" || true
app_pid=""
pass "closing the window ends the program"

records="$tmp/documents/Corvanta/history/$email"
grep -qsF "$prompt" "$records"/txt2img-*.json || fail "the prompt typed before the close is not in a record in $records"
pass "the prompt typed right before the close is in the record"

# 96 DPI, still signed in from the run before.
wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 96 /f >/dev/null 2>&1
(cd "$runtime" && exec wine "$runtime/corvanta_app.exe" >"$tmp/app.log" 2>&1) &
app_pid=$!
rect=$(wine "$driver" window | tr -d '\r') || fail "the main window at 96 DPI: $rect"
[ "$rect" = "10 10 1280 720" ] || fail "the window at 96 DPI is at $rect, not (10, 10) 1280x720"
wine "$driver" frame || fail "the main window's frame or activation at 96 DPI"
wait_until 60 edges_drawn || fail "the page stops short of the client area's edges at 96 DPI"
window_shot wine_window_96
pass "at 96 DPI the window is at $rect, active, and the page fills it ($shots/wine_window_96.png)"
studio_language_list wine_language_list_96 || fail "the studio's language list at 96 DPI"
pass "the studio's language list opens under its box at 96 DPI"
wine "$driver" dpi 144 || fail "the DPI change from 96 to 144"
edges_drawn || fail "after the DPI change the page stops short of the client area's edges"
window_shot wine_window_dpi_changed
pass "after a DPI change from 96 to 144 the view fills the client area ($shots/wine_window_dpi_changed.png)"
wine "$driver" close || fail "closing the window at 96 DPI"
wait "$app_pid" || true
app_pid=""

# Back at 144 DPI, still signed in: the ways the program ends while its saves are under way.
wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 144 /f >/dev/null 2>&1
# A new start with text-to-image open from the rail and the caret in its prompt.
start_on_txt2img() {
  local attempt
  (cd "$runtime" && exec wine "$runtime/corvanta_app.exe" >"$tmp/app.log" 2>&1) &
  app_pid=$!
  wine "$driver" window >/dev/null || fail "the program shows no window"
  wait_until 60 drawn "wine_$1_start" || fail "the page is not drawn"
  # A page still starting up may miss the first clicks.
  for attempt in 1 2 3; do
    wine "$driver" click -52 420 || fail "opening text-to-image from the rail"
    if wait_until 10 txt2img_shown; then
      click_into_prompt || fail "clicking into the prompt"
      return
    fi
  done
  fail "the rail's click does not open text-to-image"
}
program_ended() {
  wait "$app_pid" || true
  app_pid=""
}

# A second close while the first one waits for its save (held in the program): the same close.
start_on_txt2img second_close
prompt="typed before two closes"
wine "$driver" second-close "$prompt" || fail "a second close while the close's save is under way"
program_ended
grep -qsF "$prompt" "$records"/txt2img-*.json || fail "the prompt typed before two closes is not in a record"
(cd "$runtime" && exec wine "$runtime/corvanta_app.exe" >"$tmp/app.log" 2>&1) &
app_pid=$!
wine "$driver" window >/dev/null || fail "after a second close during the wait a new start shows no window"
wine "$driver" close || fail "closing the window after a second close"
program_ended
pass "a second close during the close's save leaves the window until the save is done, the program ends and a new start shows its window"

# The end of the session right after typing: the log-off's messages make the close's save.
start_on_txt2img end_session
prompt="typed right before the session ends"
wine "$driver" endsession "$prompt" || fail "ending the session"
program_ended
grep -qsF "$prompt" "$records"/txt2img-*.json || fail "the prompt typed before the session ended is not in a record"
pass "the end of the session does not veto and saves the prompt typed right before it"

# Another program reads the record (Qt's share mode: no replacing) while the close saves it.
start_on_txt2img held_record
wine "$driver" type "held-first" || fail "typing the first part"
screenshot wine_held_typed
# The records are listed at each try: the one the autosave makes may not be there yet.
in_a_record() { grep -qsF "$1" "$records"/txt2img-*.json; }
wait_until 30 in_a_record "held-first" || fail "the first part is not saved"
held=$(grep -lF "held-first" "$records"/txt2img-*.json | head -n 1)
wine "$driver" save-while-held "$(winepath -w "$held" 2>/dev/null)" " held-second" ||
  fail "closing while another program holds the record"
program_ended
grep -qF "held-first held-second" "$held" || fail "the close's save of a record held open for reading was lost"
pass "a record held open for reading by another program for 300 ms still takes the close's save"

# Another program holds the record sharing nothing, so the close's save cannot even read it at
# first: the read is tried again until that program lets go, 300 ms after the first refused open.
start_on_txt2img held_exclusive
wine "$driver" type "excl-first" || fail "typing the first part"
wait_until 30 in_a_record "excl-first" || fail "the first part is not saved"
held=$(grep -lF "excl-first" "$records"/txt2img-*.json | head -n 1)
wine "$driver" save-while-held "$(winepath -w "$held" 2>/dev/null)" " excl-second" exclusive ||
  fail "closing while another program holds the record sharing nothing"
program_ended
grep -qF "excl-first excl-second" "$held" || fail "the close's save of a record another program held unreadable was lost"
pass "a record another program holds unreadable for 300 ms is read again and takes the close's save"

# A damaged record that another program holds open for reading: the close's save moves it aside
# once that program lets go, 300 ms after the first try, and takes its place.
start_on_txt2img held_damaged
wine "$driver" type "damaged-first" || fail "typing the first part"
wait_until 30 in_a_record "damaged-first" || fail "the first part is not saved"
held=$(grep -lF "damaged-first" "$records"/txt2img-*.json | head -n 1)
printf '{"damaged' >"$held"
wine "$driver" save-while-held "$(winepath -w "$held" 2>/dev/null)" " damaged-second" ||
  fail "closing while another program holds a damaged record"
program_ended
grep -qF "damaged-first damaged-second" "$held" || fail "the close's save over a damaged record held open was lost"
aside=$(find "$records" -maxdepth 1 -name "$(basename "$held").damaged-*" | head -n 1)
[ -n "$aside" ] && [ "$(cat "$aside")" = '{"damaged' ] || fail "the damaged record is not beside its new one, whole"
pass "a damaged record held open by another program for 300 ms is moved aside and the close's save takes its place"

# The history's delete of a record another program holds open for reading (no deleting it
# meanwhile) is tried again until that program lets go, 300 ms after the delete's first try.
held=$(grep -lF "excl-first" "$records"/txt2img-*.json | head -n 1)
(exec wine "$driver" hold "$(winepath -w "$held" 2>/dev/null)" >"$tmp/hold.out" 2>&1) &
holder=$!
wait_until 30 grep -q held "$tmp/hold.out" || fail "holding the record: $(cat "$tmp/hold.out")"
deleted=$(cd "$runtime" && wine "$runtime/file_work_probe.exe" delete "$email" "$(basename "$held" .json)" \
  2>"$tmp/probe.err" | tr -d '\r') || true
wait "$holder" || fail "the record's holder: $(tr -d '\r' <"$tmp/hold.out")"
[ "$deleted" = "deleted" ] && [ ! -e "$held" ] || fail "the history's delete of a record held for 300 ms: $deleted"
pass "the history's delete of a record another program holds open for 300 ms deletes it once let go"

# The program's end in the middle of a merge's clip download, then of its clip copy: the copy or
# download stops and lets go of its file, and the merge's work folder goes with the program.
head -c 268435456 /dev/zero >"$tmp/big-clip.mp4"
for source in - "$(winepath -w "$tmp/big-clip.mp4" 2>/dev/null)"; do
  want=download
  [ "$source" = - ] || want=copy
  said=$(cd "$runtime" && wine "$runtime/file_work_probe.exe" merge-end "$source" 2>"$tmp/probe.err" | tr -d '\r') ||
    true
  stage=$(sed -n 's/^stage //p' <<<"$said")
  folder=$(sed -n 's/^folder //p' <<<"$said")
  [ -n "$folder" ] || fail "the merge probe: $said $(tail -n 5 "$tmp/probe.err")"
  [ "$stage" = "$want" ] || fail "the program ended during the clip's $stage, not its $want"
  left=$(winepath -u "$folder" 2>/dev/null)
  [ ! -e "$left" ] || fail "the merge's work folder stays after the program's end during a clip $stage: $(ls -la "$left")"
  pass "the program's end during a merge's clip $stage leaves no work folder"
done
rm -f "$tmp/big-clip.mp4"

# The program logs to the console, which a start with its output in a file does not have: two
# more starts on a terminal. The runtime as built logs no missing translation; a copy of it
# without the file starts all the same and says so in one line.
console_text() { sed -e 's/\x1b\[[0-9;?]*[A-Za-z]//g' "$1" | tr -d ' \r\n'; }
console_start() {
  local folder=$1 log=$2
  (cd "$folder" && exec script -qfc "wine corvanta_app.exe" "$log" >/dev/null 2>&1) &
  app_pid=$!
  wine "$driver" window >/dev/null || fail "the program in $folder shows no window"
  wine "$driver" close || fail "closing the program in $folder"
  wait "$app_pid" || true
  app_pid=""
}
console_start "$runtime" "$tmp/console.log"
case "$(console_text "$tmp/console.log")" in
  *missingtranslation*) fail "the program did not find Qt's Chinese texts: $(console_text "$tmp/console.log")" ;;
esac
without="$tmp/runtime-without-translation"
cp -rs "$runtime" "$without" && rm "$without/qtbase_zh_CN.qm"
console_start "$without" "$tmp/console-without.log"
[ "$(console_text "$tmp/console-without.log" | grep -o "corvantaengine:missingtranslation" | wc -l)" -eq 1 ] ||
  fail "without the translation the program logs no one line of it: $(console_text "$tmp/console-without.log")"
pass "the program finds Qt's Chinese texts, and without them starts and says so once"
echo "$passed passed, 0 failed"
