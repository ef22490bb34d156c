#include "platform/accessibility/accessibility_atspi.h"

#include <atspi/atspi.h>

#include <optional>

#include <algorithm>
#include <utility>
#include <vector>

#include "base/result.h"

namespace platform::accessibility {
namespace {

constexpr int kCallTimeoutMs = 500;
// The focused element is looked for among the visible elements of the application's windows; a
// bound keeps a huge document from stalling the search.
constexpr int kMostVisited = 4000;

// Owns one reference of a GObject.
template <class T>
struct Ref {
  T* p = nullptr;
  Ref() = default;
  explicit Ref(T* raw) : p(raw) {}
  Ref(const Ref&) = delete;
  Ref(Ref&& o) noexcept : p(std::exchange(o.p, nullptr)) {}
  ~Ref() {
    if (p) g_object_unref(p);
  }
  explicit operator bool() const { return p != nullptr; }
};

struct Error {
  GError* e = nullptr;
  ~Error() {
    if (e) g_error_free(e);
  }
};

bool has_state(AtspiAccessible* a, AtspiStateType state) {
  Ref<AtspiStateSet> states(atspi_accessible_get_state_set(a));
  return states && atspi_state_set_contains(states.p, state);
}

AtspiAccessible* accessible(const Element& element) {
  return static_cast<AtspiAccessible*>(const_cast<void*>(element.handle.get()));
}

Element element_of(AtspiAccessible* a) {
  auto* object = ATSPI_OBJECT(a);
  std::string identity = object->app && object->app->bus_name ? object->app->bus_name : "";
  identity += object->path ? object->path : "";
  g_object_ref(a);
  return Element{std::move(identity), std::shared_ptr<const void>(a, [](const void* p) {
                   g_object_unref(const_cast<void*>(p));
                 })};
}

// Depth first through showing elements, active windows first; the first focused one wins.
AtspiAccessible* find_focused(AtspiAccessible* root) {
  std::vector<AtspiAccessible*> stack;  // each holds a reference
  Error error;
  const int windows = atspi_accessible_get_child_count(root, &error.e);
  for (int i = windows - 1; i >= 0; --i) {
    if (auto* w = atspi_accessible_get_child_at_index(root, i, nullptr)) stack.push_back(w);
  }
  std::stable_partition(stack.begin(), stack.end(), [](AtspiAccessible* w) { return !has_state(w, ATSPI_STATE_ACTIVE); });
  AtspiAccessible* found = nullptr;
  int visited = 0;
  while (!stack.empty() && !found && visited++ < kMostVisited) {
    AtspiAccessible* a = stack.back();
    stack.pop_back();
    Ref<AtspiStateSet> states(atspi_accessible_get_state_set(a));
    if (states && atspi_state_set_contains(states.p, ATSPI_STATE_FOCUSED)) {
      found = a;
      break;
    }
    if (states && atspi_state_set_contains(states.p, ATSPI_STATE_SHOWING)) {
      const int n = atspi_accessible_get_child_count(a, nullptr);
      for (int i = n - 1; i >= 0; --i) {
        if (auto* c = atspi_accessible_get_child_at_index(a, i, nullptr)) stack.push_back(c);
      }
    }
    g_object_unref(a);
  }
  for (auto* a : stack) g_object_unref(a);
  return found;
}

// The first selection's character offsets [start, end), or nothing when nothing is selected.
std::expected<std::optional<std::pair<int, int>>, std::string> selection(AtspiText* text) {
  if (!text) return std::unexpected(std::string(kNotExposed));
  Error error;
  const int selections = atspi_text_get_n_selections(text, &error.e);
  if (error.e) return std::unexpected(std::string(kNotExposed));
  if (selections == 0) return std::nullopt;
  AtspiRange* range = atspi_text_get_selection(text, 0, &error.e);
  if (error.e || !range) return std::unexpected(std::string(kNotExposed));
  const std::pair bounds{range->start_offset, range->end_offset};
  g_free(range);
  return bounds;
}

}  // namespace

std::shared_ptr<AtspiAccessibility> AtspiAccessibility::connect() {
  atspi_init();
  atspi_set_timeout(kCallTimeoutMs, kCallTimeoutMs);
  return std::shared_ptr<AtspiAccessibility>(new AtspiAccessibility());
}

bool AtspiAccessibility::trusted() {
  std::lock_guard lock(mutex_);
  Ref<AtspiAccessible> desktop(atspi_get_desktop(0));
  if (!desktop) return false;
  Error error;
  (void)atspi_accessible_get_child_count(desktop.p, &error.e);
  return error.e == nullptr;
}

bool AtspiAccessibility::secure_input() { return false; }

std::expected<Element, std::string> AtspiAccessibility::focused_element(std::int32_t pid) {
  std::lock_guard lock(mutex_);
  Ref<AtspiAccessible> desktop(atspi_get_desktop(0));
  if (!desktop) return std::unexpected(std::string(kNotTrusted));
  Error error;
  const int apps = atspi_accessible_get_child_count(desktop.p, &error.e);
  if (error.e) return std::unexpected(std::string(kNotTrusted));
  for (int i = 0; i < apps; ++i) {
    Ref<AtspiAccessible> app(atspi_accessible_get_child_at_index(desktop.p, i, nullptr));
    if (!app) continue;
    Error pid_error;
    if (static_cast<std::int32_t>(atspi_accessible_get_process_id(app.p, &pid_error.e)) != pid || pid_error.e) continue;
    // States change while nobody listens for the events that would keep the cache current.
    atspi_accessible_clear_cache(app.p);
    Ref<AtspiAccessible> focused(find_focused(app.p));
    if (!focused) return std::unexpected(std::string(kNoFocusedElement));
    return element_of(focused.p);
  }
  return std::unexpected(std::string(kNoApplication));
}

bool AtspiAccessibility::secure_text(const Element& element) {
  std::lock_guard lock(mutex_);
  Error error;
  const auto role = atspi_accessible_get_role(accessible(element), &error.e);
  return !error.e && role == ATSPI_ROLE_PASSWORD_TEXT;
}

std::expected<std::string, std::string> AtspiAccessibility::selected_text(const Element& element) {
  std::lock_guard lock(mutex_);
  Ref<AtspiText> text(atspi_accessible_get_text_iface(accessible(element)));
  auto bounds = TRY(selection(text.p));
  if (!bounds) return std::string();
  Error error;
  gchar* bytes = atspi_text_get_text(text.p, bounds->first, bounds->second, &error.e);
  if (error.e || !bytes) return std::unexpected(std::string(kNotExposed));
  std::string out(bytes);
  g_free(bytes);
  return out;
}

std::expected<Range, std::string> AtspiAccessibility::selected_range(const Element& element) {
  std::lock_guard lock(mutex_);
  Ref<AtspiText> text(atspi_accessible_get_text_iface(accessible(element)));
  auto bounds = TRY(selection(text.p));
  if (bounds) return Range{bounds->first, static_cast<std::int64_t>(bounds->second) - bounds->first};
  // No selection: the caret is an empty range, as a text view reports it.
  Error error;
  const int caret = atspi_text_get_caret_offset(text.p, &error.e);
  if (error.e) return std::unexpected(std::string(kNotExposed));
  return Range{caret, 0};
}

}  // namespace platform::accessibility
