// The fields of a record (emulator/types/record.h) as bytes and back: integers and
// enumerations little-endian at their own width, texts as a 32-bit length and the bytes.
// A record's kMaxBytes bounds its fields: the writer cuts texts, last first, to keep to
// it, and the reader takes nothing but fields that fill their bytes exactly.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace emu::wire {

namespace codec {

template <class T>
constexpr bool kIsText = std::is_same_v<std::remove_cvref_t<T>, std::string>;

// What a record's fields take on the wire besides the bytes of its texts.
template <class Record>
constexpr uint32_t fixedBytes() {
  using Fields = decltype(std::declval<Record&>().fields());
  return []<size_t... I>(std::index_sequence<I...>) {
    return (uint32_t(0) + ... + [] {
      using Field = std::remove_reference_t<std::tuple_element_t<I, Fields>>;
      if constexpr (kIsText<Field>) {
        return uint32_t(4);
      } else {
        static_assert(std::is_integral_v<Field> || std::is_enum_v<Field>, "a field is an integer or a text");
        return uint32_t(sizeof(Field));
      }
    }());
  }(std::make_index_sequence<std::tuple_size_v<Fields>>());
}

// The unsigned integer of a field's width: an enumeration goes as its underlying type.
template <class T>
struct Bits {
  using type = std::make_unsigned_t<T>;
};
template <class T>
  requires std::is_enum_v<T>
struct Bits<T> {
  using type = std::make_unsigned_t<std::underlying_type_t<T>>;
};

template <class T>
void putInteger(std::vector<uint8_t>& out, T value) {
  using Unsigned = typename Bits<T>::type;
  const auto bits = Unsigned(value);
  for (size_t i = 0; i < sizeof bits; ++i) out.push_back(uint8_t(bits >> (8 * i)));
}

// The fields; texts cut, last first, so that they keep to the bound.
template <class Record>
void putFields(std::vector<uint8_t>& out, const Record& record) {
  static_assert(fixedBytes<Record>() <= Record::kMaxBytes, "a record's bound holds its fixed fields");
  uint32_t room = Record::kMaxBytes - fixedBytes<Record>();
  std::apply(
      [&](const auto&... field) {
        (
            [&] {
              using Field = std::remove_cvref_t<decltype(field)>;
              if constexpr (kIsText<Field>) {
                const uint32_t length = uint32_t(std::min<size_t>(field.size(), room));
                room -= length;
                putInteger(out, length);
                out.insert(out.end(), field.begin(), field.begin() + length);
              } else {
                putInteger(out, field);
              }
            }(),
            ...);
      },
      record.fields());
}

// Reads fields from [at, end); false when they do not fill it exactly.
template <class Record>
bool getFields(const uint8_t* at, const uint8_t* end, Record& record) {
  auto integer = [&]<class T>(T& value) {
    using Unsigned = typename Bits<T>::type;
    if (size_t(end - at) < sizeof(Unsigned)) return false;
    Unsigned bits = 0;
    for (size_t i = 0; i < sizeof bits; ++i) bits |= Unsigned(Unsigned(at[i]) << (8 * i));
    at += sizeof bits;
    value = T(bits);
    return true;
  };
  bool whole = std::apply(
      [&](auto&... field) {
        return ([&] {
          using Field = std::remove_cvref_t<decltype(field)>;
          if constexpr (kIsText<Field>) {
            uint32_t length = 0;
            if (!integer(length) || size_t(end - at) < length) return false;
            field.assign(reinterpret_cast<const char*>(at), length);
            at += length;
            return true;
          } else {
            return integer(field);
          }
        }() && ...);
      },
      record.fields());
  return whole && at == end;
}

}  // namespace codec

}  // namespace emu::wire
