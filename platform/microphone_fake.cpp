#include "platform/microphone_fake.h"

#include <algorithm>

namespace platform {

class MicrophoneFake::Stream final : public InputStream {
 public:
  Stream(MicrophoneFake& owner, DataCallback on_data, ErrorCallback on_error)
      : owner_(owner), on_data_(std::move(on_data)), on_error_(std::move(on_error)) {}

  ~Stream() override {
    // Taking the lock waits for a buffer in flight, as a real input's stop does.
    std::lock_guard lock(owner_.mutex_);
    if (owner_.running_ == this) owner_.running_ = nullptr;
  }

  std::expected<void, std::string> start() override {
    std::lock_guard lock(owner_.mutex_);
    if (owner_.fail_start_) return std::unexpected("start refused");
    owner_.running_ = this;
    return {};
  }

  MicrophoneFake& owner_;
  DataCallback on_data_;
  ErrorCallback on_error_;
};

void MicrophoneFake::set_devices(std::vector<Device> devices) {
  std::lock_guard lock(mutex_);
  devices_ = std::move(devices);
}
void MicrophoneFake::set_default(std::optional<std::uint32_t> handle) {
  std::lock_guard lock(mutex_);
  default_ = handle;
}
void MicrophoneFake::set_permission(int status) {
  std::lock_guard lock(mutex_);
  permission_ = status;
}
void MicrophoneFake::set_request_answer(std::expected<int, std::string> answer) {
  std::lock_guard lock(mutex_);
  request_answer_ = std::move(answer);
}
void MicrophoneFake::fail_listing(bool fail) {
  std::lock_guard lock(mutex_);
  fail_listing_ = fail;
}
void MicrophoneFake::fail_config(bool fail) {
  std::lock_guard lock(mutex_);
  fail_config_ = fail;
}
void MicrophoneFake::fail_open(bool fail) {
  std::lock_guard lock(mutex_);
  fail_open_ = fail;
}
void MicrophoneFake::fail_start(bool fail) {
  std::lock_guard lock(mutex_);
  fail_start_ = fail;
}

bool MicrophoneFake::deliver_raw(const void* samples, std::size_t count) {
  std::lock_guard lock(mutex_);
  if (running_ == nullptr) return false;
  running_->on_data_(samples, count);
  return true;
}

bool MicrophoneFake::lose_device() {
  std::lock_guard lock(mutex_);
  if (running_ == nullptr) return false;
  running_->on_error_();
  return true;
}

bool MicrophoneFake::running() const {
  std::lock_guard lock(mutex_);
  return running_ != nullptr;
}
int MicrophoneFake::permission_requests() const {
  std::lock_guard lock(mutex_);
  return permission_requests_;
}
int MicrophoneFake::streams_opened() const {
  std::lock_guard lock(mutex_);
  return streams_opened_;
}

std::expected<std::vector<InputDevice>, std::string> MicrophoneFake::devices() {
  std::lock_guard lock(mutex_);
  if (fail_listing_) return std::unexpected("listing refused");
  std::vector<InputDevice> out;
  for (const Device& d : devices_) out.push_back(d.info);
  return out;
}

std::optional<InputDevice> MicrophoneFake::default_input() {
  std::lock_guard lock(mutex_);
  for (const Device& d : devices_) {
    if (default_ == d.info.handle) return d.info;
  }
  return std::nullopt;
}

std::expected<StreamConfig, std::string> MicrophoneFake::default_config(std::uint32_t device) {
  std::lock_guard lock(mutex_);
  auto it = std::find_if(devices_.begin(), devices_.end(),
                         [&](const Device& d) { return d.info.handle == device; });
  if (fail_config_ || it == devices_.end()) return std::unexpected("no configuration");
  return it->config;
}

std::expected<std::unique_ptr<InputStream>, std::string> MicrophoneFake::open(
    std::uint32_t, const StreamConfig&, DataCallback on_data, ErrorCallback on_error) {
  std::lock_guard lock(mutex_);
  if (fail_open_) return std::unexpected("open refused");
  ++streams_opened_;
  return std::make_unique<Stream>(*this, std::move(on_data), std::move(on_error));
}

int MicrophoneFake::permission() {
  std::lock_guard lock(mutex_);
  return permission_;
}

std::expected<int, std::string> MicrophoneFake::request_permission() {
  std::lock_guard lock(mutex_);
  ++permission_requests_;
  if (request_answer_.has_value()) permission_ = *request_answer_;
  return request_answer_;
}

}  // namespace platform
