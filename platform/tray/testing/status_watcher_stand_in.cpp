// status-watcher-stand-in: a desktop status area's StatusNotifierWatcher for tests. Owns
// org.kde.StatusNotifierWatcher on the session bus, prints "watching" once it does, then
// "registered <service> <sender>" for every item that registers, and runs until it is killed.
// It also reads commands on its standard input, one a line, acting on the item registered last:
//   pixmap        prints "pixmap <width> <height> <ARGB bytes as hex>" for each of the item's
//                 IconPixmap entries, then "pixmaps <count>" ("pixmaps none" when it cannot be read)
//   activate X Y  calls the item's Activate(X, Y) and prints "activated" (or "activate failed")
#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr const char* kXml = R"xml(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  </interface>
</node>)xml";

std::vector<std::string> items;
std::vector<std::string> senders;  // beside `items`: the bus name that registered each
GDBusNodeInfo* node = nullptr;
GDBusConnection* session = nullptr;

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// Where the item registered last is: a service that is a bus name serves the usual path; one that
// is a path lives on the sender's connection.
bool last_item(std::string& bus, std::string& path) {
  if (items.empty()) return false;
  const std::string& service = items.back();
  bus = service.starts_with('/') ? senders.back() : service;
  path = service.starts_with('/') ? service : "/StatusNotifierItem";
  return true;
}

void print_pixmaps() {
  std::string bus, path;
  GVariant* reply = nullptr;
  if (last_item(bus, path))
    reply = g_dbus_connection_call_sync(session, bus.c_str(), path.c_str(), "org.freedesktop.DBus.Properties", "Get",
                                        g_variant_new("(ss)", "org.kde.StatusNotifierItem", "IconPixmap"),
                                        G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr);
  if (!reply) return say("pixmaps none");
  GVariant* boxed = nullptr;
  g_variant_get(reply, "(v)", &boxed);
  std::size_t count = 0;
  if (g_variant_is_of_type(boxed, G_VARIANT_TYPE("a(iiay)"))) {
    GVariantIter iter;
    g_variant_iter_init(&iter, boxed);
    gint32 width = 0, height = 0;
    GVariant* bytes = nullptr;
    while (g_variant_iter_next(&iter, "(ii@ay)", &width, &height, &bytes)) {
      gsize size = 0;
      const auto* data = static_cast<const unsigned char*>(g_variant_get_fixed_array(bytes, &size, 1));
      std::string hex;
      hex.reserve(size * 2);
      static constexpr char kDigits[] = "0123456789abcdef";
      for (gsize i = 0; i < size; ++i) {
        hex += kDigits[data[i] >> 4];
        hex += kDigits[data[i] & 15];
      }
      say("pixmap " + std::to_string(width) + " " + std::to_string(height) + " " + hex);
      g_variant_unref(bytes);
      ++count;
    }
  }
  g_variant_unref(boxed);
  g_variant_unref(reply);
  say("pixmaps " + std::to_string(count));
}

void activate(int x, int y) {
  std::string bus, path;
  GVariant* reply = nullptr;
  if (last_item(bus, path))
    reply = g_dbus_connection_call_sync(session, bus.c_str(), path.c_str(), "org.kde.StatusNotifierItem", "Activate",
                                        g_variant_new("(ii)", x, y), nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr,
                                        nullptr);
  if (!reply) return say("activate failed");
  g_variant_unref(reply);
  say("activated");
}

gboolean on_input(GIOChannel* channel, GIOCondition, gpointer) {
  gchar* text = nullptr;
  gsize length = 0;
  const GIOStatus status = g_io_channel_read_line(channel, &text, &length, nullptr, nullptr);
  if (status == G_IO_STATUS_EOF || status == G_IO_STATUS_ERROR) return G_SOURCE_REMOVE;  // keeps running
  if (!text) return G_SOURCE_CONTINUE;
  std::istringstream line{std::string(text, length)};
  g_free(text);
  std::string command;
  line >> command;
  if (command == "pixmap") {
    print_pixmaps();
  } else if (command == "activate") {
    int x = 0, y = 0;
    if (line >> x >> y) activate(x, y);
    else say("activate failed");
  }
  return G_SOURCE_CONTINUE;
}

void on_call(GDBusConnection* bus, const gchar* sender, const gchar*, const gchar*, const gchar* method,
             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
  const gchar* service = nullptr;
  g_variant_get(parameters, "(&s)", &service);
  if (std::string(method) == "RegisterStatusNotifierItem") {
    items.emplace_back(service);
    senders.emplace_back(sender);
    std::printf("registered %s %s\n", service, sender);
    std::fflush(stdout);
    g_dbus_connection_emit_signal(bus, nullptr, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                                  "StatusNotifierItemRegistered", g_variant_new("(s)", service), nullptr);
  }
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError**,
                      gpointer) {
  const std::string name(property);
  if (name == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
  if (name == "ProtocolVersion") return g_variant_new_int32(0);
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
  for (const auto& item : items) g_variant_builder_add(&list, "s", item.c_str());
  return g_variant_builder_end(&list);
}

}  // namespace

int main() {
  node = g_dbus_node_info_new_for_xml(kXml, nullptr);
  g_bus_own_name(
      G_BUS_TYPE_SESSION, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
      +[](GDBusConnection* bus, const gchar*, gpointer) {
        session = bus;
        static const GDBusInterfaceVTable vtable = {&on_call, &on_property, nullptr, {}};
        g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", node->interfaces[0], &vtable, nullptr,
                                          nullptr, nullptr);
      },
      +[](GDBusConnection*, const gchar*, gpointer) {
        std::printf("watching\n");
        std::fflush(stdout);
      },
      +[](GDBusConnection*, const gchar*, gpointer) {
        std::fprintf(stderr, "the watcher name is taken or the bus is gone\n");
        std::_Exit(1);
      },
      nullptr, nullptr);
  GIOChannel* input = g_io_channel_unix_new(0);
  g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), &on_input, nullptr);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop);
}
