/*
 * Turns the font's source text into glyph grids sorted by byte, and works out where their dots lie
 * in pixels. The parser loads all lines, then walks them once: settings and accents are stored,
 * drawn glyphs are checked and kept, composed ones are put aside. After the last line each
 * composed glyph is built from its base and accent and passes the same grid check. That check uses
 * the dot's radius, pitch and shift, which is why those settings must precede the drawn glyphs. A
 * fault ends the run with a SourceError that carries a line number.
 */
#include "font_source.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "font_layout.h"

namespace fontc {
namespace {

struct Accent {
  bool below = false;  // a cedilla hangs under the letter; other accents sit on top
  std::vector<std::string> rows;
};

// A composed glyph as read from its header, kept until the whole source is known. The line is
// remembered so that a fault found then still points at the header.
struct Composition {
  int byte = 0;
  int width = 0;
  int base = 0;
  std::string accent;
  std::optional<int> column;  // of the accent's left column; centred when absent
  int line = 0;
};

// The least clear space between the discs of two dots of one glyph, in pixels.
constexpr double kLeastGap = 0.25;

// Digits only, no sign or point, so std::stoi never meets a token it cannot read.
bool isNumber(const std::string& token) {
  return !token.empty() &&
         std::all_of(token.begin(), token.end(), [](unsigned char c) { return c >= '0' && c <= '9'; });
}

bool isDotRow(const std::string& line) {
  return !line.empty() && line.find_first_not_of("#.") == std::string::npos;
}

// A token naming one byte: its decimal value or the character itself in UTF-8.
std::optional<int> byteOfToken(const std::string& token) {
  if (isNumber(token)) {
    // The length limit keeps std::stoi in range; it also refuses leading zeros beyond three
    // digits, such as 0233.
    if (token.size() > 3) return std::nullopt;
    const int value = std::stoi(token);
    return value <= 255 ? std::optional<int>(value) : std::nullopt;
  }
  const auto* p = reinterpret_cast<const unsigned char*>(token.data());
  // A digit never gets this far: "7" has already been read as byte 7, not as the character.
  if (token.size() == 1 && p[0] < 0x80) return p[0];
  if (token.size() == 2 && (p[0] & 0xE0) == 0xC0 && (p[1] & 0xC0) == 0x80) {
    // The two bytes C3 A9 give 3 << 6 | 0x29 = 233, which is also the character's ISO 8859-1 byte.
    const int value = (p[0] & 0x1F) << 6 | (p[1] & 0x3F);
    return value <= 255 ? std::optional<int>(value) : std::nullopt;
  }
  return std::nullopt;
}

class Parser {
 public:
  Parser(std::istream& in, std::string name) : name_(std::move(name)) {
    for (std::string line; std::getline(in, line);) {
      // Without this, a file with CRLF line ends would have no valid dot rows.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines_.push_back(line);
    }
  }

  FontSource parse() {
    while (next_ < lines_.size()) {
      // Once next_ has moved on, it equals the number, counted from 1, of the line just taken;
      // fail relies on that.
      const std::string line = lines_[next_++];
      if (line.empty() || line.starts_with("//")) continue;
      std::istringstream words(line);
      std::string keyword;
      words >> keyword;
      if (keyword == "radius") parseRadius(words);
      else if (keyword == "pitch") parsePitch(words);
      else if (keyword == "shift") parseShift(words);
      else if (keyword == "accent") parseAccent(words);
      else if (keyword == "==") parseGlyph(words);
      else fail("expected 'radius', 'pitch', 'shift', 'accent' or '==', found: " + line);
    }
    if (source_.dot.radius <= 0) fail("no 'radius' line");
    // Bases and accents may therefore be declared after the glyphs that use them. A composed glyph
    // can itself be a base, but only for compositions that come later in the source.
    for (const Composition& c : compositions_) source_.glyphs.push_back(compose(c));
    std::sort(source_.glyphs.begin(), source_.glyphs.end(),
              [](const GlyphSource& a, const GlyphSource& b) { return a.byte < b.byte; });
    // This empties source_, so a parser can be used only once.
    return std::move(source_);
  }

 private:
  [[noreturn]] void fail(const std::string& message, int line = 0) const {
    throw SourceError(name_ + ":" + std::to_string(line ? line : static_cast<int>(next_)) + ": " +
                      message);
  }

  // Takes lines up to the first that is not a dot row and leaves that one for parse. The result
  // may be empty; callers check the count.
  std::vector<std::string> takeDotRows() {
    std::vector<std::string> rows;
    while (next_ < lines_.size() && isDotRow(lines_[next_])) rows.push_back(lines_[next_++]);
    for (const std::string& row : rows)
      if (row.size() != rows.front().size()) fail("dot rows of unequal length");
    return rows;
  }

