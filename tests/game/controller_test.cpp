// The game's state machine against the virtual clock: what it lights, sounds and draws,
// and when.
#include <cmath>

#include "tests/game/game_test.h"

namespace plimbo::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

using ControllerTest = GameTest;

TEST_F(ControllerTest, StartUpEntersTheSettingsFolderAndOpensTheSixSounds) {
  begin();
  // The firmware description file's search through the plug-in folders, the return to
  // the start folder, then the settings folders.
  EXPECT_THAT(calls("TAP_Hdd_ChangeDir"),
              ElementsAre("TAP_Hdd_ChangeDir(\"/ProgramFiles\")", "TAP_Hdd_ChangeDir(\"/ProgramFiles\")",
                          "TAP_Hdd_ChangeDir(\"Settings\")", "TAP_Hdd_ChangeDir(\"/ProgramFiles/Settings\")",
                          "TAP_Hdd_ChangeDir(\"/ProgramFiles\")",  //
                          "TAP_Hdd_ChangeDir(\"/ProgramFiles\")", "TAP_Hdd_ChangeDir(\"Settings\")",
                          "TAP_Hdd_ChangeDir(\"Plimbo\")"));
  EXPECT_THAT(calls("TAP_Wav_PlayerOpen"),
              ElementsAre("TAP_Wav_PlayerOpen(\"red.wav\")", "TAP_Wav_PlayerOpen(\"green.wav\")",
                          "TAP_Wav_PlayerOpen(\"yellow.wav\")", "TAP_Wav_PlayerOpen(\"blue.wav\")",
                          "TAP_Wav_PlayerOpen(\"fail.wav\")", "TAP_Wav_PlayerOpen(\"win.wav\")"));
  EXPECT_THAT(calls("TAP_Channel_Stop"), IsEmpty()) << "the channel stops at the first idle event";
}

TEST_F(ControllerTest, StartUpCreatesMissingFolders) {
  installFirmwareFile("ProgramFiles");
  ASSERT_EQ(start(), 1);
  EXPECT_THAT(calls("TAP_Hdd_Create"),
              ElementsAre("TAP_Hdd_Create(\"Settings\",224)", "TAP_Hdd_Create(\"Plimbo\",224)"));
  EXPECT_TRUE(std::filesystem::is_directory(disk() / "ProgramFiles/Settings/Plimbo"));
}

TEST_F(ControllerTest, AttractCycleWaits300TicksThenLightsEachButtonIn100TickSteps) {
  begin();
  clearLog();
  run(1);
  EXPECT_THAT(calls("TAP_Channel_Stop"), ElementsAre("TAP_Channel_Stop(1)"));
  EXPECT_THAT(calls("TAP_Osd_PutGd"), IsEmpty());
  // Red lights at the first idle event after the deadline: 300 + 1 ticks on; each later
  // light 100 + 1 ticks after the one before, in the order red, blue, yellow, green, red.
  uint32_t previous = now();
  const uint32_t spacing[] = {301, 101, 101, 101, 101};
  const int order[] = {0, 1, 2, 3, 0};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    clearLog();
    runUntil([&] { return !calls("TAP_Osd_PutGd(1,369,").empty() || !calls("TAP_Osd_PutGd(1,214,").empty(); },
             400);
    EXPECT_EQ(now() - previous, spacing[i]);
    EXPECT_EQ(count(frame(order[i], "_1")), 1u);
    previous = now();
    run(30);  // the light's remaining frames
  }
  EXPECT_THAT(calls("TAP_Channel_Stop"), IsEmpty()) << "stopped once only";
  EXPECT_THAT(soundsStarted(), IsEmpty()) << "the attract cycle is silent";
}

TEST_F(ControllerTest, OkStartsPlaybackAtTheNextIdleEventWithScoreZero) {
  begin();
  run(5);
  clearLog();
  EXPECT_EQ(key(RKEY_Ok), 0u);
  EXPECT_EQ(lastScore(), "00");
  EXPECT_THAT(soundsStarted(), IsEmpty());
  run(1);
  ASSERT_EQ(soundsStarted().size(), 1u);
  EXPECT_EQ(count(frame(buttonOfSound(soundsStarted()[0]), "_1")), 1u);
}

