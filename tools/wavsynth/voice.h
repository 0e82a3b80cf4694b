// The instrument the game's sounds are played on: notes mixed into a buffer of samples.
#pragma once

#include <cstdint>
#include <vector>

namespace wavsynth {

constexpr uint32_t kSampleRate = 22050;

struct Note {
  double start;      // seconds from the beginning of the sound
  double length;     // seconds, attack and release included
  double frequency;  // Hz
  double level;      // peak amplitude, 1 = full scale
  double attack;     // seconds of rise from silence
  double release;    // seconds of fall to silence
  int harmonics;     // 4 for a warm tone, many for a buzz
  double rolloff;    // amplitude of harmonic k is 1 / k^rolloff
};

// The notes mixed, as long as the last one lasts, rounded to 16-bit samples.
std::vector<int16_t> render(const std::vector<Note>& notes);

}  // namespace wavsynth
