#pragma once
// The bounded channel from the audio callback to the capture worker: room
// for 64 chunks, one producer (the audio thread) and one consumer (the
// worker). Lock-free, so the audio thread never waits.

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

namespace capture {

using Chunk = std::vector<std::int16_t>;

class ChunkChannel {
 public:
  static constexpr std::size_t kCapacity = 64;

  // Producer side. False when 64 chunks are pending; the chunk is dropped.
  bool try_send(Chunk&& chunk) {
    const std::size_t tail = tail_.load(std::memory_order_relaxed);
    const std::size_t next = (tail + 1) % kSlots;
    if (next == head_.load(std::memory_order_acquire)) return false;
    slots_[tail] = std::move(chunk);
    tail_.store(next, std::memory_order_release);
    return true;
  }

  // Consumer side; never waits.
  std::optional<Chunk> try_receive() {
    const std::size_t head = head_.load(std::memory_order_relaxed);
    if (head == tail_.load(std::memory_order_acquire)) return std::nullopt;
    Chunk chunk = std::move(slots_[head]);
    head_.store((head + 1) % kSlots, std::memory_order_release);
    return chunk;
  }

 private:
  static constexpr std::size_t kSlots = kCapacity + 1;
  std::array<Chunk, kSlots> slots_;
  std::atomic<std::size_t> head_{0};
  std::atomic<std::size_t> tail_{0};
};

}  // namespace capture