TEST_F(ControllerTest, RepeatingTenElementsWinsLevelZero) {
  begin();
  playRounds(10);
  clearLog();
  const auto sounds = awaitSounds(1, 100);
  EXPECT_THAT(soundsStarted().back(), "win.wav");
  EXPECT_EQ(count("TAP_Osd_PutGd(1,194,53,_murviGd,1)"), 1u);
  EXPECT_EQ(lastScore(), "10") << "the winning round's length";
  clearLog();
  run(1);  // the end of game follows at once: the idle board
  EXPECT_EQ(count("TAP_Osd_PutGd(1,194,53,_murviGd,1)"), 1u);
  EXPECT_EQ(lastScore(), "10");
  EXPECT_EQ(soundsStarted().back(), "win.wav");
}

// The longer levels: every round replays the one before with one element more, up to
// the level's length and no further, and the round of that length wins. Idle events come
// every 10 ticks, so that the 50 rounds cost few of them.
TEST_F(ControllerTest, LevelsOneAndTwoAreWonByRepeatingTwentyFiveAndFiftyElements) {
  const struct {
    uint32_t levelKey;
    int length;
    const char* score;
  } levels[] = {{RKEY_2, 25, "25"}, {RKEY_3, 50, "50"}};
  for (const auto& l : levels) {
    SCOPED_TRACE(l.length);
    begin();
    ASSERT_EQ(key(l.levelKey), 0u);
    ASSERT_EQ(lastScore(), l.score);
    ASSERT_EQ(playRoundsSparsely(l.length, 10).size(), size_t(l.length));
    clearLog();
    const size_t before = soundsStarted().size();
    for (int step = 0; step < 10 && soundsStarted().size() == before; ++step) {
      advance(9);
      run(1);
    }
    ASSERT_EQ(soundsStarted().size(), before + 1);
    EXPECT_EQ(soundsStarted().back(), "win.wav") << "instead of a longer round";
    EXPECT_EQ(lastScore(), l.score) << "the winning round's length";
    run(1);
    EXPECT_THAT(calls("TAP_Osd_SaveBox"), Contains("TAP_Osd_SaveBox(1,298,20,124,31)")) << "YOU WIN";
    EXPECT_EQ(lastScore(), l.score) << "the idle board, at the same level";
    run(600);
    EXPECT_EQ(soundsStarted().size(), before + 1) << "no round after the win";
    receiver().unload();
  }
}

// The default disk's second model has the type-2 remote: with its codes the same
// buttons do the same things.
TEST_F(ControllerTest, TheTypeTwoModelPlaysAndWinsWithItsOwnRemote) {
  settings().systemId = 22020;
  colourKeys = kTypeTwoColourKey;
  begin();
  EXPECT_EQ(key(0x1003F), 0u);  // its up
  EXPECT_EQ(lastScore(), "25");
  EXPECT_EQ(key(0x10024), 0u);  // its down
  EXPECT_EQ(lastScore(), "10");
  playRounds(10);
  awaitSounds(1, 100);
  EXPECT_EQ(soundsStarted().back(), "win.wav");
  EXPECT_THAT(soundsStarted(), Not(Contains("fail.wav")));
}

TEST_F(ControllerTest, AWrongKeyEndsTheGameAndTheAttractCycleResumesLater) {
  begin();
  ASSERT_EQ(key(RKEY_Ok), 0u);
  const auto played = watchPlayback(1);
  ASSERT_EQ(played.size(), 1u);
  const int wrong = (played[0] + 1) % 4;
  clearLog();
  EXPECT_EQ(key(kColourKey[wrong]), 0u);
  EXPECT_EQ(soundsStarted().back(), std::string(kButtonName[wrong]) + ".wav");
  EXPECT_EQ(count(frame(wrong, "_1")), 1u);

  clearLog();
  run(1);
  EXPECT_EQ(soundsStarted().back(), "fail.wav");
  for (int b = 0; b < 4; ++b) EXPECT_EQ(count(frame(b, "_1")), 1u) << kButtonName[b];
  EXPECT_EQ(lastScore(), "offoff");

  clearLog();
  EXPECT_EQ(runUntil([&] { return count("TAP_Osd_PutGd(1,194,53,_murviGd,1)") > 0; }, 200), 101u);
  EXPECT_EQ(lastScore(), "10") << "back in Idle";
  clearLog();
  // No 300-tick pause: one idle event after 500 ticks steps the cycle, the next lights red.
  EXPECT_EQ(runUntil([&] { return count(frame(0, "_1")) > 0; }, 600), 502u);
}

