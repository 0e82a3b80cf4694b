// A fixture for the game's suites: the plug-in started on a disk with its sounds, and
// helpers that drive it tick by tick and read what it drew from the call log.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "receiver/tap.h"
#include "tests/support/plugin_test.h"

namespace plimbo::test {

constexpr uint32_t kColourKey[4] = {RKEY_Red, RKEY_Blue, RKEY_Yellow, RKEY_Green};
// What the type-2 remote sends for the same four buttons.
constexpr uint32_t kTypeTwoColourKey[4] = {0x10047, 0x1004A, 0x10049, 0x10048};
enum { ButtonRed, ButtonBlue, ButtonYellow, ButtonGreen };
constexpr const char* kButtonName[4] = {"red", "blue", "yellow", "green"};
// Top left corner of each button on the screen.
constexpr int kButtonX[4] = {369, 369, 214, 214};
constexpr int kButtonY[4] = {80, 299, 299, 80};
constexpr uint32_t kBackground = 0xFF101010;

// Ticks of the game's rhythm with one idle event per tick: a deadline D passes at the
// first idle event after D.
constexpr uint32_t kElementSpacing = 52;  // 50, then the idle event that clears the deadline
constexpr uint32_t kToPlayerTurn = 52;    // last element of a playback to the player's turn
constexpr uint32_t kToNextPlayback = 135;  // last answer to the next round's first element

class GameTest : public PluginTest {
 protected:
  const uint32_t* colourKeys = kColourKey;  // the remote's codes that answer()

  // Starts the plug-in on a disk that holds the sounds; the region is then handle 1.
  void begin() {
    installDefaultDisk();
    ASSERT_EQ(start(), 1);
  }

  // One tick at a time until `done` holds; the number of ticks run, or limit + 1.
  uint32_t runUntil(const std::function<bool()>& done, uint32_t limit) {
    for (uint32_t ticks = 1; ticks <= limit; ++ticks) {
      run(1);
      if (done()) return ticks;
    }
    return limit + 1;
  }

  // The ticks at which the next `n` sounds start, watched for at most `limit` ticks.
  std::vector<uint32_t> soundStartTicks(size_t n, uint32_t limit) {
    const size_t base = soundsStarted().size();
    std::vector<uint32_t> started;
    runUntil([&] {
      if (soundsStarted().size() > base + started.size()) started.push_back(now());
      return started.size() == n;
    }, limit);
    return started;
  }

  size_t count(std::string_view entry) const {
    size_t n = 0;
    for (const std::string& call : calls()) n += call == entry;
    return n;
  }

  static std::string putGd(int x, int y, std::string_view record, int flag) {
    return "TAP_Osd_PutGd(1," + std::to_string(x) + "," + std::to_string(y) + "," +
           std::string(record) + "," + std::to_string(flag) + ")";
  }
  // The frame of button i: "" at rest, "_1" half lit, "_2" fully lit.
  static std::string frame(int button, std::string_view suffix) {
    return putGd(kButtonX[button], kButtonY[button],
                 "_" + std::string(kButtonName[button]) + std::string(suffix) + "Gd", 1);
  }
  // The score display as last drawn: tens then units, "off" for a blank position.
  std::string lastScore() const {
    std::string tens, units;
    for (const std::string& call : calls("TAP_Osd_PutGd(1,")) {
      if (call.starts_with("TAP_Osd_PutGd(1,338,302,_")) tens = call.substr(25, call.find("Gd,") - 25);
      if (call.starts_with("TAP_Osd_PutGd(1,360,302,_")) units = call.substr(25, call.find("Gd,") - 25);
    }
    return tens + units;
  }

  // The screen's pixels in a box, row by row.
  std::vector<uint32_t> pixels(int x, int y, int w, int h) const {
    const emu::Image shown = screen();
    std::vector<uint32_t> box;
    for (int row = y; row < y + h; ++row)
      for (int column = x; column < x + w; ++column) box.push_back(shown.at(column, row));
    return box;
  }

  static int buttonOfSound(std::string_view file) {
    for (int i = 0; i < 4; ++i)
      if (file == std::string(kButtonName[i]) + ".wav") return i;
    return -1;
  }

  // Runs until `n` more sounds have started; the buttons they belong to (-1 for others).
  std::vector<int> awaitSounds(size_t n, uint32_t limit) {
    const size_t base = soundsStarted().size();
    runUntil([&] { return soundsStarted().size() >= base + n; }, limit);
    std::vector<int> buttons;
    const auto sounds = soundsStarted();
    for (size_t i = base; i < sounds.size(); ++i) buttons.push_back(buttonOfSound(sounds[i]));
    return buttons;
  }

  // Watches the playback of a round of `length` elements, then waits for the player's turn.
  std::vector<int> watchPlayback(int length) {
    const auto played = awaitSounds(length, kToNextPlayback + kElementSpacing * length + 10);
    run(kToPlayerTurn);
    return played;
  }

  void answer(const std::vector<int>& buttons) {
    for (int b : buttons) {
      EXPECT_EQ(key(colourKeys[b]), 0u);
      run(3);
    }
  }

  // A game at the selected level, from OK until a round of `length` is repeated, with an
  // idle event only every `stride` ticks: every deadline still passes, and the long games
  // cost a fraction of their ticks. Each answer is pressed until its button sounds, which
  // it does from the player's turn on. Returns the sequence heard.
  std::vector<int> playRoundsSparsely(int length, uint32_t stride) {
    std::vector<int> heard;
    EXPECT_EQ(key(RKEY_Ok), 0u);
    const auto step = [&] {
      advance(stride - 1);
      run(1);
    };
    for (int round = 1; round <= length; ++round) {
      const size_t base = soundsStarted().size();
      for (uint32_t waited = 0; soundsStarted().size() < base + size_t(round); waited += stride) {
        // Each step that the rhythm takes waits for one more idle event: a stride at most.
        if (waited > kToNextPlayback + (kElementSpacing + 2 * stride) * uint32_t(round) + 4 * stride) {
          ADD_FAILURE() << "round " << round << " played " << soundsStarted().size() - base << " elements";
          return heard;
        }
        step();
      }
      std::vector<int> played;
      for (size_t i = base; i < soundsStarted().size(); ++i) played.push_back(buttonOfSound(soundsStarted()[i]));
      if (played.size() != size_t(round) || !std::equal(heard.begin(), heard.end(), played.begin())) {
        ADD_FAILURE() << "round " << round << " is not the last one and one more element";
        return heard;
      }
      heard.push_back(played.back());
      for (int b : played) {
        const size_t before = soundsStarted().size();
        for (uint32_t waited = 0;; waited += stride) {
          EXPECT_EQ(key(colourKeys[b]), 0u);
          if (soundsStarted().size() > before) break;
          if (waited > kToPlayerTurn + 2 * stride) {
            ADD_FAILURE() << "round " << round << ": no player's turn";
            return heard;
          }
          step();
        }
      }
      clearLog();
    }
    return heard;
  }

  // OK, then each round watched and answered, until a round of `length` is repeated.
  void playRounds(int length) {
    ASSERT_EQ(key(RKEY_Ok), 0u);
    for (int round = 1; round <= length; ++round) {
      const auto played = watchPlayback(round);
      ASSERT_EQ(played.size(), size_t(round));
      answer(played);
    }
  }
};

}  // namespace plimbo::test
