// wavsynth OUTDIR: writes the six sounds of a four-button memory game into OUTDIR.
//
// The four key tones are those of the classic four-button memory game; the failure
// sound is a low buzz and the win sound a rising arpeggio.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "voice.h"
#include "wav_file.h"

namespace {

using wavsynth::Note;

// A warm tone: a few soft harmonics, a quick rise and a gentle release.
Note warmTone(double start, double length, double frequency, double level, double release) {
  return {.start = start, .length = length, .frequency = frequency, .level = level, .attack = 0.010,
          .release = release, .harmonics = 4, .rolloff = 1.6};
}

Note keyTone(double frequency) { return warmTone(0, 0.42, frequency, 0.75, 0.09); }

// A low sawtooth-like buzz.
Note buzz(double frequency, double length) {
  return {.start = 0, .length = length, .frequency = frequency, .level = 1.0, .attack = 0.010,
          .release = 0.12, .harmonics = 24, .rolloff = 1.1};
}

std::vector<Note> winJingle() {
  // G4 C5 E5 G5, then a held C6 over a C5.
  const double steps[] = {392.00, 523.25, 659.26, 783.99};
  std::vector<Note> notes;
  double t = 0;
  for (double f : steps) {
    notes.push_back(warmTone(t, 0.16, f, 0.42, 0.07));
    t += 0.11;
  }
  notes.push_back(warmTone(t, 0.55, 1046.50, 0.38, 0.30));
  notes.push_back(warmTone(t, 0.55, 523.25, 0.22, 0.30));
  return notes;
}

struct Sound {
  const char* file;
  std::vector<Note> notes;
};

}  // namespace

int main(int argc, char** argv) {
  constexpr const char* kUsage =
      "usage: wavsynth OUTDIR\n"
      "Writes six sounds as RIFF PCM files (16-bit mono) into the existing folder OUTDIR:\n"
      "green.wav, red.wav, yellow.wav, blue.wav (four key tones), fail.wav and win.wav.\n";
  if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc != 2 || argv[1][0] == '-') {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const Sound sounds[] = {
      {"green.wav", {keyTone(415)}},
      {"red.wav", {keyTone(310)}},
      {"yellow.wav", {keyTone(252)}},
      {"blue.wav", {keyTone(209)}},
      {"fail.wav", {buzz(42, 0.8)}},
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
