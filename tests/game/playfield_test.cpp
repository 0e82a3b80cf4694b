// The board as the game draws it: the calls of a redraw and of each light frame, and
// the score display.
#include "tests/game/game_test.h"

namespace plimbo::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The drawing calls of the log, without the text's box copies. A sync right after another
// publishes nothing new, so how many follow each other is left out: that everything drawn
// is on the screen is asserted by its pixels (Published below).
std::vector<std::string> Drawing(const std::vector<std::string>& log) {
  std::vector<std::string> drawing;
  for (const std::string& call : log) {
    const bool sync = call.starts_with("TAP_Osd_Sync");
    if (sync && !drawing.empty() && drawing.back() == call) continue;
    if (sync || call.starts_with("TAP_Osd_PutGd") || call.starts_with("TAP_Osd_Create") ||
        call.starts_with("TAP_Osd_FillBox") || call.starts_with("TAP_ExitNormal"))
      drawing.push_back(call);
  }
  return drawing;
}

class PlayfieldTest : public GameTest {
 protected:
  // The screen as the last sync published it is the screen as drawn: nothing drawn waits
  // for a sync to come.
  void expectAllPublished() { EXPECT_EQ(receiver().frame().pixels, screen().pixels); }
};

TEST_F(PlayfieldTest, ARedrawFillsTheScreenAndDrawsBoardScoreAndSwitch) {
  begin();
  EXPECT_THAT(Drawing(calls()),
              ElementsAre("TAP_ExitNormal()", "TAP_Osd_Create(0,0,720,576,0,2)",
                          "TAP_Osd_FillBox(1,0,0,720,576,0xFF101010)",
                          "TAP_Osd_PutGd(1,194,53,_murviGd,1)", "TAP_Osd_PutGd(1,338,302,_1Gd,0)",
                          "TAP_Osd_PutGd(1,360,302,_0Gd,0)", "TAP_Osd_Sync()",
                          "TAP_Osd_PutGd(1,342,264,_schalterGd,0)",
                          "TAP_Osd_PutGd(1,346,268,_knopfGd,0)", "TAP_Osd_Sync()"));
  expectAllPublished();
  EXPECT_NE(pixel(350, 272), kBackground) << "the knob";
  clearLog();
  ASSERT_EQ(key(RKEY_Ok), 0u);
  const auto redraw = Drawing(calls());
  ASSERT_GE(redraw.size(), 3u);
  EXPECT_EQ(redraw[0], "TAP_ExitNormal()");
  EXPECT_EQ(redraw[1], "TAP_Osd_FillBox(1,0,0,720,576,0xFF101010)") << "the region is made once";
  expectAllPublished();
}

TEST_F(PlayfieldTest, ALightIsFourFramesSixTicksApartEachFollowedByScoreAndSwitch) {
  begin();
  run(1);
  run(300);
  // Red's box covers a corner of the switch: the switch is drawn again on top of each frame.
  const auto switchBox = [&] { return pixels(342, 264, 36, 21); };
  const auto redBox = [&] { return pixels(369, 80, 138, 195); };
  const auto atRest = redBox();
  const auto switchAtRest = switchBox();
  const char* const frames[] = {"_1", "_2", "_1", ""};
  for (int i = 0; i < 4; ++i) {
    const char* suffix = frames[i];
    SCOPED_TRACE(i);
    clearLog();
    if (i > 0) {  // red's attract light starts at the next tick; each later frame 6 ticks on
      run(5);
      EXPECT_THAT(calls("TAP_Osd_PutGd"), IsEmpty());
    }
    run(1);
    EXPECT_THAT(Drawing(calls()),
                ElementsAre(frame(0, suffix), putGd(338, 302, "_1Gd", 0), putGd(360, 302, "_0Gd", 0),
                            "TAP_Osd_Sync()", putGd(342, 264, "_schalterGd", 0), putGd(346, 268, "_knopfGd", 0),
                            "TAP_Osd_Sync()"));
    expectAllPublished();
    EXPECT_EQ(switchBox(), switchAtRest);
    if (*suffix) {
      EXPECT_NE(redBox(), atRest) << "lit";
    }
  }
  EXPECT_EQ(redBox(), atRest) << "the rest frame ends the light as the board shows it";
  clearLog();
  run(50);
  EXPECT_THAT(calls("TAP_Osd_PutGd"), IsEmpty()) << "the rest frame ends the light";
}

