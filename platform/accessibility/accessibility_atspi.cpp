#include "platform/accessibility/accessibility_atspi.h"

#include <atspi/atspi-constants.h>
#include <gio/gio.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

#include "base/result.h"

namespace platform::accessibility {
namespace {

constexpr int kCallTimeoutMs = 500;
// The accessibility bus and its registry are started on demand by the first client that asks:
// their first answers may take longer than an application's.
constexpr int kStartupTimeoutMs = 3000;
// The focused element is looked for among the visible elements of the application's windows; a
// bound keeps a huge document from stalling the search.
constexpr int kMostVisited = 4000;

// Owns one reference of a GLib value.
struct Variant {
  GVariant* p = nullptr;
  Variant() = default;
  explicit Variant(GVariant* raw) : p(raw) {}
  Variant(const Variant&) = delete;
  Variant(Variant&& o) noexcept : p(std::exchange(o.p, nullptr)) {}
  ~Variant() {
    if (p) g_variant_unref(p);
  }
  explicit operator bool() const { return p != nullptr; }
};

// An object on the accessibility bus: the application's bus name and the object's path.
struct Object {
  std::string bus;
  std::string path;
};

const Object& object_of(const Element& element) { return *static_cast<const Object*>(element.handle.get()); }

Element element_of(Object object) {
  std::string identity = object.bus + object.path;
  return Element{std::move(identity), std::make_shared<const Object>(std::move(object))};
}

// The accessibility bus's address: the one the session names, as every AT-SPI client finds it.
std::optional<std::string> bus_address() {
  if (const char* set = std::getenv("AT_SPI_BUS_ADDRESS"); set && *set) return std::string(set);
  GError* error = nullptr;
  GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!session) {
    g_clear_error(&error);
    return std::nullopt;
  }
  Variant reply(g_dbus_connection_call_sync(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress",
                                            nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, kStartupTimeoutMs,
                                            nullptr, &error));
  g_object_unref(session);
  if (!reply) {
    g_clear_error(&error);
    return std::nullopt;
  }
  const gchar* address = nullptr;
  g_variant_get(reply.p, "(&s)", &address);
  return std::string(address);
}

}  // namespace

// A connection of this layer's own, never the one GTK's accessibility bridge shares with the main
// loop: a call made on that one from another thread waits for its reply to be read by whichever
// thread reads the connection next, and when the main loop reads it first the caller sits out its
// whole time-out before it looks. GDBus reads on a thread of its own, so a reply wakes its caller.
struct AtspiBus {
  GDBusConnection* connection = nullptr;
  ~AtspiBus() {
    if (connection) g_object_unref(connection);
  }

  // A method's reply, or nothing when the call failed or timed out.
  Variant call(const Object& o, const char* interface, const char* method, GVariant* args, const char* reply) {
    const bool registry = o.bus == ATSPI_DBUS_NAME_REGISTRY;
    GError* error = nullptr;
    Variant out(g_dbus_connection_call_sync(connection, o.bus.c_str(), o.path.c_str(), interface, method, args,
                                            G_VARIANT_TYPE(reply), G_DBUS_CALL_FLAGS_NONE,
                                            registry ? kStartupTimeoutMs : kCallTimeoutMs, nullptr, &error));
    g_clear_error(&error);
    return out;
  }
  std::optional<std::int32_t> property_int(const Object& o, const char* interface, const char* name) {
    Variant reply = call(o, "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", interface, name), "(v)");
    if (!reply) return std::nullopt;
    Variant value(g_variant_get_child_value(reply.p, 0));
    Variant inner(g_variant_get_variant(value.p));
    if (!g_variant_is_of_type(inner.p, G_VARIANT_TYPE_INT32)) return std::nullopt;
    return g_variant_get_int32(inner.p);
  }
  std::vector<Object> children(const Object& o) {
    std::vector<Object> out;
    Variant reply = call(o, ATSPI_DBUS_INTERFACE_ACCESSIBLE, "GetChildren", nullptr, "(a(so))");
    if (!reply) return out;
    GVariantIter* iter = nullptr;
    g_variant_get(reply.p, "(a(so))", &iter);
    const gchar* bus = nullptr;
    const gchar* path = nullptr;
    while (g_variant_iter_next(iter, "(&s&o)", &bus, &path)) out.push_back(Object{bus, path});
    g_variant_iter_free(iter);
    return out;
  }
  // The object's states as the bit set AT-SPI sends (two 32-bit words), or nothing.
  std::optional<std::uint64_t> states(const Object& o) {
    Variant reply = call(o, ATSPI_DBUS_INTERFACE_ACCESSIBLE, "GetState", nullptr, "(au)");
    if (!reply) return std::nullopt;
    GVariantIter* iter = nullptr;
    g_variant_get(reply.p, "(au)", &iter);
    std::uint64_t bits = 0;
    guint32 word = 0;
    for (int i = 0; i < 2 && g_variant_iter_next(iter, "u", &word); ++i) bits |= std::uint64_t{word} << (32 * i);
    g_variant_iter_free(iter);
    return bits;
  }
  std::optional<std::uint32_t> pid_of(const std::string& bus) {
    Variant reply = call(Object{"org.freedesktop.DBus", "/org/freedesktop/DBus"}, "org.freedesktop.DBus",
                         "GetConnectionUnixProcessID", g_variant_new("(s)", bus.c_str()), "(u)");
    if (!reply) return std::nullopt;
    guint32 pid = 0;
    g_variant_get(reply.p, "(u)", &pid);
    return pid;
  }
};

