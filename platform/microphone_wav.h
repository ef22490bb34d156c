#pragma once
// A microphone that plays a 16-bit PCM WAV file, for runs of the real program that need speech
// without a sound card. It offers one input device in the file's own rate and channel count (the
// capture converts to 16 kHz mono as it does for any device). Each started stream plays the file
// from its start in 10 ms buffers (kBuffersPerSecond) paced by the clock, as a sound card would, and then silence
// until it is destroyed; the buffers reach the stream's callback on a thread of the stream's own.
// Permission is always granted. Never chosen by default: the program picks it only when a test
// names a file at start.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "platform/microphone.h"

namespace platform {

class WavMicrophone final : public Microphone {
 public:
  // Reads the whole file. Fails with a sentence that names the file and the cause. Blocks on disk
  // I/O; any thread.
  static std::expected<std::unique_ptr<WavMicrophone>, std::string> open_file(const std::filesystem::path& path,
                                                                              std::shared_ptr<base::Clock> clock);
  // The same from bytes in memory; the sentence names `name`.
  static std::expected<std::unique_ptr<WavMicrophone>, std::string> from_bytes(std::string_view name,
                                                                               std::span<const std::uint8_t> bytes,
                                                                               std::shared_ptr<base::Clock> clock);

  std::expected<std::vector<InputDevice>, std::string> devices() override;
  std::optional<InputDevice> default_input() override;
  // The file's rate and channels, signed 16-bit.
  std::expected<StreamConfig, std::string> default_config(std::uint32_t device) override;
  // Refuses another device or any configuration other than the default one.
  std::expected<std::unique_ptr<InputStream>, std::string> open(std::uint32_t device, const StreamConfig& config,
                                                                DataCallback on_data,
                                                                ErrorCallback on_error) override;
  int permission() override;
  std::expected<int, std::string> request_permission() override;

 private:
  class Stream;
  WavMicrophone(std::string name, std::vector<std::int16_t> samples, StreamConfig config,
                std::shared_ptr<base::Clock> clock);

  InputDevice device() const;

  std::string name_;
  // Interleaved samples, shared with the streams playing them.
  std::shared_ptr<const std::vector<std::int16_t>> samples_;
  StreamConfig config_;
  std::shared_ptr<base::Clock> clock_;
};

}  // namespace platform
