// Short cues that mark a recording starting and stopping. Playing never waits for the sound: play()
// hands the cue to the implementation and returns, so it may be called from the main thread. A cue
// that cannot be played (no output device, a device that fails) is logged and dropped; there is no
// failure to handle.
//
// Implementations: sound_portaudio.h (the default output device through PortAudio) and
// sound_fake.h (records what was played, for tests). The application picks one at start.
#pragma once

namespace platform::sound {

enum class Cue { start, stop };

class Sound {
 public:
  virtual ~Sound() = default;
  // Starts playing the cue and returns at once. Any thread.
  virtual void play(Cue cue) = 0;
};

}  // namespace platform::sound
