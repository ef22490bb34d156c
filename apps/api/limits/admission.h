// Request admission at the entrance of the service: a fixed number of request slots taken without
// waiting, a byte cap on each request body chosen by route, and an idle deadline on the body so a
// sender that stops cannot hold its slot for ever.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>

#include "apps/api/http/router.h"
#include "apps/api/limits/limits.h"
#include "base/clock.h"
#include "base/sync/semaphore.h"

namespace limits::admission {

inline constexpr std::uint64_t kDefaultCap = 2'097'152;
inline constexpr std::uint64_t kPreviewCap = 67'141'632;
inline constexpr std::uint64_t kDefaultUploadMax = 1'073'741'824;

// Which upload concurrency limit sizes an admission's slots: the service-wide one or the device one.
enum class Concurrency : bool { service, device };

// QUILLO_MAX_UPLOAD_BYTES as admission reads it: `kDefaultUploadMax` when unset or not Unicode;
// a value that is not a positive count is refused (rate_limited, retryable).
std::expected<std::uint64_t, transcription::ApiError> upload_max(const Limits::Lookup& lookup);

// Fixed when its router is built; shared by the layer and the requests in flight.
class Admission {
 public:
  // From the limit variables and QUILLO_MAX_UPLOAD_BYTES (`Limits::from`, then `upload_max`).
  static std::expected<std::shared_ptr<Admission>, transcription::ApiError> from(
      const Limits::Lookup& lookup, std::shared_ptr<base::Clock> clock);
  // Slots are 4 x the chosen upload concurrency, saturating.
  static std::shared_ptr<Admission> create(const Limits& limits, std::uint64_t upload_max, Concurrency concurrency,
                                           std::shared_ptr<base::Clock> clock);

  std::uint64_t upload_cap() const { return upload_cap_; }
  std::chrono::seconds idle_deadline() const { return idle_; }
  std::uint64_t free_slots() const { return slots_->available(); }
  // The body cap of a request by its method and path (without query).
  std::uint64_t cap_for(std::string_view method, std::string_view path) const;

 private:
  friend ::http::Response admit(const std::shared_ptr<Admission>&, ::http::Request&, const ::http::Handler&);
  Admission() = default;

  std::shared_ptr<base::sync::Semaphore> slots_;
  std::uint64_t upload_cap_ = 0;
  std::chrono::seconds idle_{30};
  std::shared_ptr<base::Clock> clock_;
};

// The middleware: refuses at once with 429 when no slot is free; otherwise caps and wraps the body,
// runs the rest of the router and frees the slot when the answer is ready, or, for a streamed
// answer, when its body is dropped. Never fails.
::http::Response admit(const std::shared_ptr<Admission>& admission, ::http::Request& request,
                       const ::http::Handler& next);
::http::Middleware layer(std::shared_ptr<Admission> admission);

// A body with an idle deadline: a read fails with "request body idle deadline" (timed out) once
// `idle` has passed since the body was wrapped or since its last non-empty data frame; the deadline
// is checked before the inner body, so waiting data does not rescue a late reader.
class IdleBody final : public ::http::Body {
 public:
  IdleBody(std::unique_ptr<::http::Body> inner, std::shared_ptr<base::Clock> clock, std::chrono::seconds idle);
  ::http::Pull next(base::Clock::Instant deadline) override;

 private:
  std::unique_ptr<::http::Body> inner_;
  std::shared_ptr<base::Clock> clock_;
  base::Clock::Duration idle_;
  base::Clock::Instant timer_;
};

}  // namespace limits::admission
