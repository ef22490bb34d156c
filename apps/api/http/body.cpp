/*
 * Implements body sources, wrappers and readers joined by one pull interface. collect calls drain,
 * which pulls the outermost body; a wrapper in turn pulls the body it owns, so limits and guards
 * stack in the order they were applied. A default Frame{} is the end frame. BodyChannel and its
 * Reader share one State under a mutex: the sending side queues frames or sets the error, and the
 * reading side waits on the condition variable for either.
 */
#include "apps/api/http/body.h"

#include <algorithm>

#include "base/fs/file.h"
#include "base/result.h"

namespace http {
namespace {

class BufferBody final : public Body {
 public:
  // sent_ is set from bytes_, not from the moved-from parameter, so bytes_ has to stay declared
  // before sent_. Empty input starts as already sent, and the first pull is then the end.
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

// Counts the bytes passing through against `cap`. An exact body also refuses to end short of it;
// there the bytes are the source's own promise, so breaking it is a read error, not a caller's
// body over its limit.
class LimitedBody final : public Body {
 public:
  LimitedBody(std::unique_ptr<Body> inner, std::uint64_t cap, bool exact)
      : inner_(std::move(inner)), cap_(cap), exact_(exact) {}

  Pull next(base::Clock::Instant deadline) override {
    // After a failure of this layer inner_ is not pulled again; otherwise a smaller later frame
    // could still pass.
    if (error_) return std::unexpected(*error_);
    auto pull = inner_->next(deadline);
    if (!pull || !*pull) return pull;
    const Frame& frame = **pull;
    if (frame.kind == Frame::Kind::end && exact_ && seen_ != cap_)
      return fail(BodyError::Kind::read, "body ended before its announced length");
    if (frame.kind != Frame::Kind::data) return pull;
    std::uint64_t size = frame.data.size();
    // seen_ never exceeds cap_, so the subtraction cannot wrap, while seen_ + size could. With
    // cap_ 4 and seen_ 4, a frame of 1 byte gives 1 > 0 and fails, but an empty frame still
    // passes.
    if (size > cap_ - seen_)
      return exact_ ? fail(BodyError::Kind::read, "body runs past its announced length")
                    : fail(BodyError::Kind::length_limit, "length limit exceeded");
    seen_ += size;
    return pull;
  }

 private:
  Pull fail(BodyError::Kind kind, std::string message) {
    error_ = BodyError{kind, std::move(message)};
    return std::unexpected(*error_);
  }

  std::unique_ptr<Body> inner_;
  std::uint64_t cap_;
  bool exact_;
  std::uint64_t seen_ = 0;
  std::optional<BodyError> error_;
};

class HoldingBody final : public Body {
 public:
  HoldingBody(std::unique_ptr<Body> inner, std::shared_ptr<void> guard)
      : guard_(std::move(guard)), inner_(std::move(inner)) {}

  Pull next(base::Clock::Instant deadline) override { return inner_->next(deadline); }

 private:
  // Declared first so it goes last: the guard outlives the body it guards.
  std::shared_ptr<void> guard_;
  std::unique_ptr<Body> inner_;
};

class FileBody final : public Body {
 public:
  FileBody(base::fs::File file, std::uint64_t length, std::filesystem::path path, std::size_t chunk)
      : file_(std::move(file)), length_(length), path_(std::move(path)), chunk_(chunk) {}

  Pull next(base::Clock::Instant) override {
    if (error_) return std::unexpected(*error_);
    // Reaching length_ ends the body without a read, so a length of 0 never touches the file.
    if (offset_ == length_) return Frame{};
    // With length_ 10 and chunk_ 3 the sizes are 3, 3, 3 and 1. chunk_ must be above zero, or
    // offset_ would stand still short of the end.
    std::string data(static_cast<std::size_t>(std::min<std::uint64_t>(chunk_, length_ - offset_)), '\0');
    auto read = file_.read_at({reinterpret_cast<std::uint8_t*>(data.data()), data.size()}, offset_);
    if (!read) {
      error_ = BodyError{BodyError::Kind::read, read.error().describe()};
      return std::unexpected(*error_);
    }
    offset_ += data.size();
    return Frame{Frame::Kind::data, std::move(data), {}};
  }

 private:
  base::fs::File file_;
  std::uint64_t length_;
  std::filesystem::path path_;
  std::size_t chunk_;
  std::uint64_t offset_ = 0;
  std::optional<BodyError> error_;
};

}  // namespace

std::unique_ptr<Body> buffer_body(std::string bytes) { return std::make_unique<BufferBody>(std::move(bytes)); }
std::unique_ptr<Body> empty_body() { return buffer_body({}); }

std::unique_ptr<Body> limited_body(std::unique_ptr<Body> inner, std::uint64_t cap) {
  return std::make_unique<LimitedBody>(std::move(inner), cap, false);
}

std::unique_ptr<Body> exact_body(std::unique_ptr<Body> inner, std::uint64_t length) {
  return std::make_unique<LimitedBody>(std::move(inner), length, true);
}

std::unique_ptr<Body> holding(std::unique_ptr<Body> inner, std::shared_ptr<void> guard) {
  return std::make_unique<HoldingBody>(std::move(inner), std::move(guard));
}

std::unique_ptr<Body> file_body(base::fs::File file, std::uint64_t length, std::filesystem::path path,
                                std::size_t chunk) {
  return std::make_unique<FileBody>(std::move(file), length, std::move(path), chunk);
}

std::expected<void, BodyError> drain(Body& body, const std::function<void(std::string_view)>& sink) {
  for (;;) {
    auto pull = body.next(kNoDeadline);
    if (!pull) return std::unexpected(std::move(pull).error());
    // A pull without a frame is not an end, so the loop asks again. Trailers frames are passed
    // over below without reaching sink.
    if (!*pull) continue;
    const Frame& frame = **pull;
    if (frame.kind == Frame::Kind::end) return {};
    if (frame.kind == Frame::Kind::data) sink(frame.data);
  }
}

std::expected<std::string, BodyError> collect(Body& body) {
  std::string out;
  TRY(drain(body, [&](std::string_view data) { out.append(data); }));
  return out;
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
    // Queued frames go out before the error, so data sent ahead of fail still arrives.
    if (s.read < s.frames.size()) {
      Frame& f = s.frames[s.read];
      // The end frame is left unconsumed: read stays on it, so later calls find it again, and a
      // frame or error added after finish is not seen.
      if (f.kind == Frame::Kind::end) return Frame{};
      ++s.read;
      // Moved out while the lock is held, because a push_back in send may relocate the vector's
      // storage.
      return std::move(f);
    }
    if (s.error) return std::unexpected(*s.error);
    return std::optional<Frame>{};
  }

 private:
  // Shared with the BodyChannel, so the reader stays usable after the channel object is gone.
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
