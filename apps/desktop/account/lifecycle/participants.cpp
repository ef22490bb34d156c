/*
 * Fans each lifecycle call out to the registered participants and derives the folder an account's
 * data lives in. Every walk runs over a copy of the list, and results are merged by summing counts
 * or by or-ing failure flags.
 */
#include "apps/desktop/account/lifecycle/participants.h"

#include <fmt/format.h>

#include "base/sha256.h"

namespace account::lifecycle {

void Participants::register_participant(std::shared_ptr<Participant> participant) {
  std::lock_guard lock(mutex_);
  list_.push_back(std::move(participant));
}

// The copy lets a participant register another during a walk without deadlock; the newcomer is
// first called on the next walk.
std::vector<std::shared_ptr<Participant>> Participants::all() const {
  std::lock_guard lock(mutex_);
  return list_;
}

void Participants::suspend(const AccountKey& key) const {
  for (const auto& p : all()) p->suspend(key);
}

std::expected<LocalCopy, ParticipantFailed> Participants::local_copy(const AccountKey& key) const {
  LocalCopy sum;
  for (const auto& p : all()) {
    auto one = p->local_copy(key);
    if (!one) return std::unexpected(one.error());
    sum.items += one->items;
    sum.unsynced += one->unsynced;
  }
  return sum;
}

bool Participants::settle(const AccountKey& key, LocalCopyChoice choice) const {
  if (choice == LocalCopyChoice::leave) return false;
  bool failed = false;
  // `|=` evaluates its right side even when `failed` is already true, so a failure does not spare
  // the later participants; `||` would.
  for (const auto& p : all())
    failed |= choice == LocalCopyChoice::keep ? p->keep_local_copy(key) : p->remove_local_copy(key);
  return failed;
}

bool Participants::apply_fence(const AccountKey& key, const Fence& fence) const {
  bool failed = false;
  for (const auto& p : all()) failed |= p->apply_fence(key, fence);
  return failed;
}

std::string folder_project_id(std::string_view project_id) {
  std::string out;
  for (char c : project_id)
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-') out.push_back(c);
  return out;
}

std::filesystem::path Workspace::dir(const AccountKey& key) const {
  base::Sha256 hash;
  hash.update(key.uid);
  const auto digest = hash.finish();
  std::string hex;
  // Two digits per byte, zero-padded, so the name is always 32 characters long.
  for (std::size_t i = 0; i < 16; ++i) hex += fmt::format("{:02x}", digest[i]);
  const std::string project = folder_project_id(key.project_id);
  return project.empty() ? root_ / hex : root_ / project / hex;
}

}  // namespace account::lifecycle
