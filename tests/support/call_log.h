// The test fixture's record of the plug-in's calls: one entry per call, as the call layer
// writes it (emulator/api/call_layer.h), no result, in the order they were made.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "emulator/api/call_layer.h"

namespace plimbo::test {

class CallLog final : public emu::CallObserver {
 public:
  std::vector<std::string> startingWith(std::string_view prefix) const {
    std::vector<std::string> found;
    for (const std::string& entry : entries_) {
      if (entry.starts_with(prefix)) found.push_back(entry);
    }
    return found;
  }
  const std::vector<std::string>& entries() const { return entries_; }
  void clear() { entries_.clear(); }

  void calling(const std::string& call) override { entries_.push_back(call); }

 private:
  std::vector<std::string> entries_;
  emu::CallLayer layer_{*this};  // last: in place once the log is whole
};

}  // namespace plimbo::test
