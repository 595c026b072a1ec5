#!/usr/bin/env bash
# Two running programs on one X display: the second must refuse the first
# one's clipboard record (message 111) and paste nothing. Either program
# failing (a sanitizer report, say) fails the test, and what it wrote to
# standard error is shown then.
set -euo pipefail
peer=$1
work=$(mktemp -d)
copier=
finish() {
  local status=$?
  exec 3>&- || true
  [ -n "$copier" ] && wait "$copier" 2>/dev/null || true
  if [ "$status" -ne 0 ]; then
    for f in "$work"/*.err; do
      [ -s "$f" ] && { echo "--- $(basename "$f"):"; cat "$f"; }
    done
  fi
  rm -rf "$work"
  exit "$status"
}
trap finish EXIT
export QT_QPA_PLATFORM=xcb SONIVAL_PROFILE_DIR=$work

# A small 8-bit mono wave file: 44-byte header and 100 samples.
printf 'RIFF\x88\x00\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00\x11\x2b\x00\x00\x11\x2b\x00\x00\x01\x00\x08\x00data\x64\x00\x00\x00' > "$work/a.wav"
head -c 100 /dev/zero | tr '\0' 'A' >> "$work/a.wav"

mkfifo "$work/hold"
"$peer" copy "$work/a.wav" < "$work/hold" > "$work/copy.out" 2>"$work/copy.err" &
copier=$!
exec 3>"$work/hold"   # the copying program runs until this closes
for _ in $(seq 1 600); do
  grep -q . "$work/copy.out" 2>/dev/null && break
  kill -0 "$copier" 2>/dev/null || break
  sleep 0.1
done
if ! grep -qx copied "$work/copy.out"; then
  echo "the copying program did not copy:"; cat "$work/copy.out"; exit 1
fi

out=$("$peer" paste 2>"$work/paste.err")
echo "$out"
exec 3>&-
wait "$copier" || { echo "the copying program failed"; exit 1; }
copier=
grep -q 'box: Sonival 1.1: Warning #111 | Copying of data between multiple instances of Sonival is not supported in this version.' <<<"$out"
grep -qx 'pasted 0 samples 0' <<<"$out"
