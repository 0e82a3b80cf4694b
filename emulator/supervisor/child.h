// The child side of a supervised receiver: it makes the process's one Receiver, loads and
// starts the plug-in, then answers the parent's requests until told to stop.
#pragma once

#include <filesystem>

#include "emulator/supervisor/shared_page.h"
#include "emulator/supervisor/supervised_receiver.h"

namespace emu::supervision {

// Never returns: the child ends with _exit, leaving the parent's buffers and exit
// handlers alone.
// A child started as a program of its own (`started`: the receiver build under qemu-user)
// closes no descriptors: they were chosen at its exec, and qemu's own are among them.
[[noreturn]] void serveAsChild(int fd, SharedPage& page, const SupervisorOptions& options,
                               const std::filesystem::path& plugin, bool started = false);

}  // namespace emu::supervision
