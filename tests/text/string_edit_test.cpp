// Deleting and inserting bytes in place, as the truncation does.
#include <cstring>
#include <string>

#include "tests/text/text_test.h"

namespace plimbo::test {
namespace {

constexpr char kUntouched = 0x55;  // fills the storage past the string

// A request is carried out whole or not at all, never shortened: position 1 with count 3 would end
// at 4 in a string of 3, so "ABC" stays as it is. The count 0x7FFFFFFF checks the same rule at the
// top of the range.
TEST_F(TextTest, DeleteAtRemovesBytesOrLeavesTheStringAlone) {
  auto* deleteAt = sym<void(char*, int32_t, int32_t)>("DeleteAt");
  ASSERT_TRUE(deleteAt);
  const struct {
    const char* s;
    int32_t pos, count;
    const char* expected;
  } cases[] = {
      {"ABCDEF", 1, 2, "ADEF"}, {"ABC", 0, 3, ""},  {"ABC", 2, 1, "AB"},
      {"ABC", 1, 3, "ABC"},  // would reach past the end
      {"ABC", 3, 0, "ABC"},     {"ABC", -1, 1, "ABC"}, {"ABC", 0, 0x7FFFFFFF, "ABC"},
      {"ABC", 1, -1, "ABC"},
  };
  for (const auto& c : cases) {
    char storage[16];
    std::memset(storage, kUntouched, sizeof storage);
    std::strcpy(storage, c.s);
    deleteAt(storage, c.pos, c.count);
    EXPECT_STREQ(storage, c.expected) << c.s << " " << c.pos << " " << c.count;
    // The byte after the old terminator must keep its fill, which shows that the move of the tail
    // did not run past the string.
    EXPECT_EQ(storage[std::strlen(c.s) + 1], kUntouched);
  }
}

// Positions are clamped here instead of refused: -3 inserts at the front and 5 in "AB" appends.
// The storage must have room for both strings and one terminator.
TEST_F(TextTest, InsertAtMovesTheTailOrAppends) {
  auto* insertAt = sym<void(char*, int32_t, const char*)>("InsertAt");
  ASSERT_TRUE(insertAt);
  const struct {
    const char* s;
    int32_t pos;
    const char* insertion;
    const char* expected;
  } cases[] = {
      {"EFGH", 0, "...", "...EFGH"}, {"", 0, "...", "..."},     {"AB", 5, "...", "AB..."},
      {"AB", 2, "...", "AB..."},     {"AB", -3, "...", "...AB"}, {"ABCD", 2, "xy", "ABxyCD"},
      {"ABCD", 3, "", "ABCD"},
  };
  for (const auto& c : cases) {
    char storage[16];
    std::memset(storage, kUntouched, sizeof storage);
    std::strcpy(storage, c.s);
    insertAt(storage, c.pos, c.insertion);
    EXPECT_STREQ(storage, c.expected) << c.s << " " << c.pos << " " << c.insertion;
    EXPECT_EQ(storage[std::strlen(c.expected) + 1], kUntouched) << "only L + n + 1 bytes are written";
  }
}

}  // namespace
}  // namespace plimbo::test