TEST_F(ControllerTest, ExitAbortsAGameThenLeavesAndRestartsTheSavedChannel) {
  settings().svcType = 1;
  settings().svcNum = 7;
  begin();
  ASSERT_EQ(key(RKEY_Ok), 0u);
  run(3);
  clearLog();
  EXPECT_EQ(key(RKEY_Exit), 0u);
  EXPECT_EQ(count("TAP_Osd_PutGd(1,194,53,_murviGd,1)"), 1u);
  EXPECT_EQ(lastScore(), "10") << "Idle shows the level's winning length";
  EXPECT_FALSE(exited());

  clearLog();
  EXPECT_EQ(key(RKEY_Exit), 0u);
  EXPECT_THAT(calls("TAP_Osd_Delete"), ElementsAre("TAP_Osd_Delete(1)"));
  EXPECT_THAT(calls("TAP_EnterNormal"), ElementsAre("TAP_EnterNormal()"));
  EXPECT_THAT(calls("TAP_Channel_Start"), ElementsAre("TAP_Channel_Start(1,1,7)"));
  EXPECT_THAT(calls("TAP_Exit"), ElementsAre("TAP_Exit()"));
  EXPECT_TRUE(exited());
}

TEST_F(ControllerTest, LevelKeysMoveTheKnobWithinTheLimitsAndAlwaysReset) {
  const struct {
    uint32_t key;
    int knobX;
    const char* score;
  } steps[] = {
      {RKEY_3, 364, "50"},           {RKEY_Up, 364, "50"},   {RKEY_TypeTwoUp, 364, "50"},
      {RKEY_Down, 354, "25"},        {RKEY_1, 346, "10"},    {RKEY_TypeTwoDown, 346, "10"},
      {RKEY_Down, 346, "10"},        {RKEY_Up, 354, "25"},   {RKEY_TypeTwoUp, 364, "50"},
      {RKEY_2, 354, "25"},           {RKEY_TypeTwoDown, 346, "10"},
  };
  begin();
  for (const auto& step : steps) {
    SCOPED_TRACE(step.key);
    // Into the attract cycle, so that the reset shows as a new 300-tick pause.
    run(310);
    clearLog();
    EXPECT_EQ(key(step.key), 0u);
    EXPECT_EQ(count(putGd(step.knobX, 268, "_knopfGd", 0)), 1u);
    EXPECT_EQ(lastScore(), step.score);
    clearLog();
    EXPECT_EQ(runUntil([&] { return count(frame(0, "_1")) > 0; }, 400), 302u);
  }
}

// OK and the level keys act only in Idle, the colour keys only in the player's turn
// before the round is repeated; anywhere else they draw nothing, sound nothing and
// change nothing.
TEST_F(ControllerTest, KeysOutsideTheirStatesDoNothing) {
  const uint32_t idleKeys[] = {RKEY_Ok, RKEY_1, RKEY_2, RKEY_3, RKEY_Up, RKEY_Down, RKEY_TypeTwoUp, RKEY_TypeTwoDown};
  begin();
  const auto pressAll = [&](const char* state, bool colourKeys) {
    SCOPED_TRACE(state);
    clearLog();
    const size_t sounds = soundsStarted().size();
    if (std::string_view(state) != "Idle") {
      for (uint32_t code : idleKeys) EXPECT_EQ(key(code), 0u);
    }
    if (colourKeys) {
      for (uint32_t code : kColourKey) EXPECT_EQ(key(code), 0u);
    }
    EXPECT_THAT(calls("TAP_Osd"), IsEmpty());
    EXPECT_EQ(soundsStarted().size(), sounds);
  };
  pressAll("Idle", true);
  ASSERT_EQ(key(RKEY_Ok), 0u);
  pressAll("Playback", true);
  const auto played = watchPlayback(1);
  ASSERT_EQ(played.size(), 1u);
  pressAll("PlayerTurn", false);
  ASSERT_EQ(key(kColourKey[played[0]]), 0u);
  pressAll("PlayerTurn with the round repeated", true);
  run(1);
  pressAll("RoundComplete", true);
  run(51);
  pressAll("RoundPause", true);
  run(41);
  pressAll("Playback again", true);
  const auto second = watchPlayback(2);
  ASSERT_EQ(second.size(), 2u);
  ASSERT_EQ(key(kColourKey[(second[0] + 1) % 4]), 0u);
  pressAll("WrongKey", true);
  run(1);
  pressAll("Lost", true);
  run(101);
  EXPECT_EQ(lastScore(), "10") << "the game ended at level 0, as it began";

  playRounds(10);
  awaitSounds(1, 100);
  ASSERT_EQ(soundsStarted().back(), "win.wav");
  pressAll("Won", true);  // until the next idle event ends the game
}

