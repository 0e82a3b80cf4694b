#!/usr/bin/env python3
"""Damaged copies of a plug-in file through `receiver-emu run`.

Makes truncations and byte flips in every region of the file (ELF header, program and
section headers, the dynamic section, the symbol, name, hash and relocation tables, code,
constants, identity records, data), runs each for a few ticks with a key, and counts how
the receiver took it:

  refused     exit 2 with one line on stderr: the file check said no
  ran         the plug-in ran (exit 0 or 1)
  plug-in     the receiver reported a crash or hang of the plug-in (its own exit status),
              or a sanitizer's report of a fault inside the plug-in's own code
  receiver    the receiver itself died on a signal, or a sanitizer reported a fault

usage: mutants.py RECEIVER_EMU PLUGIN [--count N] [--jobs J] [--seed S] [--keep DIR]
"""
import argparse
import concurrent.futures
import os
import random
import struct
import subprocess
import sys
import tempfile

# The receiver's own status for a plug-in it had to stop (see emulator/README.md).
PLUGIN_CRASH_STATUSES = {3, 4}


def regions(data):
    """(name, offset, size) of the ELF regions of a 64- or 32-bit little-endian file."""
    wide = data[4] == 2
    if wide:
        phoff, shoff = struct.unpack_from("<QQ", data, 0x20)
        phentsize, phnum, shentsize, shnum, shstrndx = struct.unpack_from("<HHHHH", data, 0x36)
    else:
        phoff, shoff = struct.unpack_from("<II", data, 0x1C)
        phentsize, phnum, shentsize, shnum, shstrndx = struct.unpack_from("<HHHHH", data, 0x2A)
    out = [("elf header", 0, 0x40 if wide else 0x34),
           ("program headers", phoff, phentsize * phnum),
           ("section headers", shoff, shentsize * shnum)]
    sections = []
    for i in range(shnum):
        at = shoff + i * shentsize
        if wide:
            name, kind, _, _, off, size = struct.unpack_from("<IIQQQQ", data, at)
        else:
            name, kind, _, _, off, size = struct.unpack_from("<IIIIII", data, at)
        sections.append((name, kind, off, size))
    names_off = sections[shstrndx][2]
    for name, kind, off, size in sections:
        if kind == 8 or size == 0:  # no contents in the file
            continue
        end = data.index(b"\0", names_off + name)
        out.append((data[names_off + name:end].decode(), off, size))
    return out


def mutants(data, count, rng):
    spots = regions(data)
    for i in range(count):
        kind = i % 4
        if kind == 0:
            yield "truncated", data[:rng.randrange(len(data))]
            continue
        name, off, size = spots[rng.randrange(len(spots))]
        mutant = bytearray(data)
        for _ in range(1 if kind == 1 else rng.randrange(2, 9)):
            at = off + rng.randrange(max(size, 1))
            if at < len(mutant):
                mutant[at] = rng.choice([0x00, 0xFF, 0x7F, 0x80, rng.randrange(256), mutant[at] ^ (1 << rng.randrange(8))])
        yield name, bytes(mutant)


def run_one(receiver, script, path):
    env = dict(os.environ, ASAN_OPTIONS="detect_leaks=1:abort_on_error=0", UBSAN_OPTIONS="halt_on_error=1")
    try:
        done = subprocess.run([receiver, "run", path, "--virtual-clock", "--script", script],
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=60, env=env)
    except subprocess.TimeoutExpired:
        return "receiver", "hung past 60 s"
    err = done.stderr.decode(errors="replace")
    if "Sanitizer" in err or "runtime error:" in err or done.returncode < 0 or done.returncode > 128:
        # A fault whose innermost frame lies in the plug-in's own code (its private copy
        # is an in-memory file) is the plug-in's, even where no supervisor reported it.
        frames = [line for line in err.splitlines() if line.strip().startswith("#0 ")]
        if frames and "memfd:plimbo" in frames[0]:
            return "plug-in", "unsupervised: " + frames[0].strip()
        return "receiver", err.strip().splitlines()[0] if err.strip() else "status %d" % done.returncode
    if done.returncode in PLUGIN_CRASH_STATUSES:
        return "plug-in", err.strip()
    if done.returncode == 2:
        return "refused", err.strip()
    return "ran", ""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("receiver")
    parser.add_argument("plugin")
    parser.add_argument("--count", type=int, default=4000)
    parser.add_argument("--jobs", type=int, default=8)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--keep", help="folder for the mutants that crashed the receiver")
    args = parser.parse_args()

    data = open(args.plugin, "rb").read()
    rng = random.Random(args.seed)
    counts = {"refused": 0, "ran": 0, "plug-in": 0, "receiver": 0}
    by_region = {}
    with tempfile.TemporaryDirectory() as work:
        script = os.path.join(work, "short.script")
        with open(script, "w") as f:
            f.write("wait 20\nkey ok\nwait 100\nkey exit\nwait 5\nquit\n")
        jobs = {}
        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            for i, (region, mutant) in enumerate(mutants(data, args.count, rng)):
                path = os.path.join(work, "m%05d.tap" % i)
                with open(path, "wb") as f:
                    f.write(mutant)
                jobs[pool.submit(run_one, args.receiver, script, path)] = (i, region, path)
            for job in concurrent.futures.as_completed(jobs):
                i, region, path = jobs[job]
                outcome, detail = job.result()
                counts[outcome] += 1
                by_region.setdefault(region, {}).setdefault(outcome, 0)
                by_region[region][outcome] += 1
                if outcome == "receiver":
                    print("receiver fault: mutant %d (%s): %s" % (i, region, detail), file=sys.stderr)
                    if args.keep:
                        os.makedirs(args.keep, exist_ok=True)
                        os.replace(path, os.path.join(args.keep, os.path.basename(path)))
                else:
                    os.remove(path)
    print("mutants: %d" % args.count)
    for outcome, n in counts.items():
        print("  %-9s %d" % (outcome, n))
    for region in sorted(by_region):
        print("  %-22s %s" % (region, " ".join("%s=%d" % kv for kv in sorted(by_region[region].items()))))
    return 1 if counts["receiver"] else 0


if __name__ == "__main__":
    sys.exit(main())