  // The dot's shape comes before the glyphs, which are checked against it as they are read.
  void parseRadius(std::istringstream& words) {
    if (!source_.glyphs.empty()) fail("the dot's radius comes before the glyphs");
    // The dot rows lie kDotPitch apart: a wider dot would reach the next row.
    if (!(words >> source_.dot.radius) || source_.dot.radius <= 0 || source_.dot.radius >= kDotPitch / 2.0 ||
        source_.dot.radius * 2 >= source_.dot.pitch)
      fail("the dot radius must lie between 0 and half the dot pitch");
  }

  void parsePitch(std::istringstream& words) {
    if (!source_.glyphs.empty()) fail("the dot pitch comes before the glyphs");
    // Radius and pitch may come in either order: each is tested against the other's present value,
    // which is 4 for the pitch and 0 for the radius until set.
    if (!(words >> source_.dot.pitch) || source_.dot.pitch <= source_.dot.radius * 2 ||
        std::abs(source_.dot.pitch - kDotPitch) > kDotPitch / 4.0)
      fail("the dot pitch must be wider than a dot and within a pixel of " + std::to_string(kDotPitch));
  }

  void parseShift(std::istringstream& words) {
    if (!source_.glyphs.empty()) fail("the dot shift comes before the glyphs");
    if (!(words >> source_.dot.shift) || source_.dot.shift < 0 || source_.dot.shift >= 0.5)
      fail("the dot shift must lie between 0 and half a pixel");
  }

  void parseAccent(std::istringstream& words) {
    std::string name, where;
    words >> name >> where;
    if (name.empty() || (!where.empty() && where != "below")) fail("accent <name> [below]");
    Accent accent{where == "below", takeDotRows()};
    if (accent.rows.empty() || accent.rows.size() > 2) fail("an accent has one or two dot rows");
    if (!accents_.emplace(name, std::move(accent)).second) fail("accent '" + name + "' drawn twice");
  }

  // "== <byte> <char or name> <width>", then the grid, or "= <base> + <accent>[@column]".
  void parseGlyph(std::istringstream& words) {
    std::string byteToken, label, widthToken, equals;
    // Words missing from the header stay empty, and an empty fourth word marks a drawn glyph.
    words >> byteToken >> label >> widthToken >> equals;
    const std::optional<int> byte = byteOfToken(byteToken);
    if (!byte || !isNumber(byteToken) || !isDrawable(*byte))
      fail("'" + byteToken + "' is not a drawable byte value");
    const std::optional<int> shown = byteOfToken(label);
    // A label that is a name yields no byte and passes. Numbers are exempt because the digit 5 has
    // byte 53, while its label "5" reads as 5.
    if (shown && *shown != *byte && !isNumber(label))
      fail("the header names byte " + std::to_string(*byte) + " but shows another character");
    int width = 0;
    if (!isNumber(widthToken) || widthToken.size() > 3) fail("missing glyph width");
    width = std::stoi(widthToken);
    // Covers drawn and composed glyphs alike, so the final sort meets no equal bytes.
    if (!declared_.insert(*byte).second) fail("byte " + std::to_string(*byte) + " drawn twice");
    if (equals.empty()) {
      if (source_.dot.radius <= 0) fail("no 'radius' line before the glyphs");
      GlyphSource glyph{*byte, width, takeDotRows()};
      // The grid has been taken by now, so faults are reported at its last row.
      checkGrid(glyph, static_cast<int>(next_));
      source_.glyphs.push_back(std::move(glyph));
      return;
    }
    std::string baseToken, plus, accentToken;
    words >> baseToken >> plus >> accentToken;
    const std::optional<int> base = byteOfToken(baseToken);
    if (equals != "=" || plus != "+" || !base || accentToken.empty())
      fail("a composed glyph reads '= <base> + <accent>[@column]'");
    Composition c{*byte, width, *base, accentToken, std::nullopt, static_cast<int>(next_)};
    // "acute@1" splits into the accent "acute" and column 1; without an @ the accent is centred.
    if (const auto at = accentToken.find('@'); at != std::string::npos) {
      c.accent = accentToken.substr(0, at);
      const std::string column = accentToken.substr(at + 1);
      if (!isNumber(column) || column.size() > 2) fail("an accent's column is a small number");
      c.column = std::stoi(column);
    }
    compositions_.push_back(c);
  }

