// Cues through PortAudio's default output device: each cue is a short tone made in memory (no sound
// files to ship), written to a stream opened for it on a thread of this object, one cue after the
// other. A machine without a sound card, or a device that fails, logs the cause and plays nothing.
#pragma once

#include <memory>
#include <string>

#include "platform/sound/sound.h"

namespace platform::sound {

// Plays on the output device of that name (as the audio host lists it), or on the default output
// when the name is empty. Never fails: when the audio host cannot start or the device is missing,
// every cue is logged and dropped. Destroying it waits for the cues already handed over.
std::shared_ptr<Sound> portaudio_sound(std::string device = {});

}  // namespace platform::sound
