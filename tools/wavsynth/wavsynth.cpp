// wavsynth OUTDIR: writes the game's six sounds into OUTDIR.
//
// The four key tones are those of the classic four-button memory game; the failure
// sound is a low buzz and the win sound a rising arpeggio.
#include <cstdio>
#include <string>
#include <vector>

#include "voice.h"
#include "wav_file.h"

namespace {

using wavsynth::Note;

Note keyTone(double frequency) { return {0, 0.42, frequency, 0.75, 0.012, 0.09, 4, 1.6}; }

std::vector<Note> winJingle() {
  // G4 C5 E5 G5, then a held C6 over a C5.
  const double steps[] = {392.00, 523.25, 659.26, 783.99};
  std::vector<Note> notes;
  double t = 0;
  for (double f : steps) {
    notes.push_back({t, 0.16, f, 0.42, 0.008, 0.07, 4, 1.6});
    t += 0.11;
  }
  notes.push_back({t, 0.55, 1046.50, 0.38, 0.008, 0.30, 4, 1.6});
  notes.push_back({t, 0.55, 523.25, 0.22, 0.008, 0.30, 4, 1.6});
  return notes;
}

struct Sound {
  const char* file;
  std::vector<Note> notes;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: wavsynth OUTDIR\n");
    return 2;
  }
  const Sound sounds[] = {
      {"green.wav", {keyTone(415)}},
      {"red.wav", {keyTone(310)}},
      {"yellow.wav", {keyTone(252)}},
      {"blue.wav", {keyTone(209)}},
      {"fail.wav", {{0, 0.8, 42, 1.0, 0.01, 0.12, 24, 1.1}}},  // a sawtooth-like buzz
      {"win.wav", winJingle()},
  };
  for (const Sound& s : sounds) {
    const std::string path = std::string(argv[1]) + "/" + s.file;
    if (!wavsynth::writeWav(path, wavsynth::render(s.notes), wavsynth::kSampleRate)) {
      std::fprintf(stderr, "wavsynth: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
