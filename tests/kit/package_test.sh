#!/bin/sh
# package_test.sh BUILD SCRATCH EXAMPLE: makes the Debian package of BUILD, unpacks it into
# SCRATCH/root as dpkg -i lays it out, and builds and tests EXAMPLE there with
# find_package(ReceiverPlugin) alone: no source tree, no build tree on the way.
set -eu
build=$1 scratch=$2 example=$3
rm -rf "$scratch"
mkdir -p "$scratch/cpack" "$scratch/root" "$scratch/hello"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/cpack" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; exit 1; }
# make install's way: a prefix, staged under DESTDIR.
DESTDIR="$scratch/stage" cmake --install "$build" --prefix /opt/receiver >"$scratch/install.log" 2>&1 ||
  { cat "$scratch/install.log"; exit 1; }
for file in bin/receiver-emu lib/cmake/ReceiverPlugin/ReceiverPlugin.cmake share/receiver-emu/disk/ProgramFiles; do
  test -e "$scratch/stage/opt/receiver/$file" || { echo "make install did not stage $file"; exit 1; }
done
deb=$(ls "$scratch"/cpack/receiver-emu_*.deb)
dpkg-deb --info "$deb" | grep -q "Package: receiver-emu"
dpkg-deb -x "$deb" "$scratch/root"
prefix=$scratch/root/usr
for file in bin/receiver-emu bin/png2gd share/receiver-emu/page/index.html \
            share/receiver-emu/disk/ProgramFiles/Settings/FirmwareTMS.dat \
            include/receiver-plugin/receiver/tap.h include/receiver-plugin/text/font.h \
            lib/cmake/ReceiverPlugin/ReceiverPluginConfig.cmake \
            share/doc/receiver-emu/docs/writing-plug-ins.md; do
  test -e "$prefix/$file" || { echo "the package lacks $file"; exit 1; }
done
# The example as a developer has it: a copy, outside any tree, built with the package.
cp -r "$example"/. "$scratch/hello/src"
cmake -S "$scratch/hello/src" -B "$scratch/hello/build" -DCMAKE_PREFIX_PATH="$prefix" \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_FLAGS="-Wall -Wextra -Werror" >"$scratch/configure.log" 2>&1 ||
  { cat "$scratch/configure.log"; exit 1; }
cmake --build "$scratch/hello/build" >"$scratch/build.log" 2>&1 || { cat "$scratch/build.log"; exit 1; }
"$prefix/bin/receiver-emu" check "$scratch/hello/build/hello.tap"
# The installed receiver runs on its own default disk, wherever it was unpacked: hello's
# sound, put there, is found.
cp "$example/disk/ProgramFiles/hello.wav" "$prefix/share/receiver-emu/disk/ProgramFiles/"
printf 'wait 2\nkey ok\nwait 2\nkey exit\nwait 2\n' >"$scratch/ok.script"
env -u PLIMBO_DISK "$prefix/bin/receiver-emu" run "$scratch/hello/build/hello.tap" --virtual-clock \
    --script "$scratch/ok.script" >"$scratch/events.jsonl"
grep -q '"path":"/ProgramFiles/hello.wav"' "$scratch/events.jsonl" ||
  { echo "the installed receiver-emu did not run on its own disk:"; cat "$scratch/events.jsonl"; exit 1; }
ctest --test-dir "$scratch/hello/build" --output-on-failure
# And for the receiver, with the package's toolchain file: the stripped file and its
# debug twin.
if command -v mipsel-linux-gnu-gcc >/dev/null; then
  cmake -S "$scratch/hello/src" -B "$scratch/hello/build-mipsel" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_TOOLCHAIN_FILE="$prefix/lib/cmake/ReceiverPlugin/mipsel-linux-gnu.cmake" \
        >"$scratch/configure-mipsel.log" 2>&1 || { cat "$scratch/configure-mipsel.log"; exit 1; }
  cmake --build "$scratch/hello/build-mipsel" >"$scratch/build-mipsel.log" 2>&1 ||
    { cat "$scratch/build-mipsel.log"; exit 1; }
  tap=$scratch/hello/build-mipsel/hello.tap debug=$scratch/hello/build-mipsel/hello.debug.tap
  test "$(od -An -tu2 -j18 -N2 "$tap" | tr -d ' ')" = 8 || { echo "hello.tap is not for MIPS"; exit 1; }
  test "$(wc -c <"$tap")" -lt "$(wc -c <"$debug")" || { echo "hello.tap was not stripped"; exit 1; }
fi
