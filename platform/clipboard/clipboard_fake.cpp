/*
 * Keeps one list of offers and a change count under a mutex, and plays both the owner and its
 * competitors. copy() and replace() swap the list and advance the count, while paste() and read()
 * copy what they need under the lock and call providers after releasing it, so a provider may call
 * back into the clipboard.
 */
#include "platform/clipboard/clipboard_fake.h"

namespace platform::clipboard {

void FakeClipboard::copy(std::vector<std::pair<std::string, std::optional<std::string>>> types) {
  std::lock_guard lock(mutex_);
  offers_.clear();
  for (auto& [type, bytes] : types) {
    // An empty Provider tests false, so paste() and read() report no bytes for such a type while
    // types() still lists it.
    if (bytes) offers_.push_back(Offer{type, std::move(*bytes)});
    else offers_.push_back(Offer{type, Provider{}});  // offered without data
  }
  ++count_;
}

std::optional<std::string> FakeClipboard::paste(const std::string& type) {
  Provider provider;
  {
    std::lock_guard lock(mutex_);
    for (const auto& offer : offers_) {
      if (offer.type != type) continue;
      if (auto* bytes = std::get_if<std::string>(&offer.data)) return *bytes;
      provider = std::get<Provider>(offer.data);
      break;
    }
  }
  // Outside the lock, as a real reader's request reaches the owner on another thread.
  if (!provider) return std::nullopt;
  return provider(type);
}

std::vector<std::string> FakeClipboard::types() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& offer : offers_) out.push_back(offer.type);
  return out;
}

void FakeClipboard::lose_next_replace() {
  std::lock_guard lock(mutex_);
  lose_next_ = true;
}

void FakeClipboard::on_replace(std::function<void()> hook) {
  std::lock_guard lock(mutex_);
  hook_ = std::move(hook);
}

std::uint64_t FakeClipboard::change_count() {
  std::lock_guard lock(mutex_);
  return count_;
}

std::pair<bool, std::uint64_t> FakeClipboard::replace(std::vector<Offer> offers) {
  std::function<void()> hook;
  std::uint64_t kept = 0;
  {
    std::lock_guard lock(mutex_);
    offers_ = std::move(offers);
    kept = ++count_;
    if (lose_next_) {
      lose_next_ = false;
      // With a count of 4, kept becomes 5 and this moves the count to 6, so the call returns
      // {false, 5}.
      ++count_;
    }
    hook = hook_;
  }
  // Runs unlocked so that it can call copy(); the count is compared only afterwards, which makes
  // such a copy a lost race.
  if (hook) hook();
  std::lock_guard lock(mutex_);
  return {count_ == kept, kept};
}

std::optional<Content> FakeClipboard::read(std::size_t max_bytes) {
  std::vector<Offer> offers;
  {
    std::lock_guard lock(mutex_);
    offers = offers_;
  }
  if (offers.empty()) return std::nullopt;
  Content content;
  std::size_t total = 0;
  for (const auto& offer : offers) {
    std::optional<std::string> bytes;
    if (auto* b = std::get_if<std::string>(&offer.data)) bytes = *b;
    else if (const auto& provider = std::get<Provider>(offer.data)) bytes = provider(offer.type);
    if (bytes) {
      total += bytes->size();
      // The limit covers the sum: with 10 allowed, 6 and 4 bytes pass, and one byte more discards
      // the whole result.
      if (total > max_bytes) return std::nullopt;
    }
    content.types.emplace_back(offer.type, std::move(bytes));
  }
  return content;
}

}  // namespace platform::clipboard
