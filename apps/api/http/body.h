// Bodies as a stream of frames: request bodies, and answer bodies that are pulled in chunks instead
// of held in memory. A reader asks for the next frame with a deadline, so layers can bound how long
// a body may stay silent (idle deadlines) and how many bytes it may carry (length caps) without
// copying it. A body is read by one thread at a time.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/fs/file.h"

namespace http {

struct Frame {
  enum class Kind { data, trailers, end };
  Kind kind = Kind::end;
  std::string data;  // Kind::data
  std::vector<std::pair<std::string, std::string>> trailers;  // Kind::trailers
};

struct BodyError {
  enum class Kind { read, timed_out, length_limit };
  Kind kind = Kind::read;
  std::string message;
};

// What a read gives: a frame, nothing yet (the deadline came first), or an error.
using Pull = std::expected<std::optional<Frame>, BodyError>;

class Body {
 public:
  virtual ~Body() = default;
  // The next frame. Blocks until a frame or an error is there, or `deadline` passes (nullopt).
  // After Kind::end or an error, later calls repeat Kind::end or the error.
  virtual Pull next(base::Clock::Instant deadline) = 0;
};

inline constexpr base::Clock::Instant kNoDeadline = base::Clock::Instant::max();

// A body that holds its bytes already: one data frame (none when empty), then the end.
std::unique_ptr<Body> buffer_body(std::string bytes);
std::unique_ptr<Body> empty_body();

// Counts the bytes passing through; the frame that would make the total exceed `cap` is replaced by
// the error "length limit exceeded".
std::unique_ptr<Body> limited_body(std::unique_ptr<Body> inner, std::uint64_t cap);

// A body that must carry exactly `length` bytes: the frame that would pass it, or an end before it,
// is a read error. A puller that trusts an announced content-length thus never gets more or fewer
// bytes without also getting an error.
std::unique_ptr<Body> exact_body(std::unique_ptr<Body> inner, std::uint64_t length);

// Keeps `guard` alive until the body is dropped: a layer that must hold something (a request slot)
// for as long as a streamed answer is being read hands it to the answer's body.
std::unique_ptr<Body> holding(std::unique_ptr<Body> inner, std::shared_ptr<void> guard);

// The first `length` bytes of an open file, `chunk` bytes per data frame (fewer in the last), each
// read only when its frame is asked for. The body owns the file, so its bytes stay readable when its
// name is removed meanwhile. A failed read, or a file shorter than `length`, is the error, with
// `path` in its message. Blocks on disk I/O; ignores deadlines.
std::unique_ptr<Body> file_body(base::fs::File file, std::uint64_t length, std::filesystem::path path,
                                std::size_t chunk = 4096);

// Reads the body to its end, handing each data frame's bytes to `sink` as they come. Waits as long
// as the body's own layers allow.
std::expected<void, BodyError> drain(Body& body, const std::function<void(std::string_view)>& sink);

// Reads the whole body into memory.
std::expected<std::string, BodyError> collect(Body& body);

// A body fed by another thread, frame by frame: the in-process relay streams uploads through it,
// and tests drive slow or stalled senders with it. Waits go through the given clock.
class BodyChannel {
 public:
  explicit BodyChannel(std::shared_ptr<base::Clock> clock);

  // The reading side; call once.
  std::unique_ptr<Body> body();
  // Sending side; any thread.
  void send(std::string data);
  void finish();
  void fail(std::string message);

 private:
  struct State {
    std::shared_ptr<base::Clock> clock;
    std::mutex mutex;
    std::condition_variable_any cv;
    std::vector<Frame> frames;
    std::size_t read = 0;
    std::optional<BodyError> error;
  };
  class Reader;
  std::shared_ptr<State> state_;
};

}  // namespace http
