#pragma once
// A capture service over a fresh store, an in-memory microphone (48 kHz
// stereo, 16-bit) and a fake clock.

#include <memory>

#include "apps/desktop/capture/service.h"
#include "base/clock_fake.h"
#include "platform/microphone_fake.h"

namespace capture {

inline std::shared_ptr<platform::MicrophoneFake> stereo_microphone() {
  auto mic = std::make_shared<platform::MicrophoneFake>();
  mic->set_devices({{{1, "Desk", true, platform::Transport::usb}, {48'000, 2, platform::SampleFormat::i16}}});
  mic->set_default(1);
  return mic;
}

// Sample i of the test stream: deterministic and never all zero.
inline std::int16_t signal_at(std::uint64_t i) { return static_cast<std::int16_t>((i * 7919) % 30'001 - 15'000); }

}  // namespace capture
