// Fields read off the front of a fuzzer's input, little-endian, zero once it runs out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace plimbo::fuzz {

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  template <class T>
  T take() {
    uint64_t value = 0;
    for (size_t i = 0; i < sizeof(T); ++i, ++at_) {
      if (at_ < size_) value |= uint64_t(data_[at_]) << (8 * i);
    }
    return T(value);
  }
  // Everything not yet taken.
  std::string_view rest() const {
    return at_ < size_ ? std::string_view(reinterpret_cast<const char*>(data_) + at_, size_ - at_) : std::string_view();
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

}  // namespace plimbo::fuzz
