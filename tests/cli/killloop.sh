#!/usr/bin/env bash
# Kills quillmere-render at random moments while it writes a film of 40 frames
# over an older film. Right after each kill the folder holds the old film or
# the new one, or a journal of the renamings under way; the next write in the
# folder finishes those, and then only whole films and no temporaries are left.
# Usage: killloop.sh PATH/TO/quillmere-render [ROUNDS [SLOWRENAME.so]]
# SLOWRENAME.so, preloaded into the film's runs, makes each rename take 5 ms
# so that kills land among the renamings as well.
set -euo pipefail
render="$1"
rounds="${2:-20}"
slow="${3:-}"
frames=40
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/old" "$work/new"
film=(star --turbulence 1 --size 128 --frames "$frames")
"$render" "${film[@]}" --seed 1 -o "$work/old/film.png"
# exec: the kill must reach the renderer itself, not a shell around it.
filming() { LD_PRELOAD="$slow" exec "$render" "${film[@]}" "$@"; }
start=$(date +%s%N)
(filming --seed 2 -o "$work/new/film.png")
took_ms=$(( ($(date +%s%N) - start) / 1000000 ))

# Which film the folder holds: old, new or mixed (or other files).
holds() {
  local dir="$1" old=0 new=0 f name
  for f in "$work"/old/*.png; do
    name="$(basename "$f")"
    if cmp -s "$f" "$dir/$name"; then old=$((old + 1));
    elif cmp -s "$work/new/$name" "$dir/$name"; then new=$((new + 1)); fi
  done
  if [ "$(ls -A "$dir" | wc -l)" -ne "$frames" ]; then echo "other"
  elif [ "$old" -eq "$frames" ]; then echo "old"
  elif [ "$new" -eq "$frames" ]; then echo "new"
  else echo "mixed"; fi
}

declare -A seen=([old]=0 [new]=0 [journal]=0)
for ((i = 1; i <= rounds; i++)); do
  rm -rf "$work/film"
  cp -r "$work/old" "$work/film"
  # Most kills land in the last part of the run, where the frames are written.
  window=$(( took_ms / 5 ))
  [ -n "$slow" ] && window=300
  delay_ms=$(( took_ms - window + RANDOM % (window + window / 4 + 1) ))
  [ "$delay_ms" -lt 0 ] && delay_ms=0
  filming --seed 2 -o "$work/film/film.png" >/dev/null 2>&1 &
  pid=$!
  sleep "$(printf '%d.%03d' $((delay_ms / 1000)) $((delay_ms % 1000)))"
  kill -9 "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  state="$(ls -A "$work/film" | grep -c '\.qmj[0-9a-z]*\.[0-9a-z]*~$' || true)"
  side="$(ls -A "$work/film" | grep -c '\.qm[tjb][0-9a-z]*\.[0-9a-z]*~$' || true)"
  if [ "$state" -gt 0 ]; then
    seen[journal]=$((seen[journal] + 1))
  else
    # No renaming was under way: the frames are the old film or the new one.
    only="$(mkdir -p "$work/check" && rm -f "$work/check"/* && cp "$work/film"/film-*.png "$work/check"/ && holds "$work/check")"
    if [ "$only" != "old" ] && [ "$only" != "new" ]; then
      echo "round $i: after a kill at $delay_ms ms the folder holds a $only film" >&2
      ls -la "$work/film" >&2
      exit 1
    fi
  fi
  # What the killed run left is a dead process's, older than the next run.
  if [ "$side" -gt 0 ]; then
    touch -d '1 hour ago' "$work"/film/*~
  fi
  "$render" wave3d --size 64 -o "$work/film/probe.png" >/dev/null
  rm "$work/film/probe.png"
  after="$(holds "$work/film")"
  if [ "$after" != "old" ] && [ "$after" != "new" ]; then
    echo "round $i: after the next write the folder holds a $after film" >&2
    ls -la "$work/film" >&2
    exit 1
  fi
  seen[$after]=$((seen[$after] + 1))
done
echo "kill loop: $rounds kills of a $frames-frame film ($took_ms ms a run): ${seen[old]} left the old film," \
     "${seen[new]} the new one, ${seen[journal]} in the middle of the renamings, finished by the next write"
