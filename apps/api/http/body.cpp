#include "apps/api/http/body.h"

namespace http {
namespace {

class BufferBody final : public Body {
 public:
  explicit BufferBody(std::string bytes) : bytes_(std::move(bytes)), sent_(bytes_.empty()) {}

  Pull next(base::Clock::Instant) override {
    if (sent_) return Frame{};
    sent_ = true;
    return Frame{Frame::Kind::data, std::move(bytes_), {}};
  }

 private:
  std::string bytes_;
  bool sent_;
};

class LimitedBody final : public Body {
 public:
  LimitedBody(std::unique_ptr<Body> inner, std::uint64_t cap) : inner_(std::move(inner)), cap_(cap) {}

  Pull next(base::Clock::Instant deadline) override {
    if (failed_) return std::unexpected(over());
    auto pull = inner_->next(deadline);
    if (!pull || !*pull || (*pull)->kind != Frame::Kind::data) return pull;
    std::uint64_t size = (*pull)->data.size();
    if (size > cap_ - seen_) {
      failed_ = true;
      return std::unexpected(over());
    }
    seen_ += size;
    return pull;
  }

 private:
  static BodyError over() { return BodyError{BodyError::Kind::length_limit, "length limit exceeded"}; }

  std::unique_ptr<Body> inner_;
  std::uint64_t cap_;
  std::uint64_t seen_ = 0;
  bool failed_ = false;
};

}  // namespace

std::unique_ptr<Body> buffer_body(std::string bytes) { return std::make_unique<BufferBody>(std::move(bytes)); }
std::unique_ptr<Body> empty_body() { return buffer_body({}); }

std::unique_ptr<Body> limited_body(std::unique_ptr<Body> inner, std::uint64_t cap) {
  return std::make_unique<LimitedBody>(std::move(inner), cap);
}

std::expected<std::string, BodyError> collect(Body& body) {
  std::string out;
  for (;;) {
    auto pull = body.next(kNoDeadline);
    if (!pull) return std::unexpected(std::move(pull).error());
    if (!*pull) continue;
    Frame& frame = **pull;
    if (frame.kind == Frame::Kind::end) return out;
    if (frame.kind == Frame::Kind::data) out.append(frame.data);
  }
}

// ---- BodyChannel ----

class BodyChannel::Reader final : public Body {
 public:
  explicit Reader(std::shared_ptr<State> state) : state_(std::move(state)) {}

  Pull next(base::Clock::Instant deadline) override {
    State& s = *state_;
    std::unique_lock lock(s.mutex);
    auto ready = [&] { return s.read < s.frames.size() || s.error.has_value(); };
    if (!ready()) s.clock->wait_until(lock, s.cv, deadline, {}, ready);
    if (s.read < s.frames.size()) {
      Frame& f = s.frames[s.read];
      if (f.kind == Frame::Kind::end) return Frame{};
      ++s.read;
      return std::move(f);
    }
    if (s.error) return std::unexpected(*s.error);
    return std::optional<Frame>{};
  }

 private:
  std::shared_ptr<State> state_;
};

BodyChannel::BodyChannel(std::shared_ptr<base::Clock> clock) : state_(std::make_shared<State>()) {
  state_->clock = std::move(clock);
}

std::unique_ptr<Body> BodyChannel::body() { return std::make_unique<Reader>(state_); }

void BodyChannel::send(std::string data) {
  std::lock_guard g(state_->mutex);
  state_->frames.push_back(Frame{Frame::Kind::data, std::move(data), {}});
  state_->cv.notify_all();
}

void BodyChannel::finish() {
  std::lock_guard g(state_->mutex);
  state_->frames.push_back(Frame{});
  state_->cv.notify_all();
}

void BodyChannel::fail(std::string message) {
  std::lock_guard g(state_->mutex);
  state_->error = BodyError{BodyError::Kind::read, std::move(message)};
  state_->cv.notify_all();
}

}  // namespace http
