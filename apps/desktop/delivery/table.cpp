/*
 * Keeps a short queue of dictation sessions, oldest first, and answers whether and where a
 * session's text may go. start() adds an entry with a rising sequence number, and captured() and
 * canceled() set the flags that eligible() reads. The number eligible() returns can be passed to
 * newer_than() to learn whether a later session exists. Delivered jobs are kept apart from the
 * sessions and outlast them.
 */
#include "apps/desktop/delivery/table.h"

#include <algorithm>

namespace shell::delivery {

const Live* Delivery::find(std::string_view session) const {
  auto it = std::find_if(live_.begin(), live_.end(), [&](const Live& l) { return l.session_id == session; });
  return it == live_.end() ? nullptr : &*it;
}

Live* Delivery::find(std::string_view session) {
  return const_cast<Live*>(std::as_const(*this).find(session));
}

// Starting a known session again replaces only its start target; its number, flags and place in
// the queue stay.
void Delivery::start(std::string_view session, std::optional<Target> target) {
  if (Live* live = find(session)) {
    live->start_target = target;
    return;
  }
  // Numbers begin at 1. A 33rd entry pushes out the oldest, which is then no longer eligible.
  live_.push_back(Live{.start_target = target, .stop_target = std::nullopt, .session_id = std::string(session),
                       .seq = ++next_seq_, .captured = false, .canceled = false});
  while (live_.size() > kKept) live_.pop_front();
}

void Delivery::captured(std::string_view session) {
  if (!find(session)) start(session, std::nullopt);
  // Eviction cannot take the entry just appended: it is the newest.
  find(session)->captured = true;
}

void Delivery::canceled(std::string_view session) {
  if (Live* live = find(session)) live->canceled = true;
}

void Delivery::forget(std::string_view session) {
  // A captured session stays, even when asked to be forgotten.
  std::erase_if(live_, [&](const Live& l) { return l.session_id == session && !l.captured; });
}

bool Delivery::wanted(std::string_view session) const { return eligible(session).has_value(); }

std::optional<std::uint64_t> Delivery::eligible(std::string_view session) const {
  const Live* live = find(session);
  if (!live || !live->captured || live->canceled) return std::nullopt;
  return live->seq;
}

std::optional<Target> Delivery::target(std::string_view session) const {
  const Live* live = find(session);
  return live ? live->start_target : std::nullopt;
}

std::optional<Target> Delivery::insertion_target(std::string_view session, bool prefer_stop) const {
  const Live* live = find(session);
  if (!live) return std::nullopt;
  if (prefer_stop && live->stop_target) return live->stop_target;
  return live->start_target;
}

void Delivery::stopped(std::string_view session, const Target& target) {
  if (Live* live = find(session)) live->stop_target = target;
}

// insert() reports false for an id already present.
bool Delivery::mark_delivered(const base::Uuid& job) { return delivered_.insert(job).second; }

bool Delivery::newer_than(std::uint64_t seq) const {
  return std::any_of(live_.begin(), live_.end(), [&](const Live& l) { return l.seq > seq; });
}

}  // namespace shell::delivery
