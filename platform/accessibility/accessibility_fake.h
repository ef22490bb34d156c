#pragma once
// In-memory accessibility for tests: per process, the focused element a test describes, with its
// selection, and the trust and secure-input switches. Tests change it between calls and from the
// `on_read` hook, which runs before every element read (to change things in the middle of a
// capture). Thread-safe.

#include <functional>
#include <map>
#include <mutex>
#include <optional>

#include "platform/accessibility/accessibility.h"

namespace platform::accessibility {

struct FakeElement {
  std::string identity = "element-1";
  bool secure = false;
  // Nothing: the selected text cannot be read.
  std::optional<std::string> text;
  std::expected<Range, std::string> range = Range{};
};

class AccessibilityFake final : public Accessibility {
 public:
  bool trusted() override;
  bool secure_input() override;
  std::expected<Element, std::string> focused_element(std::int32_t pid) override;
  bool secure_text(const Element& element) override;
  std::expected<std::string, std::string> selected_text(const Element& element) override;
  std::expected<Range, std::string> selected_range(const Element& element) override;

  void set_trusted(bool trusted);
  void set_secure_input(bool on);
  // The focused element of `pid`, or the sentence its lookup fails with.
  void focus(std::int32_t pid, std::expected<FakeElement, std::string> element);
  void set_on_read(std::function<void()> hook);
  int reads() const;

 private:
  std::optional<FakeElement> find(const Element& element);
  void hook();

  mutable std::mutex mutex_;
  bool trusted_ = true;
  bool secure_input_ = false;
  std::map<std::int32_t, std::expected<FakeElement, std::string>> focus_;
  std::function<void()> on_read_;
  int reads_ = 0;
};

}  // namespace platform::accessibility
