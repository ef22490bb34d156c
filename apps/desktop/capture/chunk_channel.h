#pragma once
// The bounded channel from the audio callback to the capture worker: room
// for 64 chunks, one producer (the audio thread) and one consumer (the
// worker). Lock-free, so the audio thread never waits for the worker; each
// chunk wakes the worker through the Notify the channel was built with (a
// lock taken only while the worker sleeps, and only for an instant).

#include <cstdint>
#include <memory>
#include <vector>

#include "base/sync/spsc_channel.h"

namespace capture {

using Chunk = std::vector<std::int16_t>;

class ChunkChannel : public base::sync::SpscChannel<Chunk> {
 public:
  static constexpr std::size_t kCapacity = 64;

  // A full channel refuses a chunk (try_send is false) and the chunk is dropped.
  explicit ChunkChannel(std::shared_ptr<base::sync::Notify> arrivals = nullptr)
      : SpscChannel(kCapacity, std::move(arrivals)) {}
};

}  // namespace capture
