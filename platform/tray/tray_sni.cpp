/*
 * Puts the item on the session bus as an object that hosts query, and falls back to a GTK status
 * icon when the bus or the watcher is absent. Installing stores the item and its painted picture,
 * exports the object, claims a bus name and then watches for the watcher, whose coming and going
 * switches between the two forms. Both forms read the same stored item and picture, so these are
 * updated before any signal goes out. Clicks from either one are turned into the same event and
 * end in one delivery function. GLib's callbacks carry a bare pointer to the tray, so the
 * destructor has to undo each registration.
 */
#include "platform/tray/tray_sni.h"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "base/log/log.h"
#include "base/runtime/firewall.h"

namespace platform::tray {
namespace {

// Registration hands the watcher only a bus name, and hosts then look for the item at this
// conventional path, so it cannot be changed on its own.
constexpr const char* kPath = "/StatusNotifierItem";
constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";

constexpr const char* kInterface = "org.kde.StatusNotifierItem";

// GDBus checks incoming calls against this description before they reach on_call or on_property. A
// property added here also needs a branch in property_value, and a method with other arguments
// than two integers needs its own case in on_call.
constexpr const char* kInterfaceXml = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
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
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// The desktop theme's text colour, which a template picture is painted in; the picture's own
// (black) when there is no display to ask. The label is asked inside a window: on its own it
// inherits no colour from the theme and reads CSS's initial one, white in GTK 3, which drew the
// ready icon white on light status areas.
GdkRGBA theme_text_colour() {
  GdkRGBA colour{0, 0, 0, 1};
  if (!gdk_display_get_default()) return colour;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget* label = gtk_label_new(nullptr);
  gtk_container_add(GTK_CONTAINER(window), label);
  gtk_style_context_get_color(gtk_widget_get_style_context(label), GTK_STATE_FLAG_NORMAL, &colour);
  // The window was never shown; destroying it takes the label inside along.
  gtk_widget_destroy(window);
  return colour;
}

// Turns a GDK colour part, nominally 0 to 1, into a byte: 0.5 gives 127.5, rounded to 128. Without
// the clamp a value of 1.2 would become 306 and wrap to 50 in the cast.
std::uint8_t channel(double value) {
  return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0, 1.0) * 255));
}

