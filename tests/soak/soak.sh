#!/bin/sh
# The soak: the real game played on the virtual clock for 10^5, 10^6 and 10^7 ticks, with
# keys (a game started, one answer, the attract cycle, now and then a level change), and
# beside it the probe plug-in, which does nothing at its idle events, for the same ticks:
# the receiver's own share. The runner holds its script whole (about 200 bytes a command),
# so the game also runs from a one-line script ("wait N", the attract cycle only): memory
# that stays flat there is the receiver's. Prints wall time and peak memory (of the runner
# and its child) for each. Usage: tests/soak/soak.sh [BUILD] (default build).
set -eu
build=${1:-build}
emu="$build/bin/receiver-emu"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One cycle of 1000 ticks: start a game, answer once (right or wrong), let it end.
keys() {
  cycles=$(($1 / 1000))
  awk -v cycles="$cycles" 'BEGIN {
    keys[0] = "red"; keys[1] = "green"; keys[2] = "yellow"; keys[3] = "blue"
    for (i = 0; i < cycles; ++i) {
      if (i % 10 == 0) print (i % 20 == 0) ? "key up" : "key down"
      print "key ok"; print "wait 120"; print "key " keys[i % 4]; print "wait 880"
    }
  }'
}

printf '%-10s %-18s %10s %12s\n' ticks "plug-in (script)" seconds "peak KiB"
for ticks in 100000 1000000 10000000; do
  keys "$ticks" > "$work/keys.script"
  echo "wait $ticks" > "$work/wait.script"
  for run in "Plimbo keys" "probe_plugin keys" "Plimbo wait"; do
    set -- $run
    plugin="$build/bin/$1.tap"
    [ "$1" = Plimbo ] || plugin="$build/tests/plugins/$1.tap"
    /usr/bin/time -f '%e %M' -o "$work/time" "$emu" run "$plugin" --virtual-clock --script "$work/$2.script" \
      > /dev/null
    read -r seconds peak < "$work/time"
    printf '%-10s %-18s %10s %12s\n' "$ticks" "$1 ($2)" "$seconds" "$peak"
  done
done
