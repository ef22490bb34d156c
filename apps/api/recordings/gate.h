// The recording store's maintenance gate: a shared/exclusive lock that is only ever tried, never
// waited for. Upload traffic holds it shared; deletion, imports, resumable starts and finishes and
// history maintenance hold it exclusively, so each side is refused while the other runs.
// Thread-safe; a hold may be released on any thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

namespace recordings {

class MaintenanceGate {
 public:
  // Room for this many shared holders at once.
  static constexpr std::uint32_t kMaxShared = 536'870'911;

  class Hold {
   public:
    Hold(Hold&& other) noexcept : gate_(other.gate_), exclusive_(other.exclusive_) { other.gate_ = nullptr; }
    Hold& operator=(Hold&&) = delete;
    Hold(const Hold&) = delete;
    ~Hold();

   private:
    friend class MaintenanceGate;
    Hold(MaintenanceGate* gate, bool exclusive) : gate_(gate), exclusive_(exclusive) {}
    MaintenanceGate* gate_;
    bool exclusive_;
  };

  // A shared hold, or nothing while an exclusive holder runs (or the shared count is full).
  std::optional<Hold> try_shared();
  // The exclusive hold, or nothing while anybody holds the gate.
  std::optional<Hold> try_exclusive();

 private:
  std::mutex mutex_;
  std::uint32_t shared_ = 0;
  bool exclusive_ = false;
};

}  // namespace recordings