// Exit aborts a game in every state; in Won and Lost it also cancels the end of game that
// the next idle event would bring: no end text, and the attract cycle takes its usual
// 300-tick pause instead of the 500 ticks after an end of game.
TEST_F(ControllerTest, ExitAfterAWinOrALossCancelsTheEndOfGame) {
  for (const bool won : {true, false}) {
    SCOPED_TRACE(won ? "Won" : "Lost");
    begin();
    if (won) {
      playRounds(10);
      awaitSounds(1, 100);
      ASSERT_EQ(soundsStarted().back(), "win.wav");
    } else {
      ASSERT_EQ(key(RKEY_Ok), 0u);
      const auto played = watchPlayback(1);
      ASSERT_EQ(played.size(), 1u);
      ASSERT_EQ(key(kColourKey[(played[0] + 1) % 4]), 0u);
      run(1);
      ASSERT_EQ(soundsStarted().back(), "fail.wav");
    }
    clearLog();
    EXPECT_EQ(key(RKEY_Exit), 0u);
    EXPECT_EQ(count("TAP_Osd_PutGd(1,194,53,_murviGd,1)"), 1u);
    EXPECT_EQ(lastScore(), "10") << "the idle board";
    clearLog();
    EXPECT_EQ(runUntil([&] { return count(frame(ButtonRed, "_1")) > 0; }, 600), 302u);
    for (const std::string& box : calls("TAP_Osd_SaveBox"))
      EXPECT_FALSE(box.starts_with("TAP_Osd_SaveBox(1,298,20,") || box.starts_with("TAP_Osd_SaveBox(1,281,20,"))
          << "an end text: " << box;
    EXPECT_FALSE(exited());
    receiver().unload();
  }
}

TEST_F(ControllerTest, TheHandlerReturnsZeroForEveryEvent) {
  begin();
  auto* handler = sym<uint32_t(uint32_t, uint32_t, uint32_t)>("TAP_EventHandler");
  ASSERT_NE(handler, nullptr);
  clearLog();
  for (uint32_t event : {0x0200u, 0x0101u, 0xFFFFu})
    EXPECT_EQ(handler(event, RKEY_Ok, 0), 0u);
  EXPECT_THAT(calls("TAP_Osd_PutGd"), IsEmpty()) << "no event but idle and key is looked at";
  for (uint32_t code : {0x10000u, 0x1001Fu, 0x3001Eu, 0u, 0xFFFFFFFFu}) EXPECT_EQ(key(code), 0u);
  EXPECT_THAT(calls("TAP_Osd_PutGd"), IsEmpty()) << "unknown keys and OK with extra bits";
  EXPECT_EQ(handler(0x20000 | EVT_KEY, RKEY_Ok, 0), 0u);
  EXPECT_EQ(count("TAP_Osd_PutGd(1,194,53,_murviGd,1)"), 1u) << "only the low 16 bits name the event";
}

