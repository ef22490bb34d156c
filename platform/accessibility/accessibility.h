#pragma once
// Reading another application's focused text element: what the context reader needs to capture a
// selection at the start of a dictation and to check, before replacing it, that it is unchanged;
// and what the paste procedure needs to refuse pasting into a password field.
//
// Calls block on the other application (each read bounded by the implementation's per-call
// time-out of 0.5 s) and may come from any thread; the context reader makes them from its one
// worker thread, `secure_field` is also called from the paste procedure's thread.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace platform::accessibility {

// Failure sentences the implementations share.
// No permission gates the bus on X11: it is there and answers, or it is not.
inline constexpr std::string_view kNotTrusted =
    "The desktop's accessibility bus (AT-SPI) did not answer, so selected text could not be read.";
inline constexpr std::string_view kSecureInput = "Selected text is unavailable while secure input is active.";
inline constexpr std::string_view kNoApplication = "Application context is unavailable.";
inline constexpr std::string_view kNoFocusedElement = "Focused element is unavailable.";
inline constexpr std::string_view kNotExposed = "The application does not expose this context through the accessibility bus.";
inline constexpr std::string_view kNoVerifiableSelection = "The application does not expose a verifiable text selection.";

// One accessible element of another application. Two elements are the same element when their
// identities are equal; `handle` keeps the implementation's object alive while it is held.
struct Element {
  std::string identity;
  std::shared_ptr<const void> handle;

  friend bool operator==(const Element& a, const Element& b) { return a.identity == b.identity; }
};

// A selection's place in the element's text, as the application reports it (may be negative when
// the application misreports; callers check).
struct Range {
  std::int64_t location = 0;
  std::int64_t length = 0;
  friend bool operator==(const Range&, const Range&) = default;
};

class Accessibility {
 public:
  virtual ~Accessibility() = default;

  // This process may read other applications' elements (asked without prompting the user).
  virtual bool trusted() = 0;
  // Keyboard input is being kept from other programs (a password prompt holds it).
  virtual bool secure_input() = 0;
  // The focused element of the application with that process id. Refuses with kNotTrusted,
  // kSecureInput, kNoApplication, kNoFocusedElement or kNotExposed.
  virtual std::expected<Element, std::string> focused_element(std::int32_t pid) = 0;
  // The element is a password field. False when that cannot be read.
  virtual bool secure_text(const Element& element) = 0;
  // The element's selected text as the application returns it (UTF-8 expected, unchecked).
  // Refuses with kNotExposed when there is none to read.
  virtual std::expected<std::string, std::string> selected_text(const Element& element) = 0;
  // The element's selected range. Refuses with kNotExposed when it cannot be read and
  // kNoVerifiableSelection when the application answers something else than a range.
  virtual std::expected<Range, std::string> selected_range(const Element& element) = 0;
};

// The focused element of `pid` is a password field; false whenever it cannot be read. Blocks on
// the other application; any thread.
bool secure_field(Accessibility& accessibility, std::int32_t pid);

}  // namespace platform::accessibility
