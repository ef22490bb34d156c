#include "platform/microphone_wav.h"

#include <algorithm>
#include <chrono>
#include <stop_token>
#include <thread>

#include "base/fs/read.h"
#include "dictation-audio/wav.h"

namespace platform {

class WavMicrophone::Stream final : public InputStream {
 public:
  Stream(std::shared_ptr<const std::vector<std::int16_t>> samples, StreamConfig config,
         std::shared_ptr<base::Clock> clock, DataCallback on_data)
      : samples_(std::move(samples)), config_(config), clock_(std::move(clock)), on_data_(std::move(on_data)) {}

  // The thread's destructor requests stop and joins, so no buffer arrives after this returns.
  ~Stream() override = default;

  std::expected<void, std::string> start() override {
    if (player_.joinable()) return std::unexpected("stream already started");
    player_ = std::jthread([this](std::stop_token stop) { play(stop); });
    return {};
  }

 private:
  void play(std::stop_token stop) {
    const auto begin = clock_->now();
    const std::uint64_t total = samples_->size() / config_.channels;
    std::uint64_t sent = 0;  // frames handed over so far
    std::vector<std::int16_t> buffer;
    for (std::uint64_t tick = 1;; ++tick) {
      // A buffer leaves once its 10 ms have been "recorded", as a sound card's would.
      if (!clock_->sleep_until(begin + std::chrono::milliseconds(1000 / kBuffersPerSecond) * tick, stop)) return;
      const std::uint64_t due = tick * config_.sample_rate / kBuffersPerSecond;
      buffer.assign((due - sent) * config_.channels, 0);
      if (sent < total) {
        const std::uint64_t from_file = std::min(due, total) - sent;
        std::copy_n(samples_->begin() + static_cast<std::ptrdiff_t>(sent * config_.channels),
                    from_file * config_.channels, buffer.begin());
      }
      sent = due;
      if (!buffer.empty()) on_data_(buffer.data(), buffer.size());
    }
  }

  std::shared_ptr<const std::vector<std::int16_t>> samples_;
  StreamConfig config_;
  std::shared_ptr<base::Clock> clock_;
  DataCallback on_data_;
  std::jthread player_;  // last: stopped and joined before the fields it reads go away
};

WavMicrophone::WavMicrophone(std::string name, std::vector<std::int16_t> samples, StreamConfig config,
                             std::shared_ptr<base::Clock> clock)
    : name_(std::move(name)),
      samples_(std::make_shared<const std::vector<std::int16_t>>(std::move(samples))),
      config_(config),
      clock_(std::move(clock)) {}

std::expected<std::unique_ptr<WavMicrophone>, std::string> WavMicrophone::open_file(
    const std::filesystem::path& path, std::shared_ptr<base::Clock> clock) {
  auto bytes = base::fs::read_file(path);
  if (!bytes.has_value()) {
    return std::unexpected("The test microphone cannot read " + path.string() + ": " + bytes.error().describe() + ".");
  }
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes->data());
  return from_bytes(path.string(), std::span(data, bytes->size()), std::move(clock));
}

std::expected<std::unique_ptr<WavMicrophone>, std::string> WavMicrophone::from_bytes(
    std::string_view name, std::span<const std::uint8_t> bytes, std::shared_ptr<base::Clock> clock) {
  const auto refuse = [&](std::string_view why) {
    return std::unexpected("The test microphone cannot play " + std::string(name) + ": " + std::string(why) + ".");
  };
  auto pcm = dictation_audio::wav_pcm16(bytes);
  if (!pcm.has_value()) return refuse(pcm.error());
  if (pcm->rate == 0 || pcm->channels == 0) return refuse("no sample rate or channels");
  std::vector<std::int16_t> samples(pcm->data.size() / 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<std::int16_t>(pcm->data[2 * i] | (pcm->data[2 * i + 1] << 8));
  }
  const StreamConfig config{pcm->rate, pcm->channels, SampleFormat::i16};
  return std::unique_ptr<WavMicrophone>(
      new WavMicrophone(std::string(name), std::move(samples), config, std::move(clock)));
}

InputDevice WavMicrophone::device() const {
  return {.handle = 0, .name = "Test microphone", .has_input = true, .transport = Transport::unknown};
}

std::expected<std::vector<InputDevice>, std::string> WavMicrophone::devices() { return std::vector{device()}; }

std::optional<InputDevice> WavMicrophone::default_input() { return device(); }

std::expected<StreamConfig, std::string> WavMicrophone::default_config(std::uint32_t handle) {
  if (handle != device().handle) return std::unexpected("unknown device");
  return config_;
}

std::expected<std::unique_ptr<InputStream>, std::string> WavMicrophone::open(std::uint32_t handle,
                                                                             const StreamConfig& config,
                                                                             DataCallback on_data, ErrorCallback) {
  if (handle != device().handle) return std::unexpected("unknown device");
  if (config.sample_rate != config_.sample_rate || config.channels != config_.channels ||
      config.format != config_.format) {
    return std::unexpected("the test microphone plays only its file's own format");
  }
  return std::make_unique<Stream>(samples_, config_, clock_, std::move(on_data));
}

int WavMicrophone::permission() { return authorized; }

std::expected<int, std::string> WavMicrophone::request_permission() { return authorized; }

}  // namespace platform
