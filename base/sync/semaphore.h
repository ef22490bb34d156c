// A counting semaphore that never waits: permits are taken by attempts that succeed or fail at
// once. Counts cover the whole unsigned 64-bit range, so any configured limit fits. Lock-free; any
// thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

namespace base::sync {

class Semaphore {
 public:
  explicit Semaphore(std::uint64_t permits) : available_(permits) {}

  bool try_acquire();
  void release();
  std::uint64_t available() const { return available_.load(); }

 private:
  std::atomic<std::uint64_t> available_;
};

// One permit of a shared semaphore, given back when dropped.
class Permit {
 public:
  Permit() = default;
  static std::optional<Permit> try_take(std::shared_ptr<Semaphore> semaphore);
  Permit(Permit&& other) noexcept = default;
  Permit& operator=(Permit&& other) noexcept;
  ~Permit();

 private:
  explicit Permit(std::shared_ptr<Semaphore> s) : semaphore_(std::move(s)) {}
  std::shared_ptr<Semaphore> semaphore_;
};

}  // namespace base::sync
