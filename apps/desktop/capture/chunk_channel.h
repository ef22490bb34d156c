#pragma once
// The bounded channel from the audio callback to the capture worker: one
// producer (the audio thread) and one consumer (the worker). Lock-free, so the
// audio thread never waits for the worker; each chunk wakes the worker through
// the Notify the channel was built with (a lock taken only while the worker
// sleeps, and only for an instant).

#include <cstdint>
#include <memory>
#include <vector>

#include "base/sync/spsc_channel.h"
#include "platform/microphone.h"

namespace capture {

using Chunk = std::vector<std::int16_t>;

class ChunkChannel : public base::sync::SpscChannel<Chunk> {
 public:
  // The seconds of audio the channel holds for a worker that falls behind. A worker starved on a
  // loaded machine, or waiting on a busy disk in a commit, is only late: it drains everything once
  // it runs. (A queue of 64 buffers held 0.64 s, which a loaded machine outlasts, and each
  // recording ended as interrupted.) Only a worker stuck for longer than this overflows the
  // channel, which ends the recording as interrupted.
  static constexpr std::size_t kSeconds = 30;
  // Slots of one buffer each (10 ms of audio); an empty slot costs a vector's size.
  static constexpr std::size_t kCapacity = kSeconds * platform::kBuffersPerSecond;

  // A full channel refuses a chunk (try_send is false) and the chunk is dropped.
  explicit ChunkChannel(std::shared_ptr<base::sync::Notify> arrivals = nullptr)
      : SpscChannel(kCapacity, std::move(arrivals)) {}
};

}  // namespace capture
