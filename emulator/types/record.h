// A record names its fields once, in order, for the code that handles every record alike
// (the supervisor's wire, the event lines): `fields()` gives them as a tuple of references.
//   struct Sound { std::string file, diskPath; EMU_FIELDS(file, diskPath) };
#pragma once

#include <tuple>

#define EMU_FIELDS(...)                                        \
  auto fields() { return std::tie(__VA_ARGS__); }             \
  auto fields() const { return std::tie(__VA_ARGS__); }
