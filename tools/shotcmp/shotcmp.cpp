// shotcmp BASELINE.png SHOT.png DIFFERENCE.png
//
// Compares a screenshot with its baseline pixel for pixel (all four channels). Equal:
// exit status 0 and nothing written. Different: one line with the count of differing
// pixels and the box around them, a difference picture (the baseline dimmed to grey, each
// differing pixel bright magenta) and exit status 1. A file that cannot be read, or two
// pictures of different sizes: exit status 2.
#include <iostream>
#include <string_view>

#include "emulator/frontends/headless/screen_compare.h"

int main(int argc, char** argv) {
  constexpr std::string_view kUsage = "usage: shotcmp BASELINE.png SHOT.png DIFFERENCE.png\n";
  if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
    std::cout << kUsage
              << "Compares a screenshot with its baseline pixel for pixel; on a difference writes\n"
                 "DIFFERENCE.png and exits with 1; 2 when a picture cannot be read.\n";
    return 0;
  }
  if (argc != 4) {
    std::cerr << kUsage;
    return 2;
  }
  auto compared = emu::headless::compareScreens(argv[1], argv[2], argv[3]);
  if (!compared) {
    std::cerr << "shotcmp: " << compared.error() << "\n";
    return 2;
  }
  if (compared->empty()) return 0;
  std::cout << *compared << "\n";
  return 1;
}
