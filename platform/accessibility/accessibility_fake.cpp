/*
 * Answers accessibility queries from a map of process id to focused element, with one mutex around
 * the state. The four element reads run hook() first and look at the state afterwards, so a change
 * made by the hook already shows in the read that triggered it. focused_element() hands out an
 * identity string, and later reads resolve it again through find(), so an element that has lost
 * the focus in between is not found any more.
 */
#include "platform/accessibility/accessibility_fake.h"

namespace platform::accessibility {

bool AccessibilityFake::trusted() {
  std::lock_guard lock(mutex_);
  return trusted_;
}

bool AccessibilityFake::secure_input() {
  std::lock_guard lock(mutex_);
  return secure_input_;
}

void AccessibilityFake::hook() {
  std::function<void()> f;
  {
    std::lock_guard lock(mutex_);
    ++reads_;
    f = on_read_;
  }
  // Called with the mutex released: the callback may call focus() or set_trusted(), which lock the
  // same non-recursive mutex.
  if (f) f();
}

std::expected<Element, std::string> AccessibilityFake::focused_element(std::int32_t pid) {
  hook();
  std::lock_guard lock(mutex_);
  // Trust is tested before secure input, so kNotTrusted wins when both apply.
  if (!trusted_) return std::unexpected(std::string(kNotTrusted));
  if (secure_input_) return std::unexpected(std::string(kSecureInput));
  auto it = focus_.find(pid);
  if (it == focus_.end()) return std::unexpected(std::string(kNoApplication));
  if (!it->second) return std::unexpected(it->second.error());
  // The identity carries the pid: the same element name in two processes is two elements.
  return Element{std::to_string(pid) + ":" + it->second->identity, nullptr};
}

// Returns a copy, so callers use it without the lock. After focus(7, "a") the identity "7:a"
// matches; once focus(7, "b") replaces the entry it gives nothing. Entries that hold an error are
// passed over.
std::optional<FakeElement> AccessibilityFake::find(const Element& element) {
  std::lock_guard lock(mutex_);
  for (const auto& [pid, focused] : focus_) {
    if (focused && std::to_string(pid) + ":" + focused->identity == element.identity) return *focused;
  }
  return std::nullopt;
}

bool AccessibilityFake::secure_text(const Element& element) {
  hook();
  auto found = find(element);
  return found && found->secure;
}

std::expected<std::string, std::string> AccessibilityFake::selected_text(const Element& element) {
  hook();
  auto found = find(element);
  if (!found || !found->text) return std::unexpected(std::string(kNotExposed));
  return *found->text;
}

std::expected<Range, std::string> AccessibilityFake::selected_range(const Element& element) {
  hook();
  auto found = find(element);
  if (!found) return std::unexpected(std::string(kNotExposed));
  return found->range;
}

void AccessibilityFake::set_trusted(bool trusted) {
  std::lock_guard lock(mutex_);
  trusted_ = trusted;
}

void AccessibilityFake::set_secure_input(bool on) {
  std::lock_guard lock(mutex_);
  secure_input_ = on;
}

void AccessibilityFake::focus(std::int32_t pid, std::expected<FakeElement, std::string> element) {
  std::lock_guard lock(mutex_);
  focus_.insert_or_assign(pid, std::move(element));
}

void AccessibilityFake::set_on_read(std::function<void()> hook) {
  std::lock_guard lock(mutex_);
  on_read_ = std::move(hook);
}

int AccessibilityFake::reads() const {
  std::lock_guard lock(mutex_);
  return reads_;
}

}  // namespace platform::accessibility
