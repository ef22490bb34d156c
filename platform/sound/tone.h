// The samples of each cue: mono floats at the given rate, a short bright tone for the start and a
// lower, rounder one for the stop. Both rise from and fall back to silence, so the device does not
// click at either end.
#pragma once

#include <vector>

#include "platform/sound/sound.h"

namespace platform::sound {

std::vector<float> tone(Cue cue, double sample_rate);

}  // namespace platform::sound
