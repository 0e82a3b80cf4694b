/*
 * Numbers lines from 0 in the order they are published, so a reader carries only its own position
 * and the hub keeps no record of its readers.
 */
#include "emulator/frontends/web/event_hub.h"

namespace emu::web {

void EventHub::publish(std::string line) {
  {
    std::lock_guard lock(mutex_);
    bytes_ += line.size();
    ring_.push_back(std::move(line));
    while (ring_.size() > kept_ || (bytes_ > keptBytes_ && ring_.size() > 1)) {
      bytes_ -= ring_.front().size();
      ring_.pop_front();
      ++first_;
    }
  }
  published_.notify_all();
}

uint64_t EventHub::oldest() const {
  std::lock_guard lock(mutex_);
  return first_;
}

EventHub::Batch EventHub::read(uint64_t from, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  published_.wait_for(lock, timeout, [&] { return closed_ || first_ + ring_.size() > from; });
  Batch batch;
  batch.closed = closed_;
  if (from < first_) {
    batch.skipped = first_ - from;
    from = first_;
  }
  for (uint64_t n = from; n < first_ + ring_.size(); ++n) batch.lines.push_back(ring_[n - first_]);
  batch.next = first_ + ring_.size();
  // A reader asking for 10 when the lines end at 6 gets 10 back, so its position never moves
  // backwards.
  if (batch.next < from) batch.next = from;
  return batch;
}

void EventHub::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  published_.notify_all();
}

}  // namespace emu::web
