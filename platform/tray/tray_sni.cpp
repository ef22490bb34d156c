#include "platform/tray/tray_sni.h"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <string>

#include "base/log/log.h"
#include "base/runtime/firewall.h"

namespace platform::tray {
namespace {

constexpr const char* kPath = "/StatusNotifierItem";
constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";

constexpr const char* kInterfaceXml = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

class SniTray final : public Tray {
 public:
  ~SniTray() override {
    if (watch_) g_bus_unwatch_name(watch_);
    if (bus_) {
      if (object_) g_dbus_connection_unregister_object(bus_, object_);
      if (!name_.empty())
        g_dbus_connection_call(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "ReleaseName", g_variant_new("(s)", name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                               nullptr, nullptr, nullptr);
      g_object_unref(bus_);
    }
    if (status_icon_) {
      g_signal_handler_disconnect(status_icon_, press_signal_);
      g_object_unref(status_icon_);
    }
    if (node_) g_dbus_node_info_unref(node_);
  }

  std::expected<void, std::string> install(const Icon& icon, Callbacks callbacks) override {
    icon_ = icon;
    callbacks_ = std::move(callbacks);
    if (bus_) {
      // Already on the bus: hosts read the properties anew on these signals.
      for (const char* signal : {"NewIcon", "NewTitle"})
        g_dbus_connection_emit_signal(bus_, nullptr, kPath, "org.kde.StatusNotifierItem", signal, nullptr, nullptr);
      return {};
    }
    if (!export_item()) {
      // No session bus: the XEmbed icon is the only way left.
      if (!show_status_icon(true)) return std::unexpected("The tray icon could not be shown.");
      return {};
    }
    // The watch answers first from the main loop, with the watcher there or not, and again
    // whenever it comes or goes.
    watch_ = g_bus_watch_name_on_connection(bus_, kWatcher, G_BUS_NAME_WATCHER_FLAGS_NONE, &SniTray::on_watcher,
                                            &SniTray::on_no_watcher, this, nullptr);
    return {};
  }

  void set_recording(bool on) override {
    if (recording_ == on) return;
    recording_ = on;
    if (bus_ && object_) {
      // Hosts that honour the status show the attention icon; the others read the icon anew.
      g_dbus_connection_emit_signal(bus_, nullptr, kPath, "org.kde.StatusNotifierItem", "NewStatus",
                                    g_variant_new("(s)", status()), nullptr);
      g_dbus_connection_emit_signal(bus_, nullptr, kPath, "org.kde.StatusNotifierItem", "NewIcon", nullptr, nullptr);
    }
    if (status_icon_) {
      G_GNUC_BEGIN_IGNORE_DEPRECATIONS
      gtk_status_icon_set_from_icon_name(status_icon_, shown_icon().c_str());
      G_GNUC_END_IGNORE_DEPRECATIONS
    }
  }

 private:
  const char* status() const { return recording_ ? "NeedsAttention" : "Active"; }
  const std::string& shown_icon() const { return recording_ ? icon_.recording_icon_name : icon_.icon_name; }

  bool export_item() {
    GError* error = nullptr;
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus_) return fail("no session bus", error);
    node_ = g_dbus_node_info_new_for_xml(kInterfaceXml, &error);
    if (!node_) return fail("tray interface", error);
    static const GDBusInterfaceVTable vtable = {&SniTray::on_call, &SniTray::on_property, nullptr, {}};
    object_ = g_dbus_connection_register_object(bus_, kPath, node_->interfaces[0], &vtable, this, nullptr, &error);
    if (!object_) return fail("exporting the tray item", error);
    const std::string name = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-1";
    GVariant* reply = g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName",
                                                  g_variant_new("(su)", name.c_str(), 4u /* do not queue */),
                                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (!reply) return fail("naming the tray item", error);
    g_variant_unref(reply);
    name_ = name;
    return true;
  }

  bool fail(std::string_view what, GError* error) {
    base::log::warning(std::string("tray: ") + std::string(what) + ": " + (error ? error->message : "unknown"));
    g_clear_error(&error);
    if (bus_) {
      if (object_) g_dbus_connection_unregister_object(bus_, object_);
      object_ = 0;
      g_clear_object(&bus_);
    }
    return false;
  }

