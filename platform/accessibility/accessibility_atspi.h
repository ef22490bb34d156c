#pragma once
// Accessibility over AT-SPI2, the desktop's accessibility bus: applications publish their element
// trees there (GTK and Qt do by default), which is what lets this process read the focused element
// of another one.
//
// What X11 cannot tell: there is no per-application trust switch (trusted means the accessibility
// bus answers) and no system-wide secure-input state (a password prompt's keyboard grab is not
// published), so secure_input is always false; password fields are still refused by their role.
//
// Each bus call is bounded by a 0.5 s time-out. The layer keeps a bus connection of its own, read
// on GDBus's thread, so a call from any thread gets its reply as soon as it arrives, whatever the
// main loop is doing. Calls are serialised by one lock; any thread.

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/accessibility/accessibility.h"

namespace platform::accessibility {

struct AtspiBus;

class AtspiAccessibility final : public Accessibility {
 public:
  // Finds the accessibility bus through the session bus, at the first call and again at every
  // call until it answers. Never fails: an unreachable bus makes trusted() false and every read
  // fail.
  static std::shared_ptr<AtspiAccessibility> connect();
  ~AtspiAccessibility() override;

  bool trusted() override;
  bool secure_input() override;
  std::expected<Element, std::string> focused_element(std::int32_t pid) override;
  bool secure_text(const Element& element) override;
  std::expected<std::string, std::string> selected_text(const Element& element) override;
  std::expected<Range, std::string> selected_range(const Element& element) override;

 private:
  AtspiAccessibility();
  // The connection, made on first use; null while the bus cannot be reached. Under the lock.
  AtspiBus* bus();
  std::expected<std::optional<std::pair<int, int>>, std::string> selection(const Element& element);

  std::mutex mutex_;
  std::unique_ptr<AtspiBus> bus_;
};

}  // namespace platform::accessibility
