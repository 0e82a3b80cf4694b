// plimbo-art OUTDIR                       draws the game's images into OUTDIR as PNG files
// plimbo-art --contact-sheet INDIR OUT.png  lays the PNG files of INDIR out on one sheet
#include <cstdio>
#include <cstring>
#include <string>

#include "contact_sheet.h"
#include "game_images.h"
#include "tools/wants_help.h"

// Picks one of two jobs from the argument count and first argument: writing the drawn images as
// PNG files, or reading such files back by name into one sheet. Exits with 0 on success or help, 1
// when a file fails, 2 when the arguments fit neither form.
int main(int argc, char** argv) {
  if (wantsHelp(argc, argv)) {
    std::printf("usage: plimbo-art OUTDIR\n       plimbo-art --contact-sheet INDIR OUT.png\n"
                "Draws the game's images into OUTDIR as PNG files, or lays the PNG files of\n"
                "INDIR out on one sheet.\n");
    return 0;
  }
  // A lone argument starting with '-' falls through to the usage error, so a mistyped option is
  // not taken for a directory.
  if (argc == 2 && argv[1][0] != '-') {
    const std::string dir = argv[1];
    for (const art::NamedPicture& image : art::drawGameImages()) {
      const std::string path = dir + "/" + image.name + ".png";
      if (!image.picture.savePng(path)) {
        std::fprintf(stderr, "plimbo-art: cannot write %s\n", path.c_str());
        // Images saved before the failure stay in the directory.
        return 1;
      }
    }
    return 0;
  }
  if (argc == 4 && std::strcmp(argv[1], "--contact-sheet") == 0) {
    const std::string dir = argv[2];
    std::string missing;
    auto sheet = art::drawContactSheet([&](const std::string& name) {
      auto p = art::Picture::loadPng(dir + "/" + name + ".png");
      // Keeps only the first path that failed, for the error message after the sheet comes back
      // empty.
      if (!p && missing.empty()) missing = dir + "/" + name + ".png";
      return p;
    });
    if (!sheet) {
      std::fprintf(stderr, "plimbo-art: cannot read %s\n", missing.c_str());
      return 1;
    }
    if (!sheet->savePng(argv[3])) {
      std::fprintf(stderr, "plimbo-art: cannot write %s\n", argv[3]);
      return 1;
    }
    return 0;
  }
  std::fprintf(stderr, "usage: plimbo-art OUTDIR\n       plimbo-art --contact-sheet INDIR OUT.png\n");
  return 2;
}
