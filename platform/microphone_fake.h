#pragma once
// An in-memory microphone for tests: a configurable device list, default
// input, permission and failures, and streams that play whatever the test
// hands to deliver() through the same callbacks a real input uses.
// Thread-safe: deliver() may run on a test's "audio" thread while another
// thread opens and releases streams.

#include <atomic>
#include <map>
#include <mutex>
#include <span>

#include "platform/microphone.h"

namespace platform {

class MicrophoneFake final : public Microphone {
 public:
  struct Device {
    InputDevice info;
    StreamConfig config;
  };

  // Scenario, set by the test before use (guarded by the same lock).
  void set_devices(std::vector<Device> devices);
  void set_default(std::optional<std::uint32_t> handle);
  void set_permission(int status);
  // What request_permission answers: the new status, or a failure text.
  void set_request_answer(std::expected<int, std::string> answer);
  void fail_listing(bool fail);
  void fail_config(bool fail);
  void fail_open(bool fail);
  void fail_start(bool fail);

  // Plays one buffer through the running stream's data callback, on the
  // calling thread. False when no stream is running.
  template <typename T, std::size_t N>
  bool deliver(std::span<const T, N> samples) {
    return deliver_raw(samples.data(), samples.size());
  }
  bool deliver_raw(const void* samples, std::size_t count);
  // Reports a stream error (for example an unplugged device) through the
  // running stream's error callback. False when no stream is running.
  bool lose_device();

  bool running() const;
  int permission_requests() const;
  int streams_opened() const;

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
  class Stream;
  friend class Stream;

  mutable std::mutex mutex_;
  std::vector<Device> devices_;
  std::optional<std::uint32_t> default_;
  int permission_ = authorized;
  std::expected<int, std::string> request_answer_ = authorized;
  bool fail_listing_ = false;
  bool fail_config_ = false;
  bool fail_open_ = false;
  bool fail_start_ = false;
  int permission_requests_ = 0;
  int streams_opened_ = 0;
  // The stream whose callbacks deliver() drives; set while started.
  Stream* running_ = nullptr;
};

}  // namespace platform
