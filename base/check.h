// Invariants. PZ_CHECK(cond) or PZ_CHECK(cond, "why") aborts the process in every build when `cond`
// is false, after writing file:line, the condition's text and the message to stderr: for programming
// errors that must not go on, never for input a user or peer can send. PZ_DCHECK is the same in
// builds without NDEBUG and compiles to nothing otherwise, though its argument still has to compile.
//
// ThreadChecker stands behind every "this thread only" contract: made on the owning thread (or
// detached, binding to the first thread that asks), is_current() says whether the caller is that
// thread; PZ_DCHECK_ON(checker) asserts it. Any thread may ask.
#pragma once

#include <atomic>
#include <string_view>
#include <thread>

namespace base {

// Whether PZ_DCHECK checks in this translation unit (internal linkage, so a test may differ).
#ifdef NDEBUG
constexpr bool kDchecksOn = false;
#else
constexpr bool kDchecksOn = true;
#endif

namespace internal {
// Writes the failure to stderr and aborts. Never returns.
[[noreturn]] void check_failed(const char* file, int line, const char* condition,
                               std::string_view message = {}) noexcept;
}  // namespace internal

class ThreadChecker {
 public:
  struct Detached {};

  // Bound to the calling thread.
  ThreadChecker() noexcept : owner_(std::this_thread::get_id()) {}
  // Bound to the first thread that calls is_current(): for an object made on one thread and then
  // handed to the thread that owns it from then on.
  explicit ThreadChecker(Detached) noexcept {}

  // True on the bound thread; a detached checker binds to the caller and answers true.
  bool is_current() const noexcept {
    const auto self = std::this_thread::get_id();
    auto owner = owner_.load(std::memory_order_relaxed);
    if (owner == std::thread::id{} && owner_.compare_exchange_strong(owner, self, std::memory_order_relaxed))
      return true;
    return owner == self;
  }

  // Forgets the bound thread: the next caller of is_current() becomes the owner.
  void detach() noexcept { owner_.store(std::thread::id{}, std::memory_order_relaxed); }

 private:
  mutable std::atomic<std::thread::id> owner_{};
};

}  // namespace base

#define PZ_CHECK(cond, ...)                       \
  (static_cast<bool>(cond) ? static_cast<void>(0) \
                           : ::base::internal::check_failed(__FILE__, __LINE__, #cond __VA_OPT__(, ) __VA_ARGS__))

#ifdef NDEBUG
// Never evaluated, but type-checked, so a DCHECK cannot rot in release-only builds.
#define PZ_DCHECK(cond, ...) (true ? static_cast<void>(0) : PZ_CHECK(cond __VA_OPT__(, ) __VA_ARGS__))
#else
#define PZ_DCHECK(cond, ...) PZ_CHECK(cond __VA_OPT__(, ) __VA_ARGS__)
#endif

// Asserts (in builds with DCHECKs) that the caller runs on `checker`'s thread.
#define PZ_DCHECK_ON(checker) PZ_DCHECK((checker).is_current(), "called off its owning thread")