// The first element of many games, each seeded at a different tick: blue and yellow
// a third each, red and green a sixth each. The bounds are six standard deviations.
TEST_F(ControllerTest, SequenceColoursFollowTheirShares) {
  begin();
  constexpr int kGames = 300;
  int seen[4] = {};
  for (int game = 0; game < kGames; ++game) {
    advance(1 + game % 7);
    ASSERT_EQ(key(RKEY_Ok), 0u);
    const size_t before = soundsStarted().size();
    idle();
    ASSERT_EQ(soundsStarted().size(), before + 1);
    const int b = buttonOfSound(soundsStarted().back());
    ASSERT_GE(b, 0);
    ++seen[b];
    ASSERT_EQ(key(RKEY_Exit), 0u);
    clearLog();
  }
  const auto expectShare = [&](int count, double share, const char* what) {
    const double mean = kGames * share;
    const double sd = std::sqrt(kGames * share * (1 - share));
    EXPECT_LT(std::abs(count - mean), 6 * sd) << what << ": " << count << " of " << kGames;
  };
  const double share[4] = {1.0 / 6, 1.0 / 3, 1.0 / 3, 1.0 / 6};
  for (int b = 0; b < 4; ++b) expectShare(seen[b], share[b], kButtonName[b]);
  // Four equal shares would put this at a half, far outside the bound.
  expectShare(seen[ButtonBlue] + seen[ButtonYellow], 2.0 / 3, "blue and yellow");
}

// Without "/ProgramFiles" the first folder change takes the failure's value for success:
// from then on a change that works counts as failed and is tried again, and the retry,
// which fails, counts as success. The settings folders end up at the root of the disk.
TEST_F(ControllerTest, WithoutProgramFilesTheSettingsFoldersAreMadeAtTheRoot) {
  for (const bool successIsZero : {false, true}) {
    SCOPED_TRACE(successIsZero ? "0 for success" : "1 for success");
    settings().changeDirSuccessIsZero = successIsZero;
    installFirmwareFile("");  // in the start folder, the root: found there
    ASSERT_EQ(start(), 1);
    // The gate's return to the root is the first change; then the start-up's own.
    EXPECT_THAT(calls("TAP_Hdd_ChangeDir"),
                ElementsAre("TAP_Hdd_ChangeDir(\"/ProgramFiles\")", "TAP_Hdd_ChangeDir(\"/\")",
                            "TAP_Hdd_ChangeDir(\"/\")", "TAP_Hdd_ChangeDir(\"/ProgramFiles\")",
                            "TAP_Hdd_ChangeDir(\"Settings\")", "TAP_Hdd_ChangeDir(\"Settings\")",
                            "TAP_Hdd_ChangeDir(\"Plimbo\")", "TAP_Hdd_ChangeDir(\"Plimbo\")"));
    EXPECT_THAT(calls("TAP_Hdd_Create"),
                ElementsAre("TAP_Hdd_Create(\"Settings\",224)", "TAP_Hdd_Create(\"Plimbo\",224)"));
    EXPECT_TRUE(std::filesystem::is_directory(disk() / "Settings/Plimbo"));
    EXPECT_FALSE(std::filesystem::exists(disk() / "ProgramFiles"));
    EXPECT_EQ(calls("TAP_Wav_PlayerOpen").size(), 6u) << "looked for there";
    receiver().unload();
    clearLog();
    std::filesystem::remove_all(disk() / "Settings");
  }
}

// A receiver that refuses the region: the board is drawn into region 0, and the next
// redraw asks for the region again; once made, it is kept.
TEST_F(ControllerTest, ARefusedRegionIsAskedForAgainAtTheNextRedraw) {
  installDefaultDisk();
  settings().failOsdCreate = true;
  ASSERT_EQ(start(), 1);
  EXPECT_THAT(calls("TAP_Osd_Create"), ElementsAre("TAP_Osd_Create(0,0,720,576,0,2)"));
  EXPECT_THAT(calls("TAP_Osd_FillBox"), ElementsAre("TAP_Osd_FillBox(0,0,0,720,576,0xFF101010)"));
  run(310);  // the attract cycle lights a button into region 0
  EXPECT_EQ(count("TAP_Osd_PutGd(0,369,80,_red_1Gd,1)"), 1u);

  settings().failOsdCreate = false;
  clearLog();
  ASSERT_EQ(key(RKEY_Up), 0u);
  EXPECT_THAT(calls("TAP_Osd_Create"), ElementsAre("TAP_Osd_Create(0,0,720,576,0,2)"));
  EXPECT_THAT(calls("TAP_Osd_FillBox"), ElementsAre("TAP_Osd_FillBox(1,0,0,720,576,0xFF101010)"));
  EXPECT_EQ(pixel(5, 5), kBackground);
  clearLog();
  ASSERT_EQ(key(RKEY_Down), 0u);
  EXPECT_THAT(calls("TAP_Osd_Create"), IsEmpty());
}

