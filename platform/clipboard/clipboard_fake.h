// The clipboard in memory. Tests play other applications: copy() takes the clipboard as another
// owner would, paste() reads it as a target application would (calling providers). Thread-safe.
#pragma once

#include <mutex>

#include "platform/clipboard/clipboard.h"

namespace platform::clipboard {

class FakeClipboard final : public Clipboard {
 public:
  // Another application copies: the types and bytes given, the change count moves.
  void copy(std::vector<std::pair<std::string, std::optional<std::string>>> types);
  // Another application reads `type`; nothing when it is not offered.
  std::optional<std::string> paste(const std::string& type);
  // The types offered now, with bytes (providers asked as a reader would not be: no side effect).
  std::vector<std::string> types() const;
  // Makes the next replace() lose the race against another owner.
  void lose_next_replace();
  // Called inside every replace(), after the clipboard was taken: lets a test copy in between.
  void on_replace(std::function<void()> hook);

  std::uint64_t change_count() override;
  std::pair<bool, std::uint64_t> replace(std::vector<Offer> offers) override;
  std::optional<Content> read(std::size_t max_bytes) override;

 private:
  mutable std::mutex mutex_;
  std::vector<Offer> offers_;
  std::uint64_t count_ = 1;
  bool lose_next_ = false;
  std::function<void()> hook_;
};

}  // namespace platform::clipboard
