// The bytes of a firmware description file "FirmwareTMS.dat": a 20-byte header with
// the file's date, then one 348-byte record per receiver model. Little-endian, as the
// receiver stores it, whatever machine writes it. Header-only, for the writer and for
// the tests that make files of their own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace firmware_dat {

struct Model {
  uint16_t systemId = 0;    // as the receiver's TAP_GetSystemId gives it
  uint32_t remoteType = 1;  // 2: the remote whose keys the plug-in exchanges
};

struct Contents {
  uint16_t year = 0;  // in full
  uint8_t month = 0;  // January = 1
  uint8_t day = 0;
  std::vector<Model> models;
};

constexpr uint32_t kMagic = 0x12345678;
constexpr size_t kHeaderSize = 20;
constexpr size_t kRecordSize = 348;
// Byte offsets.
constexpr size_t kDay = 4, kMonth = 5, kYear = 6, kReserved = 8, kRecordCount = 12;
constexpr size_t kSystemId = 0, kRemoteType = 320;

inline void put(std::string& bytes, size_t at, uint32_t value, size_t width) {
  for (size_t i = 0; i < width; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

inline std::string bytes(const Contents& contents) {
  std::string file(kHeaderSize + kRecordSize * contents.models.size(), '\0');
  put(file, 0, kMagic, 4);
  put(file, kDay, contents.day, 1);
  put(file, kMonth, contents.month, 1);
  put(file, kYear, contents.year, 2);
  put(file, kRecordCount, static_cast<uint32_t>(contents.models.size()), 4);
  for (size_t i = 0; i < contents.models.size(); ++i) {
    const size_t record = kHeaderSize + kRecordSize * i;
    put(file, record + kSystemId, contents.models[i].systemId, 2);
    put(file, record + kRemoteType, contents.models[i].remoteType, 4);
  }
  return file;
}

}  // namespace firmware_dat
