/*
 * Finds the focused element, then asks for its kind; a failed lookup yields false.
 */
#include "platform/accessibility/accessibility.h"

namespace platform::accessibility {

bool secure_field(Accessibility& accessibility, std::int32_t pid) {
  auto element = accessibility.focused_element(pid);
  return element.has_value() && accessibility.secure_text(*element);
}

}  // namespace platform::accessibility
