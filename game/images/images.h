// The game's 26 images: records for TAP_Osd_PutGd, generated from assets/images.
#pragma once

#include "receiver/tap.h"

extern "C" {
extern const GdRecord _murviGd;
// At rest, half lit, fully lit: LightButton's phases 0 to 3 draw _1, _2, _1, plain.
extern const GdRecord _redGd, _red_1Gd, _red_2Gd;
extern const GdRecord _blueGd, _blue_1Gd, _blue_2Gd;
extern const GdRecord _yellowGd, _yellow_1Gd, _yellow_2Gd;
extern const GdRecord _greenGd, _green_1Gd, _green_2Gd;
extern const GdRecord _0Gd, _1Gd, _2Gd, _3Gd, _4Gd, _5Gd, _6Gd, _7Gd, _8Gd, _9Gd;
// Fills both digit places when showscore gets a value outside 0 to 99.
extern const GdRecord _offGd;
// showlevel draws this before _knopfGd, so the knob stays on top.
extern const GdRecord _schalterGd;
extern const GdRecord _knopfGd;
}
