#pragma once
// Opening the microphone for a new recording: the permission gate, the input
// device, the recording folder with its journal, and a running input stream
// whose callback converts every buffer to signed 16-bit samples and queues it
// for the capture worker. Runs on the capture worker thread.

#include <atomic>
#include <cmath>
#include <cstdint>
#include <expected>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "apps/desktop/capture/chunk_channel.h"
#include "apps/desktop/storage/store.h"
#include "base/clock.h"
#include "base/sync/notify.h"
#include "base/uuid.h"
#include "platform/microphone.h"

namespace capture {

// Latency marks of a recording ("first_audio", "capture_started", ...) and
// details ("microphone" = "built_in_for_bluetooth"). The application wires
// them to its latency traces; by default they go nowhere.
struct Marks {
  std::function<void(const base::Uuid&, std::string_view mark)> mark = [](const base::Uuid&, std::string_view) {};
  std::function<void(const base::Uuid&, std::string_view key, std::string_view value)> detail =
      [](const base::Uuid&, std::string_view, std::string_view) {};
};

// What a recording needs from the rest of the application.
struct Environment {
  std::shared_ptr<platform::Microphone> microphone;
  std::shared_ptr<base::Clock> clock;  // required
  Marks marks;
  // Takes a pin on the local speech runtime that is held while recording
  // (so the runtime knows a capture is active); nullptr when unavailable.
  std::function<std::shared_ptr<void>()> pin = [] { return std::shared_ptr<void>(); };
  // Notified after every queued chunk and on an input error, so that the capture worker sleeps
  // until there is something to do; the worker sets it to its own wake-up.
  std::shared_ptr<base::sync::Notify> arrivals;
};

// The recording in progress, owned by the capture worker.
struct Active {
  std::shared_ptr<ChunkChannel> chunks;
  storage::Journal journal;
  base::Clock::Instant started;
  base::Clock::Instant last_commit;
  // Set by the callbacks or the worker when the recording must end.
  std::shared_ptr<std::atomic<bool>> interrupted;
  std::shared_ptr<void> pin;
  std::unique_ptr<platform::InputStream> stream;
  bool heard_audio = false;
};

// One sample of a device format as a signed 16-bit sample.
template <class T>
std::int16_t to_i16(T v) {
  if constexpr (std::is_floating_point_v<T>) {
    if (std::isnan(v)) return 0;
    const T scaled = std::trunc(v * T(32768));
    if (scaled <= T(-32768)) return -32768;
    if (scaled >= T(32767)) return 32767;
    return static_cast<std::int16_t>(scaled);
  } else if constexpr (std::is_signed_v<T>) {
    if constexpr (sizeof(T) == 1) {
      return static_cast<std::int16_t>(v * 256);
    } else {
      return static_cast<std::int16_t>(v >> (8 * sizeof(T) - 16));
    }
  } else {
    if constexpr (sizeof(T) == 1) {
      return static_cast<std::int16_t>((int{v} - 128) * 256);
    } else {
      return static_cast<std::int16_t>(static_cast<std::int32_t>(v >> (8 * sizeof(T) - 16)) - 32768);
    }
  }
}

// Builds (does not start) an input stream whose samples are of type T.
template <class T>
std::expected<std::unique_ptr<platform::InputStream>, std::string> stream(
    platform::Microphone& mic, std::uint32_t device, const platform::StreamConfig& config,
    std::shared_ptr<ChunkChannel> chunks, std::shared_ptr<std::atomic<bool>> interrupted) {
  auto on_data = [chunks, interrupted](const void* data, std::size_t count) {
    if (interrupted->load(std::memory_order_acquire)) return;
    const T* samples = static_cast<const T*>(data);
    Chunk chunk(count);
    for (std::size_t i = 0; i < count; ++i) chunk[i] = to_i16(samples[i]);
    // Never wait on the audio thread: an overflow ends the recording rather
    // than dropping audio silently.
    if (!chunks->try_send(std::move(chunk))) interrupted->store(true, std::memory_order_release);
  };
  auto on_error = [chunks, interrupted] {
    interrupted->store(true, std::memory_order_release);
    chunks->wake_receiver();
  };
  auto built = mic.open(device, config, on_data, on_error);
  if (!built.has_value()) return std::unexpected("Cannot initialize microphone capture.");
  return std::move(*built);
}

std::expected<Active, std::string> start_microphone(const Environment& env, storage::Store& store,
                                                    const base::Uuid& id, std::string_view input_language);

// The permission gate, then start_microphone.
std::expected<Active, std::string> start(const Environment& env, storage::Store& store, const base::Uuid& id,
                                         std::string_view input_language);

}  // namespace capture