  // GLib calls the entry points below from its loop: none lets an exception through.
  static void on_watcher(GDBusConnection* bus, const gchar*, const gchar*, gpointer data) noexcept {
    base::runtime::guarded("tray watcher", [&] {
      auto* self = static_cast<SniTray*>(data);
      self->show_status_icon(false);
      g_dbus_connection_call(bus, kWatcher, "/StatusNotifierWatcher", kWatcher, "RegisterStatusNotifierItem",
                             g_variant_new("(s)", self->name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
                             nullptr, &SniTray::on_registered, nullptr);
    });
  }
  static void on_registered(GObject* bus, GAsyncResult* result, gpointer) noexcept {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
    base::runtime::guarded("tray registration", [&] {
      if (reply) {
        base::log::info("tray: registered with the status notifier watcher");
      } else {
        base::log::warning(std::string("tray: the watcher refused the item: ") + (error ? error->message : "unknown"));
      }
    });
    if (reply) g_variant_unref(reply);
    g_clear_error(&error);
  }
  static void on_no_watcher(GDBusConnection*, const gchar*, gpointer data) noexcept {
    base::runtime::guarded("tray watcher gone", [&] { static_cast<SniTray*>(data)->show_status_icon(true); });
  }

  // The XEmbed icon, made on first need. False when there is no display to show it on.
  bool show_status_icon(bool visible) {
    if (!status_icon_) {
      if (!visible) return true;
      if (!gdk_display_get_default()) return false;
      G_GNUC_BEGIN_IGNORE_DEPRECATIONS
      status_icon_ = gtk_status_icon_new_from_icon_name(shown_icon().c_str());
      gtk_status_icon_set_title(status_icon_, icon_.title.c_str());
      gtk_status_icon_set_tooltip_text(status_icon_, icon_.title.c_str());
      G_GNUC_END_IGNORE_DEPRECATIONS
      press_signal_ = g_signal_connect(status_icon_, "button-press-event", G_CALLBACK(&SniTray::on_press), this);
    }
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_status_icon_set_visible(status_icon_, visible);
    G_GNUC_END_IGNORE_DEPRECATIONS
    return true;
  }

  static gboolean on_press(GtkStatusIcon*, GdkEventButton* event, gpointer data) noexcept {
    auto* self = static_cast<SniTray*>(data);
    const int scale = event->window ? gdk_window_get_scale_factor(event->window) : 1;
    const Click at{static_cast<int>(event->x_root) * scale, static_cast<int>(event->y_root) * scale};
    if (event->type != GDK_BUTTON_PRESS) return FALSE;
    if (event->button == 1) self->deliver(self->callbacks_.activate, at);
    if (event->button == 3) self->deliver(self->callbacks_.context_menu, at);
    return TRUE;
  }

  void deliver(const std::function<void(Click)>& callback, Click at) {
    if (callback) base::runtime::guarded("tray click", [&] { callback(at); });
  }

  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) noexcept {
    auto* self = static_cast<SniTray*>(data);
    const std::string_view name(method);
    if (name == "Scroll") {
      g_dbus_method_invocation_return_value(invocation, nullptr);
      return;
    }
    gint x = 0, y = 0;
    g_variant_get(parameters, "(ii)", &x, &y);
    // Answer first: the caller (the status area) need not wait while the menu opens.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (name == "Activate") self->deliver(self->callbacks_.activate, {x, y});
    if (name == "ContextMenu" || name == "SecondaryActivate") self->deliver(self->callbacks_.context_menu, {x, y});
  }

  static GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                               GError** error, gpointer data) noexcept {
    GVariant* value = nullptr;
    if (!base::runtime::guarded("tray property", [&] { value = property_value(static_cast<SniTray*>(data), property, error); }))
      g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_FAILED, "Property %s could not be read", property);
    return value;
  }
  static GVariant* property_value(SniTray* self, const gchar* property, GError** error) {
    const std::string_view name(property);
    if (name == "Category") return g_variant_new_string("ApplicationStatus");
    if (name == "Id") return g_variant_new_string(self->icon_.id.c_str());
    if (name == "Title") return g_variant_new_string(self->icon_.title.c_str());
    if (name == "Status") return g_variant_new_string(self->status());
    if (name == "WindowId") return g_variant_new_int32(0);
    if (name == "IconName") return g_variant_new_string(self->shown_icon().c_str());
    if (name == "AttentionIconName") return g_variant_new_string(self->icon_.recording_icon_name.c_str());
    if (name == "IconThemePath" || name == "OverlayIconName") return g_variant_new_string("");
    if (name == "ToolTip")
      return g_variant_new("(s@a(iiay)ss)", "", g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0),
                           self->icon_.title.c_str(), "");
    if (name == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No property %s", property);
    return nullptr;
  }

  Icon icon_;
  Callbacks callbacks_;
  GDBusConnection* bus_ = nullptr;
  GDBusNodeInfo* node_ = nullptr;
  guint object_ = 0;
  guint watch_ = 0;
  std::string name_;
  GtkStatusIcon* status_icon_ = nullptr;
  gulong press_signal_ = 0;
  bool recording_ = false;
};

}  // namespace

std::unique_ptr<Tray> create_status_notifier_tray() { return std::make_unique<SniTray>(); }

}  // namespace platform::tray
