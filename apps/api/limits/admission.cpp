/*
 * Limits what a request may occupy: a slot, a number of body bytes, and time without data.
 * `Admission` holds the figures worked out once from configuration, and `admit` applies them to a
 * request before the router's next handler runs. The request body is wrapped in `IdleBody` and
 * then in the byte cap, so the handler reads through both.
 */
#include "apps/api/limits/admission.h"
#include "apps/api/transcription/error.h"

#include "apps/api/http/error_response.h"
#include "apps/api/limits/errors.h"

namespace limits::admission {

std::expected<std::shared_ptr<Admission>, transcription::ApiError> Admission::from(
    const Limits::Lookup& lookup, std::shared_ptr<base::Clock> clock) {
  // The limit variables are read first, so their error is the one returned when the upload size is
  // wrong too.
  auto limits = Limits::from(lookup);
  if (!limits) return std::unexpected(std::move(limits).error());
  auto upload = upload_max(lookup);
  if (!upload) return std::unexpected(std::move(upload).error());
  return create(*limits, *upload, Concurrency::service, std::move(clock));
}

std::expected<std::uint64_t, transcription::ApiError> upload_max(const Limits::Lookup& lookup) {
  // Unlike the limit variables, a value that is not Unicode counts as unset here.
  auto text = lookup("QUILLO_MAX_UPLOAD_BYTES");
  if (!text || !valid_utf8(*text)) return kDefaultUploadMax;
  auto value = parse_count(*text);
  // Zero is a configuration error, not a way to switch uploads off.
  if (!value || *value == 0)
    return std::unexpected(transcription::failure(transcription::ErrorCode::rate_limited,
                                                  "Invalid QUILLO_MAX_UPLOAD_BYTES configuration.", transcription::Retry::yes));
  return *value;
}

std::shared_ptr<Admission> Admission::create(const Limits& limits, std::uint64_t upload_max, Concurrency concurrency,
                                             std::shared_ptr<base::Clock> clock) {
  std::uint64_t uploads =
      concurrency == Concurrency::device ? limits.device_upload_concurrency : limits.upload_concurrency;
  std::shared_ptr<Admission> a(new Admission());
  // An upload concurrency of 3 gives 12 slots. The comparison comes before the multiplication,
  // which could otherwise wrap to a small number.
  a->slots_ = std::make_shared<base::sync::Semaphore>(uploads > UINT64_MAX / 4 ? UINT64_MAX : uploads * 4);
  // The cap is 65536 bytes above the configured upload size: the default 1073741824 becomes
  // 1073807360.
  a->upload_cap_ = upload_max > UINT64_MAX - 65'536 ? UINT64_MAX : upload_max + 65'536;
  a->idle_ = limits.upload_idle;
  a->clock_ = std::move(clock);
  return a;
}

// Method and path must match exactly; a GET on the recordings path, or a trailing slash, gets the
// default cap.
std::uint64_t Admission::cap_for(std::string_view method, std::string_view path) const {
  if (method == "POST" && path == "/api/v1/recordings") return upload_cap_;
  if (method == "POST" && path == "/api/v1/transcriptions/preview") return kPreviewCap;
  return kDefaultCap;
}

::http::Response admit(const std::shared_ptr<Admission>& admission, ::http::Request& request,
                       const ::http::Handler& next) {
  // Taken before the body is touched, so a refused request costs no reading. `slot` is local, so
  // unless a stream takes it over, it is given up when this function returns.
  auto slot = base::sync::Permit::try_take(admission->slots_);
  if (!slot) return ::http::response_error(busy("Request slots are full; retry later."));
  auto idle = std::make_unique<IdleBody>(std::move(request.body), admission->clock_, admission->idle_);
  request.body = ::http::limited_body(std::move(idle), admission->cap_for(request.method, request.path));
  ::http::Response response = next(request);
  // A streamed answer is still being served while its body is read, so the slot goes with the body.
  if (response.stream)
    response.stream = ::http::holding(std::move(response.stream), std::make_shared<base::sync::Permit>(std::move(*slot)));
  return response;
}

::http::Middleware layer(std::shared_ptr<Admission> admission) {
  // The lambda owns a share of the admission, which therefore lives as long as the middleware.
  return [admission = std::move(admission)](::http::Request& request, const ::http::Handler& next) {
    return admit(admission, request, next);
  };
}

// `timer_` is computed from `clock_` and `idle_`, so it must stay declared after them.
IdleBody::IdleBody(std::unique_ptr<::http::Body> inner, std::shared_ptr<base::Clock> clock, std::chrono::seconds idle)
    : inner_(std::move(inner)), clock_(std::move(clock)), idle_(idle), timer_(clock_->now() + idle_) {}

::http::Pull IdleBody::next(base::Clock::Instant deadline) {
  for (;;) {
    if (clock_->now() >= timer_)
      return std::unexpected(::http::BodyError{::http::BodyError::Kind::timed_out, "request body idle deadline"});
    // Waits no longer than the nearer of the two limits. With 30 s idle and a caller's deadline 40
    // s away, the inner read returns without a frame at 30 s, and the next pass reports the
    // timeout.
    auto pull = inner_->next(std::min(deadline, timer_));
    if (!pull) return pull;
    if (!*pull) {
      if (clock_->now() >= deadline) return pull;
      continue;  // the timer woke us: the next pass reports the deadline
    }
    // Empty data frames and other kinds of frame are passed on but do not extend the deadline.
    if ((*pull)->kind == ::http::Frame::Kind::data && !(*pull)->data.empty()) timer_ = clock_->now() + idle_;
    return pull;
  }
}

}  // namespace limits::admission
