// The build-time tools answer --help (or -h) anywhere on their command line with their
// usage, and write nothing.
#pragma once

#include <cstring>

inline bool wantsHelp(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return true;
  }
  return false;
}
