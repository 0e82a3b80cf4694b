// Fine: a layer includes what is below it.
#pragma once
#include "emulator/types/value.h"
