#pragma once
// The microphone: input devices of the system's audio host, their default
// input configuration, an input stream that hands every buffer to a callback,
// and the microphone permission.
//
// Implementations: microphone_portaudio (Linux, PortAudio's default host) and
// microphone_fake (in memory, for tests). The application picks one at start.
// Methods other than the stream callbacks may be called from any thread, one
// call at a time per object unless an implementation says otherwise.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Sample formats an input may deliver natively.
enum class SampleFormat { i8, i16, i24, i32, i64, u8, u16, u32, u64, f32, f64 };

// How a device is attached, where the host can tell.
enum class Transport { unknown, built_in, usb, bluetooth, bluetooth_le, other };

struct InputDevice {
  std::uint32_t handle = 0;         // identifies the device for this object's lifetime
  std::optional<std::string> name;  // nothing when the host cannot read it
  bool has_input = false;
  Transport transport = Transport::unknown;
};

struct StreamConfig {
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
  SampleFormat format = SampleFormat::i16;
};

// Every input delivers its audio in buffers of 1/kBuffersPerSecond s (10 ms; a rate that is not a
// multiple of it spreads the remainder frames over the buffers), so a count of buffers is a span of
// audio time: what the capture's queue is sized by.
inline constexpr std::uint32_t kBuffersPerSecond = 100;

// Microphone permission as the system reports it. Values above `authorized`
// are possible and mean "unknown".
enum PermissionStatus : int { not_determined = 0, restricted = 1, denied = 2, authorized = 3 };

// Receives one buffer: `count` samples of the stream's format, channels
// interleaved, about 1/kBuffersPerSecond s of audio. Runs on the audio system's thread; must not block.
using DataCallback = std::function<void(const void* samples, std::size_t count)>;
// Called on a stream error, including the loss of the device. Audio thread.
using ErrorCallback = std::function<void()>;

// A built input stream. Destroying it stops the input; once the destructor
// has returned no callback runs any more.
class InputStream {
 public:
  virtual ~InputStream() = default;
  // Starts delivering buffers. Blocks briefly.
  virtual std::expected<void, std::string> start() = 0;
};

class Microphone {
 public:
  virtual ~Microphone() = default;

  // Every device of the default host, in the host's order, input or not.
  virtual std::expected<std::vector<InputDevice>, std::string> devices() = 0;
  // The host's default input device, if there is one.
  virtual std::optional<InputDevice> default_input() = 0;
  // The device's default input configuration.
  virtual std::expected<StreamConfig, std::string> default_config(std::uint32_t device) = 0;
  // Builds (does not start) an input stream with `config` on `device`.
  virtual std::expected<std::unique_ptr<InputStream>, std::string> open(std::uint32_t device,
                                                                        const StreamConfig& config,
                                                                        DataCallback on_data,
                                                                        ErrorCallback on_error) = 0;

  // The current permission status, as an integer (see PermissionStatus).
  virtual int permission() = 0;
  // Asks the user for access and returns the status read afterwards. Blocks
  // until the user answers, at most 60 seconds; fails when no answer came.
  virtual std::expected<int, std::string> request_permission() = 0;
};

}  // namespace platform
