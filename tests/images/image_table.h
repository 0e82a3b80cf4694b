// The game's images with the sizes the game draws them at.
#pragma once

#include "game/images/images.h"

// One row ties a record to the label used in test output and to the size expected of it. The size
// is stated here apart from the record, so a record with wrong dimensions shows up as a mismatch.
struct ImageEntry {
  const char* name;
  const GdRecord* record;
  int width, height;
};

// The twelve key images share the first size, the ten digits and the off image the second.
// pixels_test.cpp has key-size constants of its own, which must change along with these.
inline constexpr int kKeyW = 138, kKeyH = 195, kDigitW = 22, kDigitH = 38;

inline const ImageEntry kImages[] = {
    {"murvi", &_murviGd, 332, 470},
    {"red", &_redGd, kKeyW, kKeyH},        {"red_1", &_red_1Gd, kKeyW, kKeyH},
    {"red_2", &_red_2Gd, kKeyW, kKeyH},    {"blue", &_blueGd, kKeyW, kKeyH},
    {"blue_1", &_blue_1Gd, kKeyW, kKeyH},  {"blue_2", &_blue_2Gd, kKeyW, kKeyH},
    {"yellow", &_yellowGd, kKeyW, kKeyH},  {"yellow_1", &_yellow_1Gd, kKeyW, kKeyH},
    {"yellow_2", &_yellow_2Gd, kKeyW, kKeyH}, {"green", &_greenGd, kKeyW, kKeyH},
    {"green_1", &_green_1Gd, kKeyW, kKeyH}, {"green_2", &_green_2Gd, kKeyW, kKeyH},
    {"0", &_0Gd, kDigitW, kDigitH}, {"1", &_1Gd, kDigitW, kDigitH}, {"2", &_2Gd, kDigitW, kDigitH},
    {"3", &_3Gd, kDigitW, kDigitH}, {"4", &_4Gd, kDigitW, kDigitH}, {"5", &_5Gd, kDigitW, kDigitH},
    {"6", &_6Gd, kDigitW, kDigitH}, {"7", &_7Gd, kDigitW, kDigitH}, {"8", &_8Gd, kDigitW, kDigitH},
    {"9", &_9Gd, kDigitW, kDigitH}, {"off", &_offGd, kDigitW, kDigitH},
    {"schalter", &_schalterGd, 36, 21},
    {"knopf", &_knopfGd, 12, 12},
};
