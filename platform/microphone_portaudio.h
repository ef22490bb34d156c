#pragma once
// The microphone on PortAudio's default host (ALSA on Linux).
//
// Linux has no microphone permission prompt: permission() always reports
// authorized, and request_permission() answers authorized at once. Devices
// carry no transport information (reported as unknown). PortAudio reports a
// device's largest channel count rather than its natural layout (ALSA's
// "default" device claims dozens), so the default configuration takes at
// most two channels, at the device's default rate, as signed 16-bit samples.

#include "platform/microphone.h"

namespace platform {

class PortAudioMicrophone final : public Microphone {
 public:
  // Initialises PortAudio (reference-counted by the library); fails with its
  // error text. Blocks while the host probes its devices.
  static std::expected<std::unique_ptr<PortAudioMicrophone>, std::string> create();
  ~PortAudioMicrophone() override;

  std::expected<std::vector<InputDevice>, std::string> devices() override;
  std::optional<InputDevice> default_input() override;
  std::expected<StreamConfig, std::string> default_config(std::uint32_t device) override;
  std::expected<std::unique_ptr<InputStream>, std::string> open(std::uint32_t device,
                                                                const StreamConfig& config,
                                                                DataCallback on_data,
                                                                ErrorCallback on_error) override;
  int permission() override;
  std::expected<int, std::string> request_permission() override;

 private:
  PortAudioMicrophone() = default;
};

}  // namespace platform