  void checkGrid(const GlyphSource& glyph, int line) const {
    // Must come first: dotCentres reads kGridRows rows without checking.
    if (glyph.rows.size() != kGridRows)
      fail("a glyph has " + std::to_string(kGridRows) + " dot rows", line);
    // The two accent rows are the tightest, with centres 3 pixels apart instead of 4. At a radius
    // of 1.5 the least distance is 3.25, so dots stacked there are refused while those in the
    // letter rows pass.
    const std::vector<DotCentre> centres = dotCentres(glyph, source_.dot);
    for (size_t a = 0; a < centres.size(); ++a)
      for (size_t b = a + 1; b < centres.size(); ++b)
        if (std::hypot(centres[a].x - centres[b].x, centres[a].y - centres[b].y) <
            2 * source_.dot.radius + kLeastGap)
          fail("two dots of byte " + std::to_string(glyph.byte) + " touch, in pixel rows " +
                   std::to_string(int(centres[a].y)) + " and " + std::to_string(int(centres[b].y)),
               line);
    const int columns = static_cast<int>(glyph.rows.front().size());
    // Allows for the largest shift, not just this glyph's own. Five columns at pitch 4, radius 1.5
    // and shift 0.25 need 16 + 3.5 = 19.5 pixels and fit in 20.
    if ((columns - 1) * source_.dot.pitch + 2 * (source_.dot.radius + source_.dot.shift) > glyph.width)
      fail(std::to_string(columns) + " dot columns do not fit in " + std::to_string(glyph.width) +
               " pixels",
           line);
  }

  const GlyphSource& drawn(int byte, int line) const {
    for (const GlyphSource& g : source_.glyphs)
      if (g.byte == byte) return g;
    fail("base " + std::to_string(byte) + " is not a drawn glyph", line);
  }

  GlyphSource compose(const Composition& c) const {
    const GlyphSource& base = drawn(c.base, c.line);
    const auto found = accents_.find(c.accent);
    if (found == accents_.end()) fail("no accent '" + c.accent + "'", c.line);
    const Accent& accent = found->second;

    GlyphSource glyph{c.byte, c.width, base.rows};
    const int columns = static_cast<int>(base.rows.front().size());
    const int accentColumns = static_cast<int>(accent.rows.front().size());
    int left = 0;
    if (c.column) {
      left = *c.column;
    } else if ((columns - accentColumns) % 2 == 0) {
      // A three-column accent on five columns starts at column 1. An accent wider than its letter
      // gives a negative column, refused below.
      left = (columns - accentColumns) / 2;
    } else {
      fail("the accent cannot be centred: give its column with @", c.line);
    }
    if (left < 0 || left + accentColumns > columns) fail("the accent overhangs its letter", c.line);

    // Above: in the accent rows, over capitals and lower case alike, so that every
    // accent stands at one height. Below: right under the letter's bottom dots.
    int top = 0, bottom = kGridRows - 1;
    while (top < kGridRows && base.rows[top].find('#') == std::string::npos) ++top;
    while (bottom >= 0 && base.rows[bottom].find('#') == std::string::npos) --bottom;
    const int accentRows = static_cast<int>(accent.rows.size());
    // Above, a one-row accent lands in grid row 1 and a two-row one in rows 0 and 1. Below a
    // letter that ends on the baseline, only row 7 is left.
    const int first = accent.below ? bottom + 1 : kFirstLetterRow - accentRows;
    if ((!accent.below && top < kFirstLetterRow) || first + accentRows > kGridRows)
      fail("no room for the accent", c.line);
    // Dots are only added; a '.' in the accent leaves the letter's dot standing.
    for (int r = 0; r < accentRows; ++r)
      for (int j = 0; j < accentColumns; ++j)
        if (accent.rows[r][j] == '#') glyph.rows[first + r][left + j] = '#';
    // Checked again because the new glyph has its own width, shift and neighbouring dots.
    checkGrid(glyph, c.line);
    return glyph;
  }

  std::string name_;
  std::vector<std::string> lines_;
  size_t next_ = 0;
  // While lines are read, this holds drawn glyphs only; composed ones join at the end.
  FontSource source_;
  std::map<std::string, Accent> accents_;
  std::vector<Composition> compositions_;
  std::set<int> declared_;
};

}  // namespace

double glyphShift(int byte, const DotShape& dot) {
  // Golden-ratio steps spread the glyphs' places evenly over the range, none like the next.
  constexpr double kGolden = 0.6180339887498949;
  // Index 0 gives step 0 and a shift of -dot.shift; index 1 gives 0.618 and +0.236 of it; index 2
  // wraps to 0.236 and gives -0.528.
  const double step = std::fmod(glyphIndex(byte) * kGolden, 1.0);
  return (2 * step - 1) * dot.shift;
}

std::vector<DotCentre> dotCentres(const GlyphSource& glyph, const DotShape& dot) {
  const int columns = static_cast<int>(glyph.rows.front().size());
  const double shift = glyphShift(glyph.byte, dot);
  std::vector<DotCentre> centres;
  // In a glyph 20 pixels wide with five columns, pitch 4 and no shift, the columns lie at x = 2,
  // 6, 10, 14 and 18. The added half moves y from a pixel's top edge to its middle.
  for (int row = 0; row < kGridRows; ++row)
    for (int col = 0; col < columns; ++col)
      if (glyph.rows[row][col] == '#')
        centres.push_back({glyph.width / 2.0 + shift + (col - (columns - 1) / 2.0) * dot.pitch,
                           kRowCentre[row] + 0.5});
  return centres;
}

FontSource parseFontSource(std::istream& in, const std::string& name) {
  return Parser(in, name).parse();
}

}  // namespace fontc
