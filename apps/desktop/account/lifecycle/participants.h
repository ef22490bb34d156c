// How per-account local stores take part in the account lifecycle: they learn when an account's
// session ends (suspend), say what local data of an account they hold (local_copy), act on the
// user's choice when the account leaves this device (keep or remove), and apply a fence after a
// cloud deletion. Participants are shared, thread-safe objects; the list calls them outside its lock,
// in registration order, on the caller's thread.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "apps/desktop/account/types.h"

namespace account::lifecycle {

// What happens to an account's synchronised copies on this device when the account leaves it.
enum class LocalCopyChoice { leave, keep, remove };
enum class Category { settings, dictionary, transcripts };

struct LocalCopy {
  std::uint64_t items = 0;     // synchronised items of the account held here
  std::uint64_t unsynced = 0;  // local changes not yet uploaded
  friend bool operator==(const LocalCopy&, const LocalCopy&) = default;
};

struct Fence {
  Category category = Category::settings;
  std::uint64_t generation = 0;
  bool everywhere = false;
};

// A participant could not count its copies; `word` says why in the sync status words ("offline", ...).
struct ParticipantFailed {
  std::string word;
};

class Participant {
 public:
  virtual ~Participant() = default;
  virtual void suspend(const AccountKey& key) = 0;
  virtual std::expected<LocalCopy, ParticipantFailed> local_copy(const AccountKey& key) = 0;
  // These three answer true when they failed.
  virtual bool keep_local_copy(const AccountKey& key) = 0;
  virtual bool remove_local_copy(const AccountKey& key) = 0;
  virtual bool apply_fence(const AccountKey& key, const Fence& fence) = 0;
};

class Participants {
 public:
  void register_participant(std::shared_ptr<Participant> participant);
  std::vector<std::shared_ptr<Participant>> all() const;

  void suspend(const AccountKey& key) const;
  // The sums of every participant's counts; the first failure ends the walk.
  std::expected<LocalCopy, ParticipantFailed> local_copy(const AccountKey& key) const;
  // `leave` calls nobody; `keep` and `remove` call every participant even after a failure. True when
  // any failed.
  bool settle(const AccountKey& key, LocalCopyChoice choice) const;
  bool apply_fence(const AccountKey& key, const Fence& fence) const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<Participant>> list_;
};

// The root of the per-account folders (the data root's `Accounts`).
class Workspace {
 public:
  explicit Workspace(std::filesystem::path root) : root_(std::move(root)) {}
  // root / the project id with only a-z, 0-9 and "-" kept / the first 16 bytes of SHA-256 of the
  // uid in lower-case hex (root / hex when nothing of the project id is kept). Creates nothing.
  std::filesystem::path dir(const AccountKey& key) const;
  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
};

// The project id with only a-z, 0-9 and "-" kept, in their order.
std::string folder_project_id(std::string_view project_id);

}  // namespace account::lifecycle

template <>
struct base::json::Enum<account::lifecycle::LocalCopyChoice> {
  static constexpr std::array<std::string_view, 3> names = {"leave", "keep", "remove"};
};
template <>
struct base::json::Enum<account::lifecycle::Category> {
  static constexpr std::array<std::string_view, 3> names = {"settings", "dictionary", "transcripts"};
};
template <>
struct base::json::Record<account::lifecycle::LocalCopy> {
  static constexpr std::string_view name = "LocalCopy";
  static constexpr bool object_only = true;
  static constexpr auto fields = std::make_tuple(field("items", &account::lifecycle::LocalCopy::items),
                                                 field("unsynced", &account::lifecycle::LocalCopy::unsynced));
};
