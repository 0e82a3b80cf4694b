// `receiver-emu test PLUGIN DIR`: a plug-in's tests, a folder per case. Each case holds
//   script      the run's script (see receiver-emu --help), shots named relative to the case
//   expected    (optional) what the events must show, one line each, in order:
//                 an event line as `run` prints it, matched whole;
//                 "~ REGEX", the next event line the regular expression finds;
//                 "!~ REGEX", no event line of the run at all;
//               blank lines and lines starting with '#' are skipped
//   options     (optional) further options of `run` for this case, on one line
//   NAME.png    the baseline of the shot NAME.png, compared pixel for pixel
// The run must end with status 0, every expected line be found, every shot have its
// baseline and equal it. A difference picture is written beside each differing shot.
#pragma once

#include <ostream>
#include <span>
#include <string>

namespace emu::headless {

// The arguments after "test". Returns 0 when every case passed, 1 when one failed, 2 for a
// bad command line or a folder without cases.
int testCommand(std::span<const char* const> args, std::ostream& out, std::ostream& errors);

// What `receiver-emu test --help` prints.
std::string testUsage();

}  // namespace emu::headless
