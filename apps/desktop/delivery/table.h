// The delivery session table: for every dictation session of this process, the application in
// front when it started and (optionally) when its capture stopped, whether the main page reported it
// capturing or canceled, and which jobs have been delivered. A dictation's text goes only to the
// application that had focus when it began, and each job is inserted at most once. Memory only: after
// a restart no earlier dictation is eligible. Not thread-safe: the shell state keeps it behind the
// delivery mutex, held for one operation (or one short sequence) at a time.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "base/uuid.h"
#include "platform/frontmost/frontmost.h"

namespace shell::delivery {

using Target = platform::frontmost::Target;

struct Live {
  std::optional<Target> start_target;
  std::optional<Target> stop_target;
  std::string session_id;
  std::uint64_t seq = 0;
  bool captured = false;
  bool canceled = false;
};

class Delivery {
 public:
  static constexpr std::size_t kKept = 32;

  // Session ids are compared byte for byte, as dispatch wrote them.
  void start(std::string_view session, std::optional<Target> target);
  void captured(std::string_view session);
  void canceled(std::string_view session);
  // Drops a session the main page refused before it ever captured.
  void forget(std::string_view session);
  bool wanted(std::string_view session) const;
  std::optional<std::uint64_t> eligible(std::string_view session) const;
  std::optional<Target> target(std::string_view session) const;
  std::optional<Target> insertion_target(std::string_view session, bool prefer_stop) const;
  // Records the stop target of an existing session; a missing one is not created.
  void stopped(std::string_view session, const Target& target);
  // Marks the job delivered; false when it already was. Keyed by the parsed id, so that another
  // spelling of the same job (upper case, braces, no hyphens) cannot paste a second time.
  bool mark_delivered(const base::Uuid& job);
  // Any session dispatched after the one with `seq`.
  bool newer_than(std::uint64_t seq) const;

  const std::deque<Live>& live() const { return live_; }

 private:
  const Live* find(std::string_view session) const;
  Live* find(std::string_view session);

  std::deque<Live> live_;  // oldest first
  std::unordered_set<base::Uuid> delivered_;
  std::uint64_t next_seq_ = 0;
};

}  // namespace shell::delivery
