// fontc: compiles the dot-matrix font source into the C++ source of its records, checks
// the result against the metrics the plug-in relies on, and draws the docs specimen.
//
//   fontc <font source> <output.cpp>
//   fontc <font source> --specimen <output.png>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "cpp_writer.h"
#include "dot_raster.h"
#include "font_checks.h"
#include "font_source.h"
#include "font_sheet.h"
#include "tools/wants_help.h"

namespace {
constexpr const char* kUsage =
    "usage: fontc <font source> <output.cpp>\n"
    "       fontc <font source> --specimen <output.png>\n"
    "Compiles a dot-grid font source into the C++ records of the text library (FontData and\n"
    "its bitmap), or draws a specimen sheet of every glyph.\n";
}  // namespace

int main(int argc, char** argv) {
  if (wantsHelp(argc, argv)) {
    std::cout << kUsage;
    return 0;
  }
  const bool specimen = argc == 4 && std::string(argv[2]) == "--specimen";
  if (argc != 3 && !specimen) {
    std::cerr << kUsage;
    return 2;
  }
  const std::string sourcePath = argv[1];
  const std::string outputPath = specimen ? argv[3] : argv[2];
  std::ifstream in(sourcePath);
  if (!in) {
    std::cerr << "fontc: cannot read " << sourcePath << "\n";
    return 1;
  }
  fontc::CompiledFont font;
  try {
    font = fontc::compileFont(fontc::parseFontSource(in, sourcePath));
  } catch (const fontc::SourceError& e) {
    std::cerr << "fontc: " << e.what() << "\n";
    return 1;
  }
  const auto errors = fontc::checkFont(font);
  for (const std::string& e : errors) std::cerr << "fontc: " << sourcePath << ": " << e << "\n";
  if (!errors.empty()) return 1;

  if (specimen) {
    if (!fontc::writeSpecimen(font, outputPath)) {
      std::cerr << "fontc: cannot write " << outputPath << "\n";
      return 1;
    }
    return 0;
  }
  const auto shares = fontc::coverageShares(font);
  std::printf("fontc: %zu bytes, coverage 0 in %.1f %% of pixels, 255 in %.1f %%\n",
              font.bitmap.size(), shares.zero * 100, shares.full * 100);
  // Written whole to a temporary first, so a failed run leaves no half file for the build.
  const std::string temporary = outputPath + ".tmp";
  {
    std::ofstream out(temporary);
    fontc::writeFontSource(out, font, "Display_Dots_20",
                           std::filesystem::path(sourcePath).filename().string());
    if (!out) {
      std::cerr << "fontc: cannot write " << outputPath << "\n";
      return 1;
    }
  }
  if (std::rename(temporary.c_str(), outputPath.c_str()) != 0) {
    std::cerr << "fontc: cannot write " << outputPath << "\n";
    return 1;
  }
  return 0;
}
