// firmware-dat: writes a firmware description file "FirmwareTMS.dat" from its text source.
//
//   firmware-dat <source.txt> <FirmwareTMS.dat>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "firmware_dat_source.h"
#include "tools/wants_help.h"

namespace {
constexpr const char* kUsage =
    "usage: firmware-dat <source.txt> <FirmwareTMS.dat>\n"
    "Writes the firmware description file a receiver's plug-ins read (one record per\n"
    "receiver model) from its text source.\n";
}  // namespace

// Exit status 0 means the file was written or help was asked for, 2 a wrong number of arguments, 1
// a failure to read, parse or write. Help is tested first, so it answers whatever the argument
// count.
int main(int argc, char** argv) {
  if (wantsHelp(argc, argv)) {
    std::cout << kUsage;
    return 0;
  }
  if (argc != 3) {
    std::cerr << kUsage;
    return 2;
  }
  const std::string sourcePath = argv[1], outputPath = argv[2];
  std::ifstream in(sourcePath, std::ios::binary);
  std::stringstream text;
  // Inserting a stream buffer that yields no characters sets the fail bit, so an empty source also
  // ends here.
  if (!in || !(text << in.rdbuf())) {
    std::cerr << "firmware-dat: cannot read " << sourcePath << "\n";
    return 1;
  }
  const auto parsed = firmware_dat::parseSource(text.str());
  if (const auto* error = std::get_if<firmware_dat::SourceError>(&parsed)) {
    std::cerr << "firmware-dat: " << sourcePath;
    if (error->line != 0) std::cerr << ":" << error->line;
    std::cerr << ": " << error->message << "\n";
    return 1;
  }
  const std::string bytes = firmware_dat::bytes(std::get<firmware_dat::Contents>(parsed));
  // Written whole to a temporary first, so a failed run leaves no half file for the build.
  const std::string temporary = outputPath + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    // A failed open or write leaves the stream failed, so this one test after the flush covers all
    // three steps.
    if (!out.flush()) {
      std::cerr << "firmware-dat: cannot write " << outputPath << "\n";
      std::remove(temporary.c_str());
      return 1;
    }
  }
  // The block above has closed the stream by now. The temporary lies beside the output, so the
  // rename stays within one folder.
  if (std::rename(temporary.c_str(), outputPath.c_str()) != 0) {
    std::cerr << "firmware-dat: cannot write " << outputPath << "\n";
    std::remove(temporary.c_str());
    return 1;
  }
  return 0;
}
