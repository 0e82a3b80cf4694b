// The start prompt and the end texts, centred on the screen with the game's font.
#include <algorithm>

#include "tests/game/game_test.h"

namespace plimbo::test {
namespace {

using ::testing::Contains;
using ::testing::Each;
using ::testing::Not;

// The two boxes read back the text areas from the screen, and both are centred on x 360, the
// middle of the 720-wide screen: 215 + 290 / 2 and 240 + 240 / 2.
class MessagesTest : public GameTest {
 protected:
  // The prompt's box lies partly over the board's last rows; the end text's box only
  // over the background.
  std::vector<uint32_t> promptBox() const { return pixels(215, 520, 290, 31); }
  std::vector<uint32_t> endTextBox() const { return pixels(240, 20, 240, 31); }

  // The ASSERTs here leave only this helper, not the test that calls it, so a caller goes on after
  // a failed start.
  void loseAGame() {
    ASSERT_EQ(key(RKEY_Ok), 0u);
    const auto played = watchPlayback(1);
    ASSERT_EQ(played.size(), 1u);
    // One colour further round is always a wrong answer and still a valid index: after light 3 it
    // presses colour 0.
    ASSERT_EQ(key(kColourKey[(played[0] + 1) % 4]), 0u);
    run(102);
  }

  // The box is a prefix that stops after y, so the text's width and height stay open.
  void expectEndText(const std::string& box) const {
    const auto boxes = calls("TAP_Osd_SaveBox");
    EXPECT_TRUE(std::any_of(boxes.begin(), boxes.end(),
                            [&](const std::string& b) { return b.starts_with(box); }))
        << box;
    EXPECT_THAT(endTextBox(), Contains(0xFFE6E6FAu));
    EXPECT_THAT(promptBox(), Contains(0xFFE6E6FAu)) << "the prompt is shown with it";
  }
};

TEST_F(MessagesTest, ThePromptIsDrawnCentredBelowTheBoardOnlyWhileIdle) {
  begin();
  EXPECT_THAT(calls("TAP_Osd_SaveBox"), Contains("TAP_Osd_SaveBox(1,215,520,290,31)"));
  const auto idle = promptBox();
  EXPECT_THAT(idle, Contains(0xFFE6E6FAu)) << "the glyphs' full dots";

  // Emptying the log first makes the next check see only what the key press draws, not the prompt
  // saved at the start.
  clearLog();
  ASSERT_EQ(key(RKEY_Ok), 0u);
  EXPECT_THAT(calls("TAP_Osd_SaveBox"), Not(Contains("TAP_Osd_SaveBox(1,215,520,290,31)")));
  EXPECT_THAT(promptBox(), Not(Contains(0xFFE6E6FAu)));
  run(20);
  ASSERT_EQ(key(RKEY_Exit), 0u);
  EXPECT_EQ(promptBox(), idle) << "back after an aborted game";
  EXPECT_THAT(endTextBox(), Each(kBackground)) << "no end text after an abort";
}

// YOU WIN, the shorter text, starts further right than GAME OVER: each is centred.
TEST_F(MessagesTest, TheEndTextIsCentredAboveTheBoard) {
  // Both starts point to the centre at 360: 298 is 62 to its left, 281 is 79, so the longer text
  // begins earlier.
  const struct {
    const char* end;
    bool won;
    const char* box;
  } ends[] = {{"YOU WIN", true, "TAP_Osd_SaveBox(1,298,20,"}, {"GAME OVER", false, "TAP_Osd_SaveBox(1,281,20,"}};
  for (const auto& e : ends) {
    SCOPED_TRACE(e.end);
    begin();
    EXPECT_THAT(endTextBox(), Each(kBackground));
    if (e.won) {
      playRounds(10);
      run(60);
    } else {
      loseAGame();
    }
    expectEndText(e.box);
    // Each ending gets a freshly started game, whose end text area must be plain background again.
    receiver().unload();
    clearLog();
  }
}

TEST_F(MessagesTest, TheEndTextStaysThroughTheAttractCycleUntilTheNextRedraw) {
  begin();
  loseAGame();
  const auto shown = endTextBox();
  ASSERT_THAT(shown, Contains(0xFFE6E6FAu));
  clearLog();
  run(600);
  ASSERT_FALSE(calls("TAP_Osd_PutGd(1,369,80,_red_1Gd,1)").empty()) << "the attract cycle ran";
  EXPECT_EQ(endTextBox(), shown);
  ASSERT_EQ(key(RKEY_Up), 0u);
  EXPECT_THAT(endTextBox(), Each(kBackground));
}

}  // namespace
}  // namespace plimbo::test
