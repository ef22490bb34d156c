#pragma once
// Accessibility over AT-SPI2, the desktop's accessibility bus: applications publish their element
// trees there (GTK and Qt do by default), which is what lets this process read the focused element
// of another one.
//
// What X11 cannot tell: there is no per-application trust switch (trusted means the accessibility
// bus answers) and no system-wide secure-input state (a password prompt's keyboard grab is not
// published), so secure_input is always false; password fields are still refused by their role.
//
// Each bus call is bounded by a 0.5 s time-out. libatspi keeps one connection per process and is
// not thread-safe, so calls are serialised by one lock; any thread.

#include <memory>
#include <mutex>

#include "platform/accessibility/accessibility.h"

namespace platform::accessibility {

class AtspiAccessibility final : public Accessibility {
 public:
  // Connects to the accessibility bus (through the session bus). Never fails: an unreachable bus
  // makes trusted() false and every read fail.
  static std::shared_ptr<AtspiAccessibility> connect();

  bool trusted() override;
  bool secure_input() override;
  std::expected<Element, std::string> focused_element(std::int32_t pid) override;
  bool secure_text(const Element& element) override;
  std::expected<std::string, std::string> selected_text(const Element& element) override;
  std::expected<Range, std::string> selected_range(const Element& element) override;

 private:
  AtspiAccessibility() = default;
  std::mutex mutex_;
};

}  // namespace platform::accessibility