namespace {

bool has(std::uint64_t states, AtspiStateType state) { return (states >> state) & 1U; }

// Depth first through showing elements, active windows first; the first focused one wins.
std::optional<Object> find_focused(AtspiBus& bus, const Object& root) {
  auto windows = bus.children(root);
  std::vector<Object> stack(windows.rbegin(), windows.rend());
  std::stable_partition(stack.begin(), stack.end(), [&](const Object& w) {
    auto s = bus.states(w);
    return !(s && has(*s, ATSPI_STATE_ACTIVE));
  });
  int visited = 0;
  while (!stack.empty() && visited++ < kMostVisited) {
    Object a = std::move(stack.back());
    stack.pop_back();
    auto s = bus.states(a);
    if (!s) continue;
    if (has(*s, ATSPI_STATE_FOCUSED)) return a;
    if (has(*s, ATSPI_STATE_SHOWING)) {
      auto children = bus.children(a);
      stack.insert(stack.end(), std::make_move_iterator(children.rbegin()), std::make_move_iterator(children.rend()));
    }
  }
  return std::nullopt;
}

}  // namespace

std::shared_ptr<AtspiAccessibility> AtspiAccessibility::connect() {
  return std::shared_ptr<AtspiAccessibility>(new AtspiAccessibility());
}

AtspiAccessibility::AtspiAccessibility() = default;
AtspiAccessibility::~AtspiAccessibility() = default;

AtspiBus* AtspiAccessibility::bus() {
  if (bus_) return bus_.get();
  // The bus may come up after this process: asked again at every call until it answers.
  auto address = bus_address();
  if (!address) return nullptr;
  GError* error = nullptr;
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address->c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (!connection) {
    g_clear_error(&error);
    return nullptr;
  }
  bus_ = std::make_unique<AtspiBus>();
  bus_->connection = connection;
  return bus_.get();
}

bool AtspiAccessibility::trusted() {
  std::lock_guard lock(mutex_);
  auto* b = bus();
  return b && b->property_int(Object{ATSPI_DBUS_NAME_REGISTRY, ATSPI_DBUS_PATH_ROOT}, ATSPI_DBUS_INTERFACE_ACCESSIBLE,
                              "ChildCount")
                  .has_value();
}

bool AtspiAccessibility::secure_input() { return false; }

std::expected<Element, std::string> AtspiAccessibility::focused_element(std::int32_t pid) {
  std::lock_guard lock(mutex_);
  auto* b = bus();
  if (!b) return std::unexpected(std::string(kNotTrusted));
  const Object desktop{ATSPI_DBUS_NAME_REGISTRY, ATSPI_DBUS_PATH_ROOT};
  if (!b->property_int(desktop, ATSPI_DBUS_INTERFACE_ACCESSIBLE, "ChildCount"))
    return std::unexpected(std::string(kNotTrusted));
  for (const auto& app : b->children(desktop)) {
    auto owner = b->pid_of(app.bus);
    if (!owner || static_cast<std::int32_t>(*owner) != pid) continue;
    auto focused = find_focused(*b, app);
    if (!focused) return std::unexpected(std::string(kNoFocusedElement));
    return element_of(std::move(*focused));
  }
  return std::unexpected(std::string(kNoApplication));
}

bool AtspiAccessibility::secure_text(const Element& element) {
  std::lock_guard lock(mutex_);
  auto* b = bus();
  if (!b) return false;
  Variant reply = b->call(object_of(element), ATSPI_DBUS_INTERFACE_ACCESSIBLE, "GetRole", nullptr, "(u)");
  if (!reply) return false;
  guint32 role = 0;
  g_variant_get(reply.p, "(u)", &role);
  return role == ATSPI_ROLE_PASSWORD_TEXT;
}

// The first selection's character offsets [start, end), or nothing when nothing is selected.
std::expected<std::optional<std::pair<int, int>>, std::string> AtspiAccessibility::selection(const Element& element) {
  auto* b = bus();
  if (!b) return std::unexpected(std::string(kNotExposed));
  const auto& o = object_of(element);
  Variant count = b->call(o, ATSPI_DBUS_INTERFACE_TEXT, "GetNSelections", nullptr, "(i)");
  if (!count) return std::unexpected(std::string(kNotExposed));
  gint32 selections = 0;
  g_variant_get(count.p, "(i)", &selections);
  if (selections == 0) return std::nullopt;
  Variant range = b->call(o, ATSPI_DBUS_INTERFACE_TEXT, "GetSelection", g_variant_new("(i)", 0), "(ii)");
  if (!range) return std::unexpected(std::string(kNotExposed));
  gint32 start = 0;
  gint32 end = 0;
  g_variant_get(range.p, "(ii)", &start, &end);
  return std::pair{static_cast<int>(start), static_cast<int>(end)};
}

std::expected<std::string, std::string> AtspiAccessibility::selected_text(const Element& element) {
  std::lock_guard lock(mutex_);
  auto bounds = TRY(selection(element));
  if (!bounds) return std::string();
  Variant reply = bus()->call(object_of(element), ATSPI_DBUS_INTERFACE_TEXT, "GetText",
                              g_variant_new("(ii)", bounds->first, bounds->second), "(s)");
  if (!reply) return std::unexpected(std::string(kNotExposed));
  const gchar* bytes = nullptr;
  g_variant_get(reply.p, "(&s)", &bytes);
  return std::string(bytes);
}

std::expected<Range, std::string> AtspiAccessibility::selected_range(const Element& element) {
  std::lock_guard lock(mutex_);
  auto bounds = TRY(selection(element));
  if (bounds) return Range{bounds->first, static_cast<std::int64_t>(bounds->second) - bounds->first};
  // No selection: the caret is an empty range, as a text view reports it.
  auto caret = bus()->property_int(object_of(element), ATSPI_DBUS_INTERFACE_TEXT, "CaretOffset");
  if (!caret) return std::unexpected(std::string(kNotExposed));
  return Range{*caret, 0};
}

}  // namespace platform::accessibility
