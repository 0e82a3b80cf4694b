// The forbidden edge: the lowest layer includes the core.
#pragma once
#include "emulator/types/value.h"
#include "emulator/core/receiver.h"