TEST_F(PlayfieldTest, LightButtonDrawsThePhasesFrameAndSoundsOnlyAtPhaseZeroWhenAsked) {
  begin();
  // Calls the plug-in's function directly, so each phase can be tried without waiting for the
  // rhythm.
  auto* light = sym<int32_t(int32_t, int32_t, int32_t)>("LightButton");
  ASSERT_NE(light, nullptr);
  const struct {
    int32_t phase;
    const char* suffix;
    int32_t next;
  } phases[] = {{0, "_1", 1}, {1, "_2", 2}, {2, "_1", 3}, {3, "", 0}};
  for (int b = 0; b < 4; ++b) {
    for (const auto& p : phases) {
      // 2 is tried as well as 0 to show that only the value 1 sounds, not just anything non-zero.
      for (int32_t sound : {0, 1, 2}) {
        SCOPED_TRACE(::testing::Message() << kButtonName[b] << " phase " << p.phase << " sound " << sound);
        clearLog();
        const size_t sounds = soundsStarted().size();
        EXPECT_EQ(light(b, p.phase, sound), p.next);
        const bool sounded = p.phase == 0 && sound == 1;
        ASSERT_EQ(soundsStarted().size(), sounds + (sounded ? 1 : 0));
        if (sounded) {
          EXPECT_EQ(soundsStarted().back(), std::string(kButtonName[b]) + ".wav");
          // The log was cleared just before the call, so its first entry tells whether the sound
          // started ahead of the drawing.
          EXPECT_TRUE(calls().front().starts_with("TAP_Wav_PlayerStart")) << "sound before frame";
        }
        EXPECT_EQ(Drawing(calls()).front(), frame(b, p.suffix));
      }
    }
  }
}

TEST_F(PlayfieldTest, ScoreShowsTwoDigitsOrBlank) {
  begin();
  auto* showscore = sym<void(int32_t)>("showscore");
  ASSERT_NE(showscore, nullptr);
  // The values lie on both sides of the limits 0 and 99: 5 gets a leading zero, while -1, -7 and
  // 100 blank both positions.
  const struct {
    int32_t value;
    const char* shown;
  } cases[] = {{-1, "offoff"}, {0, "00"}, {5, "05"}, {10, "10"}, {50, "50"}, {99, "99"},
               {100, "offoff"}, {-7, "offoff"}};
  for (const auto& c : cases) {
    // lastScore() reports the last digits in the log, so without this a call that drew nothing
    // would show the previous case's value.
    clearLog();
    showscore(c.value);
    EXPECT_EQ(lastScore(), c.shown) << c.value;
    EXPECT_EQ(calls().back(), "TAP_Osd_Sync()");
  }
}

TEST_F(PlayfieldTest, TheScoreFollowsTheCorrectAnswersInThePlayersTurn) {
  begin();
  ASSERT_EQ(key(RKEY_Ok), 0u);
  // The first round is answered to reach a second one, whose two elements leave the game in the
  // player's turn after one correct answer.
  answer(watchPlayback(1));
  const auto played = watchPlayback(2);
  ASSERT_EQ(played.size(), 2u);
  clearLog();
  ASSERT_EQ(key(kColourKey[played[0]]), 0u);
  // The count starts again at 0 in this turn, although round one was answered.
  EXPECT_EQ(lastScore(), "00") << "the light is drawn before the answer is counted";
  clearLog();
  // Six ticks is the distance between two frames of a light, and each frame redraws the score.
  run(6);
  EXPECT_EQ(lastScore(), "01") << "its next frame shows it";
}

TEST_F(PlayfieldTest, ExitHidesTheBoard) {
  begin();
  clearLog();
  ASSERT_EQ(key(RKEY_Exit), 0u);
  // The prefix takes in every call whose name begins with it, so the exact list also rules out a
  // redraw after the region is deleted.
  EXPECT_THAT(calls("TAP_Osd_"), ElementsAre("TAP_Osd_Delete(1)", "TAP_Osd_Sync()"));
  EXPECT_THAT(calls("TAP_Osd_Create"), IsEmpty());
}

}  // namespace
}  // namespace plimbo::test
