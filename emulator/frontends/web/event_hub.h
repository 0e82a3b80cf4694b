// The receiver's event lines for every page and script listening on /api/events. The
// last lines are kept in a ring: a new listener starts with them (a page that is opened
// late still shows how the plug-in started), and a listener that falls behind by more
// than the ring holds is told so and goes on from the oldest line kept. The ring holds at
// most `kept` lines and `keptBytes` bytes of them (the newest line always), so a plug-in
// that prints long lines cannot make it, or a reader's batch, grow past that.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace emu::web {

class EventHub {
 public:
  explicit EventHub(size_t kept = 1024, size_t keptBytes = 8u << 20) : kept_(kept), keptBytes_(keptBytes) {}

  void publish(std::string line);

  struct Batch {
    std::vector<std::string> lines;
    uint64_t next = 0;     // where the next read starts
    uint64_t skipped = 0;  // lines lost because the reader fell behind
    bool closed = false;   // the server is stopping
  };
  uint64_t oldest() const;  // where a new reader starts
  // The lines from `from` on, waiting at most `timeout` for the first.
  Batch read(uint64_t from, std::chrono::milliseconds timeout) const;
  void close();

 private:
  const size_t kept_;
  const size_t keptBytes_;
  mutable std::mutex mutex_;
  mutable std::condition_variable published_;
  std::deque<std::string> ring_;
  size_t bytes_ = 0;    // of the lines in the ring
  uint64_t first_ = 0;  // number of the line at ring_.front()
  bool closed_ = false;
};

}  // namespace emu::web
