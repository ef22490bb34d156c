#include "platform/microphone_portaudio.h"

#include <portaudio.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

#include "platform/portaudio_host.h"

namespace platform {
namespace {

std::string pa_error(PaError e) { return Pa_GetErrorText(e); }

InputDevice describe(PaDeviceIndex index, const PaDeviceInfo& info) {
  InputDevice d;
  d.handle = static_cast<std::uint32_t>(index);
  if (info.name != nullptr) d.name = info.name;
  d.has_input = info.maxInputChannels > 0;
  return d;
}

std::optional<PaSampleFormat> pa_format(SampleFormat f) {
  switch (f) {
    case SampleFormat::i8: return paInt8;
    case SampleFormat::i16: return paInt16;
    case SampleFormat::i24: return paInt24;
    case SampleFormat::i32: return paInt32;
    case SampleFormat::u8: return paUInt8;
    case SampleFormat::f32: return paFloat32;
    default: return std::nullopt;
  }
}

// A fixed buffer length, not the host's choice (which may be a millisecond or two), so that the
// capture's queue holds the span of audio it was sized for.
unsigned long frames_per_buffer(const StreamConfig& config) {
  return std::max<unsigned long>(1, config.sample_rate / kBuffersPerSecond);
}

class PortAudioStream final : public InputStream {
 public:
  PortAudioStream(DataCallback on_data, ErrorCallback on_error, std::uint16_t channels)
      : on_data_(std::move(on_data)), on_error_(std::move(on_error)), channels_(channels) {}

  ~PortAudioStream() override {
    if (stream_ == nullptr) return;
    // The finished callback runs for our own stop too; it must not be taken
    // for a lost device.
    stopping_.store(true, std::memory_order_release);
    Pa_AbortStream(stream_);  // returns once the callback has ended
    std::lock_guard host(portaudio_host_lock());
    Pa_CloseStream(stream_);
  }

  std::expected<void, std::string> open(PaDeviceIndex device, const StreamConfig& config,
                                        PaSampleFormat format) {
    PaStreamParameters input{};
    input.device = device;
    input.channelCount = config.channels;
    input.sampleFormat = format;
    input.suggestedLatency = Pa_GetDeviceInfo(device)->defaultLowInputLatency;
    PaError e;
    {
      std::lock_guard host(portaudio_host_lock());
      e = Pa_OpenStream(&stream_, &input, nullptr, config.sample_rate, frames_per_buffer(config), paNoFlag,
                        &PortAudioStream::on_buffer, this);
    }
    if (e != paNoError) {
      stream_ = nullptr;
      return std::unexpected(pa_error(e));
    }
    e = Pa_SetStreamFinishedCallback(stream_, &PortAudioStream::on_finished);
    if (e != paNoError) return std::unexpected(pa_error(e));
    return {};
  }

  std::expected<void, std::string> start() override {
    const PaError e = Pa_StartStream(stream_);
    if (e != paNoError) return std::unexpected(pa_error(e));
    return {};
  }

 private:
  static int on_buffer(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
                       PaStreamCallbackFlags, void* self_ptr) {
    auto* self = static_cast<PortAudioStream*>(self_ptr);
    if (input != nullptr) self->on_data_(input, frames * self->channels_);
    return paContinue;
  }

  // The stream went inactive without our stop: the host gave up on the
  // device (unplugged, or a fatal driver error).
  static void on_finished(void* self_ptr) {
    auto* self = static_cast<PortAudioStream*>(self_ptr);
    if (!self->stopping_.load(std::memory_order_acquire)) self->on_error_();
  }

  DataCallback on_data_;
  ErrorCallback on_error_;
  std::uint16_t channels_;
  std::atomic<bool> stopping_{false};
  PaStream* stream_ = nullptr;
};

}  // namespace

std::expected<std::unique_ptr<PortAudioMicrophone>, std::string> PortAudioMicrophone::create() {
  const PaError e = [] {
    std::lock_guard host(portaudio_host_lock());
    return Pa_Initialize();
  }();
  if (e != paNoError) return std::unexpected(pa_error(e));
  return std::unique_ptr<PortAudioMicrophone>(new PortAudioMicrophone());
}

PortAudioMicrophone::~PortAudioMicrophone() {
  std::lock_guard host(portaudio_host_lock());
  Pa_Terminate();
}

std::expected<std::vector<InputDevice>, std::string> PortAudioMicrophone::devices() {
  const PaHostApiIndex host = Pa_GetDefaultHostApi();
  if (host < 0) return std::unexpected(pa_error(host));
  const PaHostApiInfo* host_info = Pa_GetHostApiInfo(host);
  if (host_info == nullptr) return std::unexpected("no host information");
  std::vector<InputDevice> out;
  for (int i = 0; i < host_info->deviceCount; ++i) {
    const PaDeviceIndex index = Pa_HostApiDeviceIndexToDeviceIndex(host, i);
    if (index < 0) return std::unexpected(pa_error(index));
    const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
    if (info == nullptr) continue;
    out.push_back(describe(index, *info));
  }
  return out;
}

std::optional<InputDevice> PortAudioMicrophone::default_input() {
  const PaDeviceIndex index = Pa_GetDefaultInputDevice();
  if (index == paNoDevice) return std::nullopt;
  const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
  if (info == nullptr) return std::nullopt;
  return describe(index, *info);
}

std::expected<StreamConfig, std::string> PortAudioMicrophone::default_config(std::uint32_t device) {
  const PaDeviceInfo* info = Pa_GetDeviceInfo(static_cast<PaDeviceIndex>(device));
  if (info == nullptr) return std::unexpected("unknown device");
  if (info->maxInputChannels < 1) return std::unexpected("device has no input");
  if (!(info->defaultSampleRate >= 1.0 && info->defaultSampleRate <= 4'294'967'295.0)) {
    return std::unexpected("device reports no sample rate");
  }
  StreamConfig config;
  config.sample_rate = static_cast<std::uint32_t>(std::lround(info->defaultSampleRate));
  config.channels = static_cast<std::uint16_t>(std::min(info->maxInputChannels, 2));
  config.format = SampleFormat::i16;
  return config;
}

std::expected<std::unique_ptr<InputStream>, std::string> PortAudioMicrophone::open(
    std::uint32_t device, const StreamConfig& config, DataCallback on_data, ErrorCallback on_error) {
  if (Pa_GetDeviceInfo(static_cast<PaDeviceIndex>(device)) == nullptr) {
    return std::unexpected("unknown device");
  }
  const auto format = pa_format(config.format);
  if (!format) return std::unexpected("sample format not offered by PortAudio");
  auto stream = std::make_unique<PortAudioStream>(std::move(on_data), std::move(on_error), config.channels);
  auto opened = stream->open(static_cast<PaDeviceIndex>(device), config, *format);
  if (!opened.has_value()) return std::unexpected(opened.error());
  return stream;
}

int PortAudioMicrophone::permission() { return authorized; }

std::expected<int, std::string> PortAudioMicrophone::request_permission() { return authorized; }

}  // namespace platform
