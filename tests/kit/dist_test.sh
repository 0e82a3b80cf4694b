#!/bin/sh
# dist_test.sh BUILD LIST: `make dist` of the receiver build BUILD writes an archive that
# holds the receiver's disk with the game on it, and no debug file.
set -eu
build=$1 list=$2
cmake --build "$build" --target dist >/dev/null
cmake -E tar tf "$build/Plimbo-receiver.zip" >"$list"
for f in Plimbo/ProgramFiles/Plimbo.tap Plimbo/ProgramFiles/Settings/FirmwareTMS.dat \
         Plimbo/ProgramFiles/Settings/Plimbo/win.wav Plimbo/README.txt; do
  grep -qx "$f" "$list" || { echo "no $f in the archive:"; cat "$list"; exit 1; }
done
if grep -q debug "$list"; then echo "a debug file in the archive"; exit 1; fi
