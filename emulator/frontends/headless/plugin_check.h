// `receiver-emu check FILE`: what the receiver reads of a plug-in file and every reason it
// would refuse it, without running any of its code; and `--list-calls`, the interface
// calls this receiver implements.
#pragma once

#include <filesystem>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

namespace emu::headless {

// The names of the interface calls, one a line.
void listCalls(std::ostream& out);

// Prints the identity and the verdict on `out`, each refusal with a hint. Returns 0 when
// the file would be loaded, 1 when it would be refused, 2 when it cannot be read.
int checkPlugin(const std::filesystem::path& file, std::ostream& out, std::ostream& errors);

// `receiver-emu check ARGS...`: the arguments after "check".
int checkCommand(std::span<const char* const> args, std::ostream& out, std::ostream& errors);

// What `receiver-emu check --help` prints.
std::string checkUsage();

// The advice for a refusal reason the loader gives; empty when there is none.
std::string hintFor(std::string_view reason);

}  // namespace emu::headless
