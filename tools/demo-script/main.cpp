// Writes assets/demo/win-level0/script: a script for `receiver-emu run --virtual-clock`
// that plays and wins a level-0 game and takes four screenshots on the way. With
// `--level N` it writes a won game at level N (0, 1 or 2) without screenshots, the
// benchmarks' whole game.
//
// The game seeds the C library's generator with the tick at which OK is pressed and
// folds rand() % 6 onto the four buttons, so on the virtual clock the sequence follows
// from that tick. The waits follow the game's timing: a playback element every 52
// ticks (50 plus the idle event that clears the deadline), the player's turn 52 ticks
// after the last element, the next playback 135 ticks after the last answer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kOkTick = 400;          // virtual clock at OK (it starts at 0)
constexpr uint32_t kShotLitTick = 310;     // red's attract light, fully lit frame
constexpr uint32_t kElementSpacing = 52;
constexpr uint32_t kFirstRoundTurn = 53;   // OK to the player's turn of round 1
constexpr uint32_t kNextPlayback = 135;    // last answer to the next round's first element
constexpr uint32_t kSlack = 3;
constexpr uint32_t kAnswerSpacing = 12;
constexpr int kWinningLength[3] = {10, 25, 50};
constexpr int kScoreShotRound = 6, kScoreShotAnswers = 4;

const char* const kKeyName[4] = {"red", "blue", "yellow", "green"};

std::vector<int> Sequence(uint32_t seed) {
  srand(seed);
  std::vector<int> field;
  for (int i = 0; i < 50; ++i) {
    const int r = rand() % 6;
    field.push_back(r < 4 ? r : r - 3);
  }
  return field;
}

// From OK to the win: each round's wait for the player's turn and the answers.
void WinningRounds(std::ostream& out, const std::vector<int>& field, int winningLength, bool scoreShot) {
  for (int round = 1; round <= winningLength; ++round) {
    const uint32_t toTurn = round == 1 ? kFirstRoundTurn
                                       : kNextPlayback + kElementSpacing * (round - 1) +
                                             kElementSpacing;
    out << "# round " << round << "\nwait " << toTurn + kSlack << "\n";
    for (int i = 0; i < round; ++i) {
      if (i > 0) out << "wait " << kAnswerSpacing << "\n";
      out << "key " << kKeyName[field[i]] << "\n";
      if (scoreShot && round == kScoreShotRound && i + 1 == kScoreShotAnswers)
        out << "wait 8\nshot score.png\n";  // the next frame shows the count
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::cout << "usage: " << argv[0] << " > assets/demo/win-level0/script\n"
              << "       " << argv[0] << " --level 0|1|2 > FILE.script\n"
              << "Writes a receiver-emu script that wins a game of the memory game at a level,\n"
              << "with screenshots at level 0.\n";
    return 0;
  }
  const bool plain = argc == 3 && std::strcmp(argv[1], "--level") == 0 && argv[2][0] >= '0' &&
                     argv[2][0] <= '2' && argv[2][1] == 0;
  if (argc != 1 && !plain) {
    std::cerr << "usage: " << argv[0] << " > assets/demo/win-level0/script\n"
              << "       " << argv[0] << " --level 0|1|2 > FILE.script\n";
    return 2;
  }
  const std::vector<int> field = Sequence(kOkTick);
  std::ostream& out = std::cout;
  if (plain) {
    const int level = argv[2][0] - '0';
    out << "# A won level-" << level << " game of Plimbo, for receiver-emu run --virtual-clock.\n"
        << "# Written by plimbo-demo-script --level " << level << ".\n";
    out << "wait 10\nkey " << level + 1 << "\nwait " << kOkTick - 10 << "\nkey ok\n";
    WinningRounds(out, field, kWinningLength[level], false);
    out << "wait 70\nquit\n";
    return 0;
  }
  out << "# A won level-0 game of Plimbo, for receiver-emu run --virtual-clock.\n"
         "# Written by plimbo-demo-script: the sequence follows from the tick at OK ("
      << kOkTick << ").\n";
  out << "wait 10\nshot idle-board.png\n";
  out << "wait " << kShotLitTick - 10 << "\nshot lit-button.png\n";
  out << "wait " << kOkTick - kShotLitTick << "\nkey ok\n";
  WinningRounds(out, field, kWinningLength[0], true);
  // The win: round complete after 51 ticks, the end of game on the next idle event.
  out << "wait 70\nshot won.png\nquit\n";
  return 0;
}
