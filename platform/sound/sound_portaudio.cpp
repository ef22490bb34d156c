#include "platform/sound/sound_portaudio.h"

#include <portaudio.h>

#include <fmt/format.h>

#include <mutex>
#include <string>
#include <thread>

#include "base/log/log.h"
#include "base/sync/channel.h"
#include "platform/portaudio_host.h"
#include "platform/sound/tone.h"

namespace platform::sound {
namespace {

// PortAudio's host, initialised for as long as the object lives (its count is shared with the
// microphone's).
struct Host {
  const PaError status = [] {
    std::lock_guard host(portaudio_host_lock());
    return Pa_Initialize();
  }();
  ~Host() {
    std::lock_guard host(portaudio_host_lock());
    if (status == paNoError) Pa_Terminate();
  }
};

void dropped(std::string_view why) { base::log::warning(fmt::format("sound: cue not played: {}", why)); }

// The output device of that name, or the default one when the name is empty.
PaDeviceIndex output_device(const std::string& name) {
  if (name.empty()) return Pa_GetDefaultOutputDevice();
  for (PaDeviceIndex i = 0, n = Pa_GetDeviceCount(); i < n; ++i) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
    if (info && info->maxOutputChannels > 0 && name == info->name) return i;
  }
  return paNoDevice;
}

// Opens the output, writes the cue and waits for it to play out. Sound thread.
void play_now(Cue cue, const std::string& name) {
  const PaDeviceIndex device = output_device(name);
  const PaDeviceInfo* info = device == paNoDevice ? nullptr : Pa_GetDeviceInfo(device);
  if (!info) return dropped("no output device");
  const double rate = info->defaultSampleRate > 0 ? info->defaultSampleRate : 48000.0;
  PaStreamParameters out{device, 1, paFloat32, info->defaultHighOutputLatency, nullptr};
  PaStream* stream = nullptr;
  PaError e;
  {
    std::lock_guard host(portaudio_host_lock());
    e = Pa_OpenStream(&stream, nullptr, &out, rate, paFramesPerBufferUnspecified, paNoFlag, nullptr, nullptr);
  }
  if (e != paNoError) return dropped(Pa_GetErrorText(e));
  e = Pa_StartStream(stream);
  if (e == paNoError) {
    const auto samples = tone(cue, rate);
    e = Pa_WriteStream(stream, samples.data(), static_cast<unsigned long>(samples.size()));
    // An underflow only means the device waited for the first samples; they still play.
    if (e == paOutputUnderflowed) e = paNoError;
    const PaError stopped = Pa_StopStream(stream);  // returns once the written samples have played
    if (e == paNoError) e = stopped;
  }
  {
    std::lock_guard host(portaudio_host_lock());
    Pa_CloseStream(stream);
  }
  if (e != paNoError) dropped(Pa_GetErrorText(e));
}

class PortAudioSound final : public Sound {
 public:
  explicit PortAudioSound(std::string device) : device_(std::move(device)) {
    thread_ = std::jthread([this](std::stop_token stop) {
      while (auto cue = cues_.recv(stop)) play_now(*cue, device_);
    });
  }
  // Plays out the cues already handed over (a fraction of a second), then ends the thread.
  ~PortAudioSound() override {
    cues_.close();
    thread_.join();
  }

  void play(Cue cue) override {
    if (host_.status != paNoError) return dropped(Pa_GetErrorText(host_.status));
    // A device that hangs must not make cues pile up behind it.
    if (!cues_.try_send(Cue{cue})) dropped("earlier cues are still playing");
  }

 private:
  Host host_;
  const std::string device_;
  base::sync::Channel<Cue> cues_{4};
  std::jthread thread_;
};

}  // namespace

std::shared_ptr<Sound> portaudio_sound(std::string device) { return std::make_shared<PortAudioSound>(std::move(device)); }

}  // namespace platform::sound
