// Per-recording latency traces: named marks (whole milliseconds since the trace's start on the
// monotonic clock), a few counters and a small set of named details. One registry per service, in
// memory;
// bounded to 64 traces of 256 marks and 32 details. Best effort: nothing is reported to callers, and
// a call that cannot be honoured is dropped. Every operation takes one short lock; any thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/clock.h"
#include "base/json/document.h"
#include "base/uuid.h"

namespace latency {

struct Event {
  std::string stage;
  std::uint64_t elapsed_ms = 0;
};

struct Trace {
  base::Clock::Instant start;
  std::optional<std::uint64_t> stop_elapsed_ms;  // the first "stop_accepted" through `mark`
  std::vector<Event> events;                     // at most 256, oldest first
  std::map<std::string, base::json::Value> details;  // counters and details, at most 32
};

inline constexpr std::size_t kMaxTraces = 64;
inline constexpr std::size_t kMaxEvents = 256;
inline constexpr std::size_t kMaxDetails = 32;

// The traces of one service. Code that works on a trace directly locks `mutex` first, never while
// holding the measurement locks.
struct Registry {
  explicit Registry(std::shared_ptr<base::Clock> clock_) : clock(std::move(clock_)) {}
  std::mutex mutex;
  std::unordered_map<base::Uuid, Trace> traces;
  const std::shared_ptr<base::Clock> clock;
};

void begin(Registry& registry, const base::Uuid& recording, std::string_view stage, base::Clock::Instant at);
void mark(Registry& registry, const base::Uuid& recording, std::string_view stage);
void mark_since(Registry& registry, const base::Uuid& recording, std::string_view stage, base::Clock::Instant at);
// `wall_ms`: milliseconds since the Unix epoch; kept only from 1 s ahead to 60 s behind the clock.
void mark_at_wall(Registry& registry, const base::Uuid& recording, std::string_view stage, double wall_ms);
void count(Registry& registry, const base::Uuid& recording, std::string_view counter);
void detail(Registry& registry, const base::Uuid& recording, std::string_view name, base::json::Value value);
// The trace as a JSON value, or null without a trace (none is created).
base::json::Value snapshot(Registry& registry, const base::Uuid& recording);

// Whole milliseconds of a non-negative duration, fractions dropped.
std::uint64_t whole_ms(base::Clock::Duration d);

}  // namespace latency
