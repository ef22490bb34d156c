// PortAudio does not promise that opening and closing streams is safe from two threads at once, and
// the microphone and the sound cues open theirs from different threads. Both take this lock around
// Pa_Initialize, Pa_Terminate, Pa_OpenStream and Pa_CloseStream only, never around a blocking write
// or stop, so a cue playing out never delays a recording's start.
#pragma once

#include <mutex>

namespace platform {

inline std::mutex& portaudio_host_lock() {
  static std::mutex lock;
  return lock;
}

}  // namespace platform