// Missing sound files: every handle is 0, the game starts each sound with it all the same
// and plays on without a sound.
TEST_F(ControllerTest, WithoutItsSoundFilesTheGamePlaysOnSilently) {
  installDefaultDisk();
  for (const char* name : {"red.wav", "green.wav", "yellow.wav", "blue.wav", "fail.wav", "win.wav"})
    ASSERT_TRUE(std::filesystem::remove(disk() / "ProgramFiles/Settings/Plimbo" / name));
  ASSERT_EQ(start(), 1);
  EXPECT_EQ(calls("TAP_Wav_PlayerOpen").size(), 6u);
  ASSERT_EQ(key(RKEY_Ok), 0u);
  clearLog();
  run(1);
  EXPECT_THAT(calls("TAP_Wav_PlayerStart"), ElementsAre("TAP_Wav_PlayerStart(0,0)"));
  int lit = -1;
  for (int b = 0; b < 4; ++b)
    if (count(frame(b, "_1")) > 0) lit = b;
  ASSERT_GE(lit, 0) << "the first element lights";
  run(kToPlayerTurn);
  clearLog();
  ASSERT_EQ(key(kColourKey[(lit + 1) % 4]), 0u);
  run(1);
  EXPECT_THAT(calls("TAP_Wav_PlayerStart"),
              ElementsAre("TAP_Wav_PlayerStart(0,0)", "TAP_Wav_PlayerStart(0,0)"))
      << "the wrong key's button, then the failure";
  run(101);
  EXPECT_EQ(lastScore(), "10") << "the game ended";
  EXPECT_THAT(soundsStarted(), IsEmpty());
}

// A round's rhythm in ticks: after the last answer the round completes (the board redrawn
// with a blank score), the score comes back after the pause, and the next playback starts,
// one element longer, with the same sequence. Deadlines are ticks, however many idle events
// a tick brings: a second idle event in the tick that clears a deadline already takes the
// next step, so the rhythm tightens by one tick where one step arms what the next one waits
// for; what waits for a later tick still waits for it.
TEST_F(ControllerTest, RoundsKeepTheirRhythmInTicksHoweverManyIdleEventsATick) {
  const struct {
    uint32_t perTick;
    uint32_t toComplete, toScore;  // answer to the redraw with a blank score; that to the score
    uint32_t toNextPlayback, spacing;
  } cases[] = {{1, 52, 41, kToNextPlayback, kElementSpacing}, {3, 52, 41, kToNextPlayback - 1, kElementSpacing - 1}};
  const std::string redraw = "TAP_Osd_PutGd(1,194,53,_murviGd,1)";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.perTick);
    settings().idleEventsPerTick = c.perTick;
    begin();
    ASSERT_EQ(key(RKEY_Ok), 0u);
    const auto first = watchPlayback(1);
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(key(kColourKey[first[0]]), 0u);
    const uint32_t answered = now();
    clearLog();
    EXPECT_EQ(runUntil([&] { return count(redraw) > 0; }, 200), c.toComplete);
    EXPECT_EQ(lastScore(), "offoff");
    clearLog();
    EXPECT_EQ(runUntil([&] { return count(redraw) > 0; }, 200), c.toScore);
    EXPECT_EQ(lastScore(), "00");
    const size_t base = soundsStarted().size();
    const std::vector<uint32_t> lit = soundStartTicks(2, 400);
    ASSERT_EQ(lit.size(), 2u);
    EXPECT_EQ(lit[0] - answered, c.toNextPlayback);
    EXPECT_EQ(lit[1] - lit[0], c.spacing);
    EXPECT_EQ(buttonOfSound(soundsStarted()[base]), first[0]) << "the sequence is kept between rounds";

    run(kToPlayerTurn);
    ASSERT_EQ(key(kColourKey[(first[0] + 1) % 4]), 0u);
    idle();
    idle();
    EXPECT_NE(soundsStarted().back(), "fail.wav") << "not within the wrong key's own tick";
    run(1);
    EXPECT_EQ(soundsStarted().back(), "fail.wav");
    receiver().unload();
  }
}

}  // namespace
}  // namespace plimbo::test
