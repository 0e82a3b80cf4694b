// The walls around a supervised receiver's child. A plug-in is native code: whatever the
// receiver's interface checks, it can call the C library or the kernel directly. So once
// its file has been read, and before any of its code runs, the child confines itself with
// what the kernel offers: Landlock keeps its file access to the disk folder, a seccomp
// filter refuses programs, processes, threads, sockets, tracing, signals to others, new
// limits and new executable memory, and resource limits bound its memory and core dumps.
// A refused call fails with EPERM and is remembered, so the receiver can report it as a
// fault while the plug-in goes on.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace emu::supervision {

struct SandboxOptions {
  enum class Mode { On, Require, Off };
  Mode mode = Mode::On;
  uint64_t memoryLimit = uint64_t(1) << 30;  // the child's data (heap and private mappings)
  bool coreDumps = false;                    // a crash may leave a core file
};

// The protections (bits of a mask), each of which a kernel or an emulator may lack.
inline constexpr uint32_t kFileSystem = 1;   // Landlock: only the disk folder
inline constexpr uint32_t kSystemCalls = 2;  // seccomp: no programs, processes, threads, sockets, ...
inline constexpr uint32_t kSignals = 4;      // none to other processes (Landlock's scope or seccomp)
inline constexpr uint32_t kMemory = 8;       // RLIMIT_DATA holds
inline constexpr uint32_t kAllProtections = kFileSystem | kSystemCalls | kSignals | kMemory;

// What a child on this machine gets: forks a process that confines itself (nothing of the
// caller is touched) and reports what held. Each missing protection in words, for the
// front end to say once.
std::vector<std::string> missingProtections(const SandboxOptions& options);

// In the child, after its own descriptors are settled and the plug-in's file read, before
// the system loader maps it: the protections that held (a mask). `disk` is the
// folder the plug-in may use. Makes no allocation it keeps.
uint32_t confine(const SandboxOptions& options, const std::filesystem::path& disk);

// In the child once the system loader has mapped the plug-in: no memory becomes executable
// from now on, so no code can be written and run. No-op where seccomp is missing.
void sealCode();

// The calls refused since the last look, each as "execve" or "kill of process 1234"
// (oldest first); empty outside a confined child.
std::vector<std::string> takeRefusals();

}  // namespace emu::supervision
