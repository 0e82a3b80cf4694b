/*
 * Gathers every picture named in kImageNames through the caller's function, then lays them out on
 * one captioned sheet: composed game screens first, then the keys, then the small parts enlarged.
 * Flow holds the writing position and draws straight into the canvas, so the order of calls is the
 * order on the sheet. The canvas starts taller than its content is meant to be and is cropped to
 * where Flow ended. One picture that cannot be had means no sheet at all.
 */
#include "contact_sheet.h"

#include <algorithm>
#include <map>

#include "board.h"
#include "game_images.h"
#include "label_font.h"

namespace art {
namespace {

constexpr int kSheetWidth = 1200, kMargin = 24, kGap = 20, kLabelScale = 2;
constexpr Rgba8 kSheetColour{0x22, 0x23, 0x27, 0xFF}, kScreenColour{0x10, 0x10, 0x10, 0xFF};
constexpr Rgba8 kLabelColour{0xC8, 0xC8, 0xCC, 0xFF}, kTitleColour{0xFF, 0xFF, 0xFF, 0xFF};

// Lays items out left to right with a label under each, wrapping at the sheet's width.
class Flow {
 public:
  explicit Flow(Picture& canvas) : canvas_(canvas) {}

  void title(const std::string& text) {
    newRow();
    drawLabel(canvas_, kMargin, y_, text, kLabelScale, kTitleColour);
    y_ += kGlyphHeight * kLabelScale + 12;
  }
  void add(const Picture& item, const std::string& label) {
    const int width = std::max(item.width(), labelWidth(label, kLabelScale));
    // The first item of a row is never wrapped, so one wider than the sheet does not leave an
    // empty row behind.
    if (x_ > kMargin && x_ + width > kSheetWidth - kMargin) newRow();
    canvas_.blend(item, x_ + (width - item.width()) / 2, y_);
    const int labelX = x_ + (width - labelWidth(label, kLabelScale)) / 2;
    drawLabel(canvas_, labelX, y_ + item.height() + 6, label, kLabelScale, kLabelColour);
    rowHeight_ = std::max(rowHeight_, item.height() + 6 + kGlyphHeight * kLabelScale);
    x_ += width + kGap;
  }
  // On a row that is still empty this moves nothing down, so a title straight after an explicit
  // break adds no second gap.
  void newRow() {
    if (rowHeight_ > 0) y_ += rowHeight_ + kGap;
    x_ = kMargin;
    rowHeight_ = 0;
  }
  int bottom() const { return y_ + rowHeight_; }

 private:
  Picture& canvas_;
  int x_ = kMargin, y_ = kMargin, rowHeight_ = 0;
};

Picture scaledUp(const Picture& p, int k) {
  Picture out(p.width() * k, p.height() * k);
  // Each source pixel becomes a k by k block: with k = 2, columns 6 and 7 both read column 3.
  for (int y = 0; y < out.height(); ++y)
    for (int x = 0; x < out.width(); ++x) out.at(x, y) = p.at(x / k, y / k);
  return out;
}

// A checkerboard under a picture, so that its transparent parts show.
Picture onChecker(const Picture& p) {
  Picture out(p.width(), p.height());
  for (int y = 0; y < p.height(); ++y)
    for (int x = 0; x < p.width(); ++x)
      out.at(x, y) = ((x / 8 + y / 8) % 2) ? Rgba8{0x5A, 0x5A, 0x5A, 0xFF} : Rgba8{0x80, 0x80, 0x80, 0xFF};
  out.blend(p, 0, 0);
  return out;
}

// What the game puts on the screen: the board, one key's frame, the score and the switch,
// drawn in the game's order and modes; the part of the screen around the board.
Picture gameScreen(const std::map<std::string, Picture>& images, int litKey, int score, int level) {
  // Indexed by button number, so the order must match kKeyX and kKeyY.
  static constexpr const char* kFullyLit[kKeyCount] = {"red_2", "blue_2", "yellow_2", "green_2"};
  Picture screen(720, 576, kScreenColour);
  screen.blend(images.at("murvi"), kBoardX, kBoardY);
  // Key positions are relative to the board and need its offset, while the digit and switch
  // positions below are already on the screen.
  if (litKey >= 0) screen.blend(images.at(kFullyLit[litKey]), kBoardX + kKeyX[litKey], kBoardY + kKeyY[litKey]);
  // A score of 7 gives "0" and "7"; it must lie in 0 to 99 for both names to be single digits.
  screen.copy(images.at(std::to_string(score / 10)), kDigitX[0], kDigitY);
  screen.copy(images.at(std::to_string(score % 10)), kDigitX[1], kDigitY);
  screen.copy(images.at("schalter"), kSwitchX, kSwitchY);
  // The knob lies within the switch plate's rectangle, so it has to come after it; level must be 0
  // to 2.
  screen.copy(images.at("knopf"), kKnobX[level], kKnobY);
  return screen.crop(kBoardX - 20, kBoardY - 20, kBoardWidth + 40, kBoardHeight + 40);
}

}  // namespace

std::optional<Picture> drawContactSheet(const std::function<std::optional<Picture>(const std::string&)>& image) {
  std::map<std::string, Picture> images;
  for (const char* name : kImageNames) {
    std::optional<Picture> p = image(name);
    if (!p) return std::nullopt;
    images.emplace(name, std::move(*p));
  }

  Picture canvas(kSheetWidth, 3000, kSheetColour);
  Flow flow(canvas);
  flow.title("PLIMBO: THE GAME'S IMAGES");
  flow.add(gameScreen(images, -1, 10, 0), "at rest: score 10, level 0");
  flow.add(gameScreen(images, 0, 7, 2), "red lit: score 07, level 2");
  flow.add(onChecker(images.at("murvi")), "_murviGd");

  flow.title("KEYS: AT REST, HALF LIT, FULLY LIT");
  for (const char* key : {"green", "red", "yellow", "blue"}) {
    for (const char* suffix : {"", "_1", "_2"}) {
      const std::string name = std::string(key) + suffix;
      flow.add(images.at(name), "_" + name + "Gd");
    }
    // Comparing with a std::string compares the text, not the pointers. The break makes yellow
    // start a fresh row.
    if (key == std::string("red")) flow.newRow();
  }

  flow.title("SCORE DIGITS AND LEVEL SWITCH (TWICE THE SIZE)");
  for (const char* name : {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "off"})
    flow.add(scaledUp(images.at(name), 2), std::string("_") + name + "Gd");
  flow.add(scaledUp(images.at("schalter"), 2), "_schalterGd");
  flow.add(scaledUp(images.at("knopf"), 2), "_knopfGd");
  // bottom() counts the row still open, so the last items need no closing newRow().
  return canvas.crop(0, 0, kSheetWidth, flow.bottom() + kMargin);
}

}  // namespace art