class SniTray final : public Tray {
 public:
  // The session connection is shared within the process, so dropping our reference does not close
  // it: the object and the name would outlive the tray unless withdrawn here. The watch goes
  // first, so that no watcher callback is left holding a pointer to this object. ReleaseName is
  // sent without waiting for an answer.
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
      // Both handlers carry `this`, and the icon may live on if something else still holds a
      // reference to it.
      g_signal_handler_disconnect(status_icon_, press_signal_);
      g_signal_handler_disconnect(status_icon_, release_signal_);
      g_object_unref(status_icon_);
    }
    if (node_) g_dbus_node_info_unref(node_);
  }

  std::expected<void, std::string> install(const Item& item, std::function<void(const ClickEvent&)> on_click) override {
    item_ = item;
    // Painted before anything is exported or shown, because the property reads and the status icon
    // both take the picture from here. The theme's colour is read at this moment and kept until
    // the next picture is set.
    shown_ = paint(item.icon);
    on_click_ = std::move(on_click);
    installed_ = true;
    // A held connection means an earlier install exported the item, so object, name and watch are
    // kept and only the contents change. Without one, the export is tried again from the start.
    if (bus_) {
      // Already on the bus: hosts read the properties anew on these signals.
      for (const char* signal : {"NewIcon", "NewTitle", "NewToolTip"}) emit(signal);
      update_status_icon();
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

  bool set_icon(const Image& icon) override {
    if (!installed_) return false;
    item_.icon = icon;
    shown_ = paint(icon);
    // With no bus there is no host to tell and the status icon alone counts, so the answer is
    // true. The signal carries no picture: hosts come back for IconPixmap, which is why shown_ is
    // replaced first.
    const bool told = !bus_ || emit("NewIcon");
    update_status_icon();
    return told;
  }

  bool set_tooltip(const std::string& text) override {
    if (!installed_) return false;
    item_.tooltip = text;
    const bool told = !bus_ || emit("NewToolTip");
    if (status_icon_) {
      G_GNUC_BEGIN_IGNORE_DEPRECATIONS
      gtk_status_icon_set_tooltip_text(status_icon_, text.c_str());
      G_GNUC_END_IGNORE_DEPRECATIONS
    }
    return told;
  }

 private:
  Image paint(const Image& icon) const {
    if (!icon.template_image) return icon;
    const GdkRGBA colour = theme_text_colour();
    return painted(icon, channel(colour.red), channel(colour.green), channel(colour.blue));
  }

  // Broadcasts a signal without arguments from the item's path; no destination is named, so any
  // host that listens gets it.
  bool emit(const char* signal) {
    if (!bus_ || !object_) return false;
    return g_dbus_connection_emit_signal(bus_, nullptr, kPath, kInterface, signal, nullptr, nullptr) == TRUE;
  }

  // Leaves either a complete export or no connection at all: each failing step goes through
  // fail(), which drops bus_ again. Its bus calls block the caller, the naming one for at most
  // five seconds.
  bool export_item() {
    GError* error = nullptr;
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus_) return fail("no session bus", error);
    node_ = g_dbus_node_info_new_for_xml(kInterfaceXml, &error);
    if (!node_) return fail("tray interface", error);
    static const GDBusInterfaceVTable vtable = {&SniTray::on_call, &SniTray::on_property, nullptr, {}};
    // The object is registered before the name is requested, so that whoever sees the name appear
    // finds the item already there.
    object_ = g_dbus_connection_register_object(bus_, kPath, node_->interfaces[0], &vtable, this, nullptr, &error);
    if (!object_) return fail("exporting the tray item", error);
    // The process id keeps apart the items of different processes: process 4242 asks for
    // org.kde.StatusNotifierItem-4242-1.
    const std::string name = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-1";
    GVariant* reply = g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName",
                                                  g_variant_new("(su)", name.c_str(), 4u /* do not queue */),
                                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (!reply) return fail("naming the tray item", error);
    g_variant_unref(reply);
    // Kept only after the bus has answered, since the destructor takes a name that is not empty as
    // one to release.
    name_ = name;
    return true;
  }

  // Logs the reason, frees the error and always returns false, so that a caller can return it
  // directly. The object must be unregistered while the connection is still held; clearing bus_
  // then makes install choose the status icon.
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
      // Hidden before registering, so that the two forms of the icon do not stand side by side.
      // This runs again for a watcher that restarts, which has to be told of the item anew.
      self->show_status_icon(false);
      g_dbus_connection_call(bus, kWatcher, "/StatusNotifierWatcher", kWatcher, "RegisterStatusNotifierItem",
                             g_variant_new("(s)", self->name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
                             nullptr, &SniTray::on_registered, nullptr);
    });
  }
  // Gets no pointer to the tray, so a reply that arrives after the tray is gone touches nothing of
  // it. The reply and the error are freed outside the guarded part, whatever happens while
  // logging.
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

  // The painted picture as a pixbuf that owns a copy of the pixels.
  GdkPixbuf* pixbuf() const {
    const int size = static_cast<int>(shown_.size);
    // The buffer must match the stated size exactly, or GdkPixbuf would read past its end: 32 by
    // 32 needs 4096 bytes, in rows of 128. The cast comes first so that the product is computed in
    // std::size_t, not int.
    if (size <= 0 || shown_.rgba.size() != static_cast<std::size_t>(size) * size * 4) return nullptr;
    GBytes* bytes = g_bytes_new(shown_.rgba.data(), shown_.rgba.size());
    GdkPixbuf* out = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, size, size, size * 4);
    // The pixbuf keeps its own reference to the bytes, so ours can go.
    g_bytes_unref(bytes);
    return out;
  }

  // Brings an existing status icon up to date with the stored item and does nothing before one is
  // made. A picture that pixbuf() rejects leaves the old one in place, while title and tooltip
  // still change.
  void update_status_icon() {
    if (!status_icon_) return;
    GdkPixbuf* picture = pixbuf();
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    if (picture) gtk_status_icon_set_from_pixbuf(status_icon_, picture);
    gtk_status_icon_set_title(status_icon_, item_.title.c_str());
    gtk_status_icon_set_tooltip_text(status_icon_, item_.tooltip.c_str());
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (picture) g_object_unref(picture);
  }

  // The XEmbed icon, made on first need. False when there is no display to show it on.
  bool show_status_icon(bool visible) {
    if (!status_icon_) {
      // Hiding an icon that was never made counts as done, so a desktop with a watcher from the
      // start never creates one.
      if (!visible) return true;
      if (!gdk_display_get_default()) return false;
      G_GNUC_BEGIN_IGNORE_DEPRECATIONS
      status_icon_ = gtk_status_icon_new();
      G_GNUC_END_IGNORE_DEPRECATIONS
      update_status_icon();
      // One handler serves both signals and tells them apart by the event's type.
      press_signal_ = g_signal_connect(status_icon_, "button-press-event", G_CALLBACK(&SniTray::on_button), this);
      release_signal_ = g_signal_connect(status_icon_, "button-release-event", G_CALLBACK(&SniTray::on_button), this);
    }
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_status_icon_set_visible(status_icon_, visible);
    G_GNUC_END_IGNORE_DEPRECATIONS
    return true;
  }

  static gboolean on_button(GtkStatusIcon* icon, GdkEventButton* event, gpointer data) noexcept {
    auto* self = static_cast<SniTray*>(data);
    // Double and triple presses arrive as presses of their own first: only those count.
    if (event->type != GDK_BUTTON_PRESS && event->type != GDK_BUTTON_RELEASE) return TRUE;
    // FALSE leaves other buttons to any further handling, while TRUE ends it for the events dealt
    // with here.
    if (event->button < 1 || event->button > 3) return FALSE;
    const Button button = event->button == 1 ? Button::left : event->button == 2 ? Button::middle : Button::right;
    // The status area speaks logical pixels; the application places in physical ones.
    const int scale = event->window ? gdk_window_get_scale_factor(event->window) : 1;
    // Starts as an empty rectangle at the pointer, which stays when GTK cannot tell the icon's
    // geometry. At scale 2, an area at 10, 20 of 24 by 24 is reported as 20, 40 of 48 by 48.
    GdkRectangle area{static_cast<int>(event->x_root), static_cast<int>(event->y_root), 0, 0};
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_status_icon_get_geometry(icon, nullptr, &area, nullptr);
    G_GNUC_END_IGNORE_DEPRECATIONS
    const Rect rect{static_cast<double>(area.x) * scale, static_cast<double>(area.y) * scale,
                    static_cast<double>(area.width) * scale, static_cast<double>(area.height) * scale};
    self->deliver(ClickEvent{button, event->type == GDK_BUTTON_PRESS, rect, event->time});
    return TRUE;
  }

  // Both forms of the icon report here; the guard keeps an exception from the application's
  // callback out of GLib's C frames.
  void deliver(const ClickEvent& event) {
    if (on_click_) base::runtime::guarded("tray click", [&] { on_click_(event); });
  }

  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) noexcept {
    auto* self = static_cast<SniTray*>(data);
    const std::string_view name(method);
    // Scroll carries an integer and a string, so it has to leave before the arguments are unpacked
    // as two integers. It is answered but not passed on.
    if (name == "Scroll") {
      g_dbus_method_invocation_return_value(invocation, nullptr);
      return;
    }
    gint x = 0, y = 0;
    g_variant_get(parameters, "(ii)", &x, &y);
    // Answer first: the caller (the status area) need not wait while the menu opens.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    // The item knows only the point of a whole click: a press and a release on an icon of no size
    // there. SecondaryActivate is the middle button.
    const Button button = name == "Activate" ? Button::left : name == "ContextMenu" ? Button::right : Button::middle;
    const Rect at{static_cast<double>(x), static_cast<double>(y), 0, 0};
    self->deliver(ClickEvent{button, true, at, 0});
    self->deliver(ClickEvent{button, false, at, 0});
  }

  static GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                               GError** error, gpointer data) noexcept {
    GVariant* value = nullptr;
    // GDBus expects an error to be set whenever no value is returned. An unknown property has set
    // its own inside property_value, so this one is added only when the guarded call itself
    // failed.
    if (!base::runtime::guarded("tray property", [&] { value = property_value(static_cast<SniTray*>(data), property, error); }))
      g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_FAILED, "Property %s could not be read", property);
    return value;
  }
  // Offers the picture in a single size, or an empty array when there is none; the builder is
  // given its type up front, so the empty array is still well formed. The pixel bytes are copied
  // into the variant, so the local buffer may go.
  GVariant* pixmaps() const {
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("a(iiay)"));
    if (shown_.size > 0) {
      const auto argb = argb_network_order(shown_);
      const auto size = static_cast<gint32>(shown_.size);
      g_variant_builder_add(&list, "(ii@ay)", size, size,
                            g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1));
    }
    return g_variant_builder_end(&list);
  }
  static GVariant* property_value(SniTray* self, const gchar* property, GError** error) {
    const std::string_view name(property);
    if (name == "Category") return g_variant_new_string("ApplicationStatus");
    if (name == "Id") return g_variant_new_string(self->item_.id.c_str());
    if (name == "Title") return g_variant_new_string(self->item_.title.c_str());
    if (name == "Status") return g_variant_new_string("Active");
    if (name == "WindowId") return g_variant_new_int32(0);
    if (name == "IconPixmap") return self->pixmaps();
    // The names stay empty because the picture travels as pixels in IconPixmap.
    if (name == "IconName" || name == "AttentionIconName" || name == "IconThemePath" || name == "OverlayIconName")
      return g_variant_new_string("");
    // The four parts are icon name, icon pixels, title and text. The tooltip goes in as the title,
    // and the others are left empty.
    if (name == "ToolTip")
      return g_variant_new("(s@a(iiay)ss)", "", g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0),
                           self->item_.tooltip.c_str(), "");
    if (name == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No property %s", property);
    return nullptr;
  }

  Item item_;
  Image shown_;  // the item's picture as painted for the host
  bool installed_ = false;
  std::function<void(const ClickEvent&)> on_click_;
  // Outside export_item, a connection held here means that the object and the name are in place
  // too.
  GDBusConnection* bus_ = nullptr;
  GDBusNodeInfo* node_ = nullptr;
  guint object_ = 0;
  guint watch_ = 0;
  std::string name_;
  // Made on first need, then hidden and shown again as watchers come and go; it is let go only in
  // the destructor.
  GtkStatusIcon* status_icon_ = nullptr;
  gulong press_signal_ = 0;
  gulong release_signal_ = 0;
};

}  // namespace

// Construction touches neither the bus nor the display; that begins with install.
std::unique_ptr<Tray> create_status_notifier_tray() { return std::make_unique<SniTray>(); }

}  // namespace platform::tray
