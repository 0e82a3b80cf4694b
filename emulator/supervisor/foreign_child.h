// A plug-in built for the receiver (32-bit MIPS) given to the PC build: its child is the
// receiver build of receiver-emu under qemu-user, the same child as ever but started as a
// program, with its socket and the shared page passed as descriptors. The wire and the
// page hold fixed-width fields only, so the two builds read each other.
//
//   qemu-mipsel -L /usr/mipsel-linux-gnu [-g PORT] RECEIVER_BUILD child FD PAGE PLUGIN OPTION...
//
// The receiver build is $PLIMBO_RECEIVER_EMU, or build-mipsel/bin/receiver-emu beside the
// PC build's folder (../../build-mipsel/bin/receiver-emu from the running program). With
// $PLIMBO_QEMU_GDB_PORT, qemu's gdb stub listens there and the child waits for a debugger.
#pragma once

#include <filesystem>
#include <span>
#include <string>

#include "emulator/supervisor/supervised_receiver.h"

namespace emu::supervision {

// True when `plugin` is an ELF file for another machine than this program's, which
// the receiver build runs (a 32-bit MIPS file on a PC).
bool isForeignPlugin(const std::filesystem::path& plugin);

// In a forked child: runs the receiver build on `fd` and the page; on failure, why.
std::string execForeignChild(int fd, int pageFd, const SupervisorOptions& options, const char* plugin);

// `receiver-emu child FD PAGE PLUGIN OPTION...`, in the receiver build: serves the parent
// that started it; never returns. Nothing for arguments that are not such a command.
void serveAsStartedChild(std::span<const char* const> args);

}  // namespace emu::supervision
