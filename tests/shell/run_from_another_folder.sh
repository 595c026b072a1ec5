#!/usr/bin/env bash
# scripts/run started from another folder with a relative file name opens
# that file: its document window shows the file's picture on the screen.
#   run_from_another_folder.sh SOURCE_DIR BUILD_DIR SCREEN_PROBE
set -euo pipefail
root=$1 build=$2 probe=$3
work=$(mktemp -d)
editor=
finish() {
  local status=$?
  if [ -n "$editor" ]; then
    kill "$editor" 2>/dev/null || true
    wait "$editor" 2>/dev/null || true
  fi
  if [ "$status" -ne 0 ] && [ -s "$work/run.log" ]; then
    echo "--- scripts/run wrote:"; cat "$work/run.log"
  fi
  rm -rf "$work"
  exit "$status"
}
trap finish EXIT
mkdir -p "$work/caller" "$work/profile" "$work/cache"

# 8-bit mono at full swing, 0 and 255 in turn: the whole pane between the
# ruler and the status bar takes the left channel's colour, pure blue.
frames=16000
{
  printf 'RIFF'; printf "\\x$(printf %02x $(((frames + 36) & 255)))\\x$(printf %02x $(((frames + 36) >> 8 & 255)))\\x00\\x00"
  printf 'WAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00\x40\x1f\x00\x00\x40\x1f\x00\x00\x01\x00\x08\x00'
  printf 'data'; printf "\\x$(printf %02x $((frames & 255)))\\x$(printf %02x $((frames >> 8 & 255)))\\x00\\x00"
  for _ in $(seq 1 $((frames / 2))); do printf '\x00\xff'; done
} > "$work/caller/a.wav"

cd "$work/caller"
SONIVAL_PROFILE_DIR="$work/profile" XDG_CACHE_HOME="$work/cache" SONIVAL_BUILD_DIR="$build" QT_QPA_PLATFORM=xcb \
  "$root/scripts/run" a.wav >"$work/run.log" 2>&1 &
editor=$!
if ! "$probe" 0 0 255 300 150 120; then
  echo "no document window with the file's picture appeared"
  exit 1
fi

# What scripts/run built is all that an install puts in place.
if ! cmake --install "$build" --prefix "$work/installed" >"$work/install.log" 2>&1; then
  echo "cmake --install after scripts/run failed:"; cat "$work/install.log"
  exit 1
fi
for f in bin/sonival bin/sonival-edit share/man/man1/sonival-edit.1; do
  [ -e "$work/installed/$f" ] || { echo "the install lacks $f"; exit 1; }
done
