#include "platform/shell/gtk/window_shell_gtk.h"

#include <gdk/gdkx.h>
#include <X11/extensions/shape.h>
#include <gio/gio.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "base/fs/read.h"
#include "base/log/log.h"
#include "base/runtime/firewall.h"
#include "platform/shell/gtk/allocator_pace.h"
#include "platform/shell/gtk/bridge.js.h"
#include "platform/shell/gtk/download_name.h"
#include "platform/shell/outline.h"

namespace platform::shell {
namespace {

using Task = std::move_only_function<void()>;

// The main loop's side of the main-thread handle: the task is freed there after it ran, or with the
// loop's sources if it never runs. The handle skips the tasks of a closed shell.
//
// Every entry from C (signal handlers, sources, the scheme and message handlers, stream reads) is
// noexcept and runs its body inside the exception firewall, so an exception is logged and never
// unwinds through GTK.
void schedule_on_main(Task task) {
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) noexcept -> gboolean {
        base::runtime::guarded("window shell task", *static_cast<Task*>(data));
        return G_SOURCE_REMOVE;
      },
      new Task(std::move(task)), [](gpointer data) noexcept { delete static_cast<Task*>(data); });
}

// The firewall for an entry that owes C a value: `fallback` when the body threw.
template <class R, class F>
R firewalled(const char* where, R fallback, F&& body) noexcept {
  R result = fallback;
  base::runtime::guarded(where, [&] { result = body(); });
  return result;
}

std::string text_of(const char* value) { return value ? std::string(value) : std::string(); }

// Drops a GObject reference when destroyed: a task that holds one releases it whether it runs or is
// dropped unrun.
class ObjectRef {
 public:
  explicit ObjectRef(gpointer object) : object_(object) {}
  ObjectRef(ObjectRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  ObjectRef& operator=(ObjectRef&&) = delete;
  ~ObjectRef() {
    if (object_) g_object_unref(object_);
  }
  gpointer get() const { return object_; }

 private:
  gpointer object_;
};

// A reference to an object WebKit made on the main thread, held by a task that may end on another
// thread: it is let go on the main thread whatever thread drops it, since WebKit's objects are not
// made to be finalized elsewhere. Once the shell has gone it is dropped unreleased, at exit.
class MainObjectRef {
 public:
  MainObjectRef(gpointer object, MainThread main) : object_(object), main_(std::move(main)) {}
  MainObjectRef(const MainObjectRef&) = delete;
  MainObjectRef& operator=(const MainObjectRef&) = delete;
  ~MainObjectRef() {
    if (main_.is_current()) {
      g_object_unref(object_);
    } else {
      (void)main_.post([object = object_] { g_object_unref(object); });
    }
  }
  gpointer get() const { return object_; }

 private:
  gpointer object_;
  MainThread main_;
};

// ---- answer bodies pulled while the page reads ----

// A GInputStream over a BodyStream. WebKit reads it asynchronously; GIO runs each read on one of its
// worker threads, one at a time, so the body is pulled only as fast as the page takes it and at
// most one chunk is held here. A body that breaks off is a read error, which fails the page's load
// instead of ending it short.
struct PullState {
  std::unique_ptr<BodyStream> source;
  std::string chunk;
  std::size_t offset = 0;
  bool ended = false;
  std::optional<std::string> error;
};

struct PzPullStream {
  GInputStream parent;
  PullState* state;
};
struct PzPullStreamClass {
  GInputStreamClass parent_class;
};

G_DEFINE_TYPE(PzPullStream, pz_pull_stream, G_TYPE_INPUT_STREAM)

gssize pull_read(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable, GError** error) noexcept {
  PullState& s = *reinterpret_cast<PzPullStream*>(stream)->state;
  const gssize got = firewalled("answer body read", gssize{-2}, [&]() -> gssize {
    while (s.offset == s.chunk.size() && !s.ended && !s.error) {
      if (g_cancellable_is_cancelled(cancellable)) return -3;
      auto next = s.source->read();
      if (!next) {
        s.error = std::move(next).error();
      } else if (next->empty()) {
        s.ended = true;
        s.source.reset();  // lets go of what the body holds (a file, a request slot) at once
      } else {
        s.chunk = std::move(*next);
        s.offset = 0;
      }
    }
    if (s.error) return -1;
    const std::size_t n = std::min<std::size_t>(count, s.chunk.size() - s.offset);
    std::memcpy(buffer, s.chunk.data() + s.offset, n);
    s.offset += n;
    return static_cast<gssize>(n);
  });
  if (got == -2 && !s.error) s.error = "The answer broke off.";
  if (got == -3) {
    g_cancellable_set_error_if_cancelled(cancellable, error);
    return -1;
  }
  if (got < 0) {
    g_set_error(error, G_IO_ERROR, G_IO_ERROR_FAILED, "%s", s.error->c_str());
    return -1;
  }
  return got;
}

gboolean pull_close(GInputStream* stream, GCancellable*, GError**) noexcept {
  reinterpret_cast<PzPullStream*>(stream)->state->source.reset();
  return TRUE;
}

void pull_finalize(GObject* object) noexcept {
  delete reinterpret_cast<PzPullStream*>(object)->state;
  G_OBJECT_CLASS(pz_pull_stream_parent_class)->finalize(object);
}

void pz_pull_stream_class_init(PzPullStreamClass* type) {
  G_OBJECT_CLASS(type)->finalize = pull_finalize;
  G_INPUT_STREAM_CLASS(type)->read_fn = pull_read;
  G_INPUT_STREAM_CLASS(type)->close_fn = pull_close;
}

void pz_pull_stream_init(PzPullStream* stream) { stream->state = new PullState; }

GInputStream* pull_stream(std::unique_ptr<BodyStream> source) {
  auto* stream = static_cast<PzPullStream*>(g_object_new(pz_pull_stream_get_type(), nullptr));
  stream->state->source = std::move(source);
  return G_INPUT_STREAM(stream);
}

// ---- request bodies read as they are asked for ----

// A request body as WebKit hands it over, read on the caller's thread (never the main thread); the
// stream is released on the main thread, where WebKit made it.
class RequestBody final : public BodyStream {
 public:
  RequestBody(GInputStream* stream, MainThread main) : stream_(stream), main_(std::move(main)) {}
  ~RequestBody() override { (void)main_.post([held = std::move(stream_)] {}); }

  std::expected<std::string, std::string> read() override {
    std::string chunk(65536, '\0');
    GError* error = nullptr;
    const gssize n = g_input_stream_read(G_INPUT_STREAM(stream_.get()), chunk.data(), chunk.size(), nullptr, &error);
    if (n < 0) {
      std::string why = error ? error->message : "unknown";
      g_clear_error(&error);
      base::log::warning("scheme request body unreadable: " + why);
      return std::unexpected(why);
    }
    chunk.resize(static_cast<std::size_t>(n));
    return chunk;
  }

 private:
  ObjectRef stream_;
  MainThread main_;
};

class GtkShell;

constexpr guint kMoveSettleMs = 100;
// How often WebKit measures a page process's memory.
constexpr double kMemoryPollSeconds = 300;

// Answers once the page has drawn: an animation frame begins only after the one before it has been
// drawn, and a view that has just been made again (a new visual) first shows frames of its bare
// background while its content is painted, so a few are waited for rather than one. With a
// `width` and `height` (CSS pixels, 0 for none), the frames counted are those drawn once the
// page's viewport has that size: the page learns of a new size some frames after its window has it.
constexpr const char* kFrameScript =
    "return new Promise((drawn) => { let left = 4; const sized = () => !width || (innerWidth === width && "
    "innerHeight === height); const next = () => (sized() && !--left ? drawn(true) : requestAnimationFrame(next)); "
    "requestAnimationFrame(next); });";

struct Window {
  GtkShell* shell = nullptr;
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  bool focusable = true;
  bool resizable = true;
  // A window that asked for transparency: how it looks follows the screen's compositing.
  bool transparent = false;
  std::optional<Outline> outline;
  int made_height = 0;  // logical pixels, what the outline scales from
  std::optional<Rgb> background;  // the colour under a transparent window's page without compositing
  bool composited = false;        // whether it has the RGBA visual now
  Size cut_to;                    // the size its outline was last cut for
  // While a size it was given is still to come, or its page is still to draw at it: the size it is
  // cut to meanwhile (no larger than any size on the way, so that nothing is shown where the page
  // draws nothing yet or any more), and the size it waits for.
  std::optional<Size> resizing;
  Size resize_to;
  // On screen but cut to a pixel until its page has drawn a frame for it (and, while concealed,
  // until it is revealed), and what the wait for that frame is cancelled with when the window goes.
  bool awaiting_frame = false;
  GCancellable* frame_wait = nullptr;
  // Kept to a pixel on screen until the application reveals it (set_concealed).
  bool concealed = false;
  // The page's web process ended, and nothing has been loaded since: the page shows nothing.
  bool page_ended = false;
  GtkCssProvider* css = nullptr;     // the window's background colour, once one is set
  GtkAccelGroup* accels = nullptr;   // the window's accelerators, when it has any
  std::vector<gulong> window_signals;
  std::vector<gulong> view_signals;
  gulong message_signal = 0;
  guint move_source = 0;  // the pending report of a move, while the window is still settling
  // Where on the screen the primary button last went down in the page: a move the page asks for
  // holds the window by that point, however far the pointer has gone before the request arrives.
  std::optional<std::pair<double, double>> pressed_at;
  // Where the window was last moved to (logical pixels): until it is realised, asking GTK for its
  // position computes its whole placement against the work area, with several X round trips.
  std::optional<std::pair<int, int>> moved_to;
  // A window the user may not resize given a new size while on screen: the size at which it is
  // put back where it was last moved to. The toolkit asks the window manager for a new size with
  // the place it knew before, which can undo a move asked for meanwhile.
  std::optional<Size> place_at;
  // Scripts to run once the page that is loading has finished: run earlier, they would be lost
  // with the document the load replaces.
  std::vector<std::string> after_load;
};

class GtkShell final : public WindowShell {
 public:
  GtkShell(const Options& options, Callbacks callbacks)
      : options_(options), callbacks_(std::move(callbacks)), main_(schedule_on_main, base::system_clock()) {}

  ~GtkShell() override {
    // First: posts still queued (events, answers, evaluations) find the shell gone and do nothing.
    main_.close();
    forget_work_areas();
    if (compositing_screen_) g_signal_handler_disconnect(compositing_screen_, compositing_signal_);
    for (auto& [label, w] : windows_) release(*w);
    for (auto id : signal_sources_) g_source_remove(id);
    for (auto& [dir, context] : own_contexts_) g_object_unref(context);
    if (app_) {
      if (activate_signal_) g_signal_handler_disconnect(app_, activate_signal_);
      g_object_unref(app_);
    }
    if (context_) g_object_unref(context_);
  }

  // The web context with the scheme and its security rules; false when this launch handed over
  // to a running instance.
  std::expected<bool, std::string> start() {
    if (options_.single_instance) {
      app_ = g_application_new(options_.app_id.c_str(), G_APPLICATION_DEFAULT_FLAGS);
      GError* error = nullptr;
      if (!g_application_register(app_, nullptr, &error)) {
        // Without a session bus there is no second instance to find; run alone.
        base::log::warning(std::string("single instance unavailable: ") + (error ? error->message : "unknown"));
        g_clear_error(&error);
      } else if (g_application_get_is_remote(app_)) {
        g_application_activate(app_);
        return false;
      } else {
        activate_signal_ = g_signal_connect(app_, "activate", G_CALLBACK(+[](GApplication*, gpointer self) noexcept {
                                              auto* shell = static_cast<GtkShell*>(self);
                                              if (shell->callbacks_.reopen)
                                                base::runtime::guarded("reopen", shell->callbacks_.reopen);
                                            }),
                                            this);
      }
    }
    (void)pace_webkit_allocator();
    context_ = make_context(options_.data_dir);
    if (!options_.test_script.empty()) {
      auto script = base::fs::read_file(options_.test_script);
      if (!script) return std::unexpected("test script unreadable: " + script.error().describe());
      test_script_ = std::move(*script);
    }
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
      signal_sources_.push_back(g_unix_signal_add(signal, +[](gpointer self) noexcept -> gboolean {
        auto* shell = static_cast<GtkShell*>(self);
        if (shell->callbacks_.exit_requested) base::runtime::guarded("exit request", shell->callbacks_.exit_requested);
        return G_SOURCE_CONTINUE;
      }, this));
    }
    return true;
  }

  // A web context storing its data in `data`, serving the scheme under the same rules.
  WebKitWebContext* make_context(const std::string& data) {
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", (data + "/cache").c_str(), nullptr);
    // WebKit measures each page process's memory every 30 s by reading its whole memory map, tens
    // of milliseconds for a page of ours: the largest cost of an idle program. Every 5 minutes is
    // often enough for pages whose size changes with what the user does, not by itself.
    WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_poll_interval(pressure, kMemoryPollSeconds);
    auto* context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager,
                                                    "memory-pressure-settings", pressure, nullptr));
    webkit_memory_pressure_settings_free(pressure);
    g_object_unref(manager);
    if (!options_.web_process_modules.empty())
      webkit_web_context_set_web_extensions_directory(context, options_.web_process_modules.c_str());
    webkit_web_context_register_uri_scheme(context, options_.scheme.c_str(), &GtkShell::on_scheme, this, nullptr);
    g_signal_connect(context, "download-started", G_CALLBACK(&GtkShell::on_download), nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, options_.scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, options_.scheme.c_str());
    return context;
  }

  WebKitWebContext* context_for(const std::string& data_dir) {
    if (data_dir.empty() || data_dir == options_.data_dir) return context_;
    auto [it, made] = own_contexts_.try_emplace(data_dir, nullptr);
    if (made) it->second = make_context(data_dir);
    return it->second;
  }

  std::expected<void, std::string> create_window(const WindowSpec& window_spec) override {
    if (windows_.contains(window_spec.label)) return std::unexpected("A window with this label exists.");
    auto w = std::make_unique<Window>();
    w->shell = this;
    w->label = window_spec.label;
    w->content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(w->content, "pz", nullptr);
    w->message_signal = g_signal_connect(w->content, "script-message-with-reply-received::pz",
                                         G_CALLBACK(&GtkShell::on_message), w.get());
    add_script(w->content, gtk::kBridgeScript, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START);
    if (!test_script_.empty()) add_script(w->content, test_script_.c_str(), WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END);

    WebKitWebContext* context = context_for(window_spec.data_dir);
    Window* related = window_spec.shares_process_with.empty() ? nullptr : find(window_spec.shares_process_with);
    if (related && webkit_web_view_get_context(related->view) == context) {
      // A related view runs in its relative's web process (and so in its context).
      w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related->view, "user-content-manager",
                                             w->content, nullptr));
    } else {
      w->view = WEBKIT_WEB_VIEW(
          g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", w->content, nullptr));
    }
    WebKitSettings* settings = webkit_web_view_get_settings(w->view);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    keep_timers_on_time(settings);
    if (!test_script_.empty()) webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
    w->view_signals.push_back(g_signal_connect(w->view, "decide-policy", G_CALLBACK(&GtkShell::on_policy), w.get()));
    w->view_signals.push_back(g_signal_connect(w->view, "create", G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*,
                                                                                  gpointer) noexcept -> GtkWidget* {
                                                 return nullptr;  // pages never open windows
                                               }),
                                               nullptr));
    w->view_signals.push_back(g_signal_connect(w->view, "load-changed", G_CALLBACK(&GtkShell::on_load), w.get()));
    w->view_signals.push_back(g_signal_connect(w->view, "button-press-event", G_CALLBACK(&GtkShell::on_press), w.get()));
    w->view_signals.push_back(
        g_signal_connect(w->view, "web-process-terminated", G_CALLBACK(&GtkShell::on_page_ended), w.get()));

    w->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(w->window), window_spec.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(w->window), window_spec.width, window_spec.height);
    gtk_window_set_decorated(GTK_WINDOW(w->window), window_spec.decorated);
    w->resizable = window_spec.resizable;
    if (!window_spec.resizable) fix_size(*w, Size{window_spec.width, window_spec.height});
    w->focusable = window_spec.focusable;
    if (!w->focusable) {
      // Never the input focus: the window manager neither gives it on map nor on a click (WM_HINTS
      // input false), and as a notification it stays above the application the user is typing into.
      gtk_window_set_accept_focus(GTK_WINDOW(w->window), FALSE);
      gtk_window_set_focus_on_map(GTK_WINDOW(w->window), FALSE);
      gtk_window_set_type_hint(GTK_WINDOW(w->window), GDK_WINDOW_TYPE_HINT_NOTIFICATION);
      gtk_window_set_keep_above(GTK_WINDOW(w->window), TRUE);
      gtk_window_set_skip_taskbar_hint(GTK_WINDOW(w->window), TRUE);
      gtk_window_set_skip_pager_hint(GTK_WINDOW(w->window), TRUE);
      gtk_widget_set_can_focus(GTK_WIDGET(w->view), FALSE);
    }
    if (window_spec.type == WindowType::notification)
      gtk_window_set_type_hint(GTK_WINDOW(w->window), GDK_WINDOW_TYPE_HINT_NOTIFICATION);
    if (window_spec.type == WindowType::popup_menu)
      gtk_window_set_type_hint(GTK_WINDOW(w->window), GDK_WINDOW_TYPE_HINT_POPUP_MENU);
    if (window_spec.keep_above) gtk_window_set_keep_above(GTK_WINDOW(w->window), TRUE);
    if (window_spec.skip_taskbar) {
      gtk_window_set_skip_taskbar_hint(GTK_WINDOW(w->window), TRUE);
      gtk_window_set_skip_pager_hint(GTK_WINDOW(w->window), TRUE);
    }
    w->transparent = window_spec.transparent;
    w->outline = window_spec.outline;
    w->made_height = window_spec.height;
    w->background = window_spec.background;
    if (window_spec.min_size) {
      GdkGeometry hints{};
      hints.min_width = window_spec.min_size->width;
      hints.min_height = window_spec.min_size->height;
      gtk_window_set_geometry_hints(GTK_WINDOW(w->window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    if (window_spec.position) gtk_window_move(GTK_WINDOW(w->window), window_spec.position->x, window_spec.position->y);
    if (window_spec.maximized) gtk_window_maximize(GTK_WINDOW(w->window));
    if (w->transparent) {
      watch_compositing(gtk_widget_get_screen(w->window));
      look(*w, gdk_screen_is_composited(gtk_widget_get_screen(w->window)));
    } else if (window_spec.background) {
      paint_background(*w, *window_spec.background);
    }
    if (!window_spec.accelerators.empty()) {
      w->accels = gtk_accel_group_new();
      gtk_window_add_accel_group(GTK_WINDOW(w->window), w->accels);
      for (const auto& [chord, id] : window_spec.accelerators) {
        guint key = 0;
        GdkModifierType mods{};
        gtk_accelerator_parse(chord.c_str(), &key, &mods);
        if (key == 0) return std::unexpected("Unknown accelerator: " + chord);
        auto* item = new MenuItem{this, id};
        GClosure* closure = g_cclosure_new(G_CALLBACK(&GtkShell::on_accelerator), item,
                                           [](gpointer data, GClosure*) noexcept { delete static_cast<MenuItem*>(data); });
        gtk_accel_group_connect(w->accels, key, mods, GTK_ACCEL_VISIBLE, closure);
      }
    }
    gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->view));
    w->window_signals.push_back(g_signal_connect(w->window, "delete-event", G_CALLBACK(&GtkShell::on_delete), w.get()));
    w->window_signals.push_back(
        g_signal_connect(w->window, "configure-event", G_CALLBACK(&GtkShell::on_configure), w.get()));
    if (w->transparent)
      w->window_signals.push_back(
          g_signal_connect(w->window, "size-allocate", G_CALLBACK(&GtkShell::on_size_allocate), w.get()));
    w->window_signals.push_back(
        g_signal_connect(w->window, "focus-out-event", G_CALLBACK(&GtkShell::on_focus_out), w.get()));
    gtk_widget_show(GTK_WIDGET(w->view));
    const std::string uri = options_.scheme + "://localhost/" + window_spec.page;
    webkit_web_view_load_uri(w->view, uri.c_str());
    if (window_spec.visible) show_window(*w);
    {
      std::lock_guard lock(labels_lock_);
      labels_.insert(window_spec.label);
    }
    windows_.emplace(window_spec.label, std::move(w));
    return {};
  }

  void show(std::string_view label) override {
    if (auto* w = find(label)) show_window(*w);
  }
  void show_at(std::string_view label, std::uint32_t time) override {
    auto* w = find(label);
    if (!w) return;
    map(*w);
    if (w->focusable) gtk_window_present_with_time(GTK_WINDOW(w->window), time);
  }
  // Presenting asks the window manager to activate the window; a window that must not take the
  // focus is only mapped.
  static void show_window(Window& w) {
    map(w);
    if (w.focusable) gtk_window_present(GTK_WINDOW(w.window));
  }
  // Without compositing, a transparent window coming on screen is cut to a single pixel of its
  // background until its page has drawn a frame for it: a view that was off screen has drawn
  // nothing, so the window would show its bare background, or the frame of an earlier menu. It is
  // mapped all the same, since a page that is not on screen draws no frames at all. With
  // compositing the window is clear until its page draws. A concealed window is cut either way.
  static void map(Window& w) {
    if (w.transparent && !gtk_widget_get_mapped(w.window)) {
      w.awaiting_frame = !w.composited || w.concealed;
      cut(w, allocated(w));
      gtk_widget_show(w.window);
      if (w.composited) bare_background(w);
      if (w.awaiting_frame) await_frame(w);
      return;
    }
    gtk_widget_show(w.window);
  }
  void hide(std::string_view label) override {
    if (auto* w = find(label)) gtk_widget_hide(w->window);
  }
  void set_concealed(std::string_view label, bool concealed) override {
    auto* w = find(label);
    if (!w || !w->transparent || w->concealed == concealed) return;
    w->concealed = concealed;
    if (!gtk_widget_get_mapped(w->window)) return;  // cut as it is mapped
    if (concealed && !w->awaiting_frame) {
      w->awaiting_frame = true;
      cut(*w, allocated(*w));
    }
    // Concealed: a frame already asked for no longer uncovers it. Revealed: it shows once its
    // page has drawn a frame for it, as it would coming on screen.
    await_frame(*w);
  }
  std::optional<Frame> window_frame(std::string_view label) override {
    auto* w = find(label);
    if (!w) return std::nullopt;
    const int scale = gtk_widget_get_scale_factor(w->window);
    Frame f;
    gtk_window_get_position(GTK_WINDOW(w->window), &f.x, &f.y);
    gtk_window_get_size(GTK_WINDOW(w->window), &f.width, &f.height);
    return Frame{f.x * scale, f.y * scale, f.width * scale, f.height * scale};
  }
  std::optional<Frame> work_area(std::string_view label) override {
    auto* w = find(label);
    if (!w) return std::nullopt;
    GdkDisplay* display = gtk_widget_get_display(w->window);
    GdkWindow* gdk = gtk_widget_get_window(w->window);
    GdkMonitor* monitor = gdk ? gdk_display_get_monitor_at_window(display, gdk) : gdk_display_get_primary_monitor(display);
    if (!monitor) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return std::nullopt;
    const GdkRectangle area = work_area_of(monitor);
    const int scale = gdk_monitor_get_scale_factor(monitor);
    return Frame{area.x * scale, area.y * scale, area.width * scale, area.height * scale};
  }
  void move(std::string_view label, int x, int y) override {
    if (auto* w = find(label)) {
      const int scale = gtk_widget_get_scale_factor(w->window);
      w->moved_to.emplace(x / scale, y / scale);
      gtk_window_move(GTK_WINDOW(w->window), x / scale, y / scale);
    }
  }

  std::optional<bool> has_focus(std::string_view label) override {
    auto* w = find(label);
    if (!w) return std::nullopt;
    return gtk_window_has_toplevel_focus(GTK_WINDOW(w->window)) == TRUE;
  }
  std::optional<bool> is_visible(std::string_view label) override {
    auto* w = find(label);
    if (!w) return std::nullopt;
    // Mapped, not merely marked visible: a window the server has not mapped is not on screen.
    return gtk_widget_get_visible(w->window) == TRUE && gtk_widget_get_mapped(w->window) == TRUE;
  }
  std::optional<bool> is_minimized(std::string_view label) override {
    auto* w = find(label);
    if (!w) return std::nullopt;
    GdkWindow* gdk = gtk_widget_get_window(w->window);
    if (!gdk) return false;  // never mapped: not minimised either
    return (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED) != 0;
  }
  std::optional<bool> is_maximized(std::string_view label) override {
    auto* w = find(label);
    if (!w) return std::nullopt;
    return gtk_window_is_maximized(GTK_WINDOW(w->window)) == TRUE;
  }
  bool exists(std::string_view label) override { return find(label) != nullptr; }

  std::optional<Frame> outer_frame(std::string_view label) override {
    auto* w = find(label);
    if (!w) return std::nullopt;
    GdkWindow* gdk = gtk_widget_get_window(w->window);
    if (!gdk) return window_frame(label);
    GdkRectangle r;
    gdk_window_get_frame_extents(gdk, &r);
    const int scale = gtk_widget_get_scale_factor(w->window);
    return Frame{r.x * scale, r.y * scale, r.width * scale, r.height * scale};
  }

  // GDK speaks logical pixels; each monitor's own scale factor makes them physical, as work_area.
  Monitor monitor_of(GdkMonitor* monitor) {
    GdkRectangle frame;
    gdk_monitor_get_geometry(monitor, &frame);
    const GdkRectangle area = work_area_of(monitor);
    const int k = gdk_monitor_get_scale_factor(monitor);
    return Monitor{Frame{frame.x * k, frame.y * k, frame.width * k, frame.height * k},
                   Frame{area.x * k, area.y * k, area.width * k, area.height * k}, static_cast<double>(k)};
  }
  std::optional<std::vector<Monitor>> monitors() override {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return std::nullopt;
    std::vector<Monitor> all;
    const int n = gdk_display_get_n_monitors(display);
    for (int i = 0; i < n; ++i) {
      if (GdkMonitor* monitor = gdk_display_get_monitor(display, i)) all.push_back(monitor_of(monitor));
    }
    return all;
  }
  std::optional<Monitor> window_monitor(std::string_view label) override {
    auto* w = find(label);
    if (!w) return std::nullopt;
    GdkWindow* gdk = gtk_widget_get_window(w->window);
    GdkDisplay* display = gtk_widget_get_display(w->window);
    GdkMonitor* monitor = nullptr;
    if (gdk) {
      monitor = gdk_display_get_monitor_at_window(display, gdk);
    } else {
      // Not realised yet: the monitor under the place it will be shown at.
      int x = 0, y = 0;
      if (w->moved_to) std::tie(x, y) = *w->moved_to;
      else gtk_window_get_position(GTK_WINDOW(w->window), &x, &y);
      monitor = gdk_display_get_monitor_at_point(display, x, y);
    }
    if (!monitor) return std::nullopt;
    return monitor_of(monitor);
  }
  std::optional<Point> pointer() override {
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* device = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!device) return std::nullopt;
    int x = 0, y = 0;
    gdk_device_get_position(device, nullptr, &x, &y);
    GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
    const int k = monitor ? gdk_monitor_get_scale_factor(monitor) : 1;
    return Point{x * k, y * k};
  }

  void resize(std::string_view label, Size size) override {
    auto* w = find(label);
    if (!w) return;
    if (!w->resizable) {
      fix_size(*w, size);
      if (gtk_widget_get_mapped(w->window) && size != allocated(*w)) w->place_at = size;
    }
    cut_for_resize(*w, size);
    gtk_window_resize(GTK_WINDOW(w->window), size.width, size.height);
  }
  // A window the user may not resize has the size it is given, and the window manager is told to
  // keep it (its smallest and largest sizes are that size). The toolkit's own fixed size would not
  // do: it is at least what the view asks for, the width and height of its page's content as last
  // laid out, which is the window's old size, so a window given a smaller size kept its old one.
  static void fix_size(Window& w, Size size) {
    GdkGeometry hints{};
    hints.min_width = hints.max_width = size.width;
    hints.min_height = hints.max_height = size.height;
    gtk_window_set_geometry_hints(GTK_WINDOW(w.window), nullptr, &hints,
                                  static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
  }
  void set_keep_above(std::string_view label, bool above) override {
    if (auto* w = find(label)) gtk_window_set_keep_above(GTK_WINDOW(w->window), above);
  }
  void focus(std::string_view label) override {
    if (auto* w = find(label); w && w->focusable) gtk_window_present(GTK_WINDOW(w->window));
  }
  void minimize(std::string_view label) override {
    if (auto* w = find(label)) gtk_window_iconify(GTK_WINDOW(w->window));
  }
  void unminimize(std::string_view label) override {
    if (auto* w = find(label)) gtk_window_deiconify(GTK_WINDOW(w->window));
  }
  void maximize(std::string_view label) override {
    if (auto* w = find(label)) gtk_window_maximize(GTK_WINDOW(w->window));
  }
  void unmaximize(std::string_view label) override {
    if (auto* w = find(label)) gtk_window_unmaximize(GTK_WINDOW(w->window));
  }
  void set_background(std::string_view label, Rgb colour) override {
    auto* w = find(label);
    if (!w) return;
    if (!w->transparent) {
      paint_background(*w, colour);
      return;
    }
    w->background = colour;
    if (!w->composited) paint_background(*w, colour);
  }
  void begin_drag(std::string_view label) override {
    auto* w = find(label);
    if (!w) return;
    GdkDisplay* display = gtk_widget_get_display(w->window);
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* device = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!device) return;
    // A press that ended before its request came through was a click: a move begun now would
    // follow a pointer no button holds.
    GdkModifierType held{};
    gdk_device_get_state(device, gtk_widget_get_window(w->window), nullptr, &held);
    if (!(held & GDK_BUTTON1_MASK)) return;
    int x = 0, y = 0;
    if (w->pressed_at) {
      x = static_cast<int>(w->pressed_at->first);
      y = static_cast<int>(w->pressed_at->second);
    } else {
      gdk_device_get_position(device, nullptr, &x, &y);
    }
    // The window manager's own move (EWMH _NET_WM_MOVERESIZE), following the held primary button
    // from where it went down.
    gtk_window_begin_move_drag(GTK_WINDOW(w->window), GDK_BUTTON_PRIMARY, x, y, GDK_CURRENT_TIME);
  }
  bool reload(std::string_view label) override {
    auto* w = find(label);
    if (!w) return false;
    webkit_web_view_reload(w->view);
    return true;
  }
  bool destroy(std::string_view label) override {
    auto it = windows_.find(std::string(label));
    if (it == windows_.end()) return false;
    {
      std::lock_guard lock(labels_lock_);
      labels_.erase(it->first);
    }
    auto w = std::move(it->second);
    windows_.erase(it);
    release(*w);
    return true;
  }
  bool terminate_page(std::string_view label) override {
    auto* w = find(label);
    if (!w) return false;
    webkit_web_view_terminate_web_process(w->view);
    return true;
  }

  bool evaluate(std::string_view label, std::string script) override {
    {
      std::lock_guard lock(labels_lock_);
      if (!labels_.contains(std::string(label))) return false;
    }
    (void)main_.post([this, label = std::string(label), script = std::move(script)]() mutable {
      auto* w = find(label);
      if (!w) return;
      if (webkit_web_view_is_loading(w->view)) {
        w->after_load.push_back(std::move(script));
        return;
      }
      webkit_web_view_evaluate_javascript(w->view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    });
    return true;
  }

  bool emit(std::string_view label, std::string_view event, std::string json_payload) override {
    {
      std::lock_guard lock(labels_lock_);
      if (!label.empty() && !labels_.contains(std::string(label))) return false;
    }
    std::string name = "\"";
    for (char c : event) {
      if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20) return false;  // event names are plain
      name += c;
    }
    name += "\"";
    std::string script = "window.__PELLWICK_SHELL__ && window.__PELLWICK_SHELL__.__emit(" + name + ", " + json_payload + ");";
    (void)main_.post([this, label = std::string(label), script = std::move(script)] {
      for (auto& [l, w] : windows_) {
        if (label.empty() || l == label)
          webkit_web_view_evaluate_javascript(w->view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
      }
    });
    return true;
  }

  std::optional<std::string> current_url(std::string_view label) override {
    std::optional<std::string> url;
    const auto deadline = base::system_clock()->now() + std::chrono::seconds(2);
    if (!main_.post_and_wait([&] { url = read_url(label); }, deadline)) return std::nullopt;
    return url;
  }

  void post(std::move_only_function<void()> task) override { (void)main_.post(std::move(task)); }
  MainThread main_thread() override { return main_; }

  void exit(int status) override {
    bool expected = false;
    if (exiting_.compare_exchange_strong(expected, true)) status_ = status;
    (void)main_.post([] { gtk_main_quit(); });
  }

  int run() override {
    gtk_main();
    return status_.load();
  }

 private:
  // GDK asks the X server for a monitor's work area on every call (four round trips or more), and
  // the status loop follows the pointer ten times a second: each area is kept until the window
  // manager publishes another or the monitors change.
  GdkRectangle work_area_of(GdkMonitor* monitor) {
    watch_work_areas(gdk_monitor_get_display(monitor));
    if (!work_areas_display_) {
      GdkRectangle area;
      gdk_monitor_get_workarea(monitor, &area);
      return area;
    }
    for (const auto& [known, area] : work_areas_)
      if (known == monitor) return area;
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    work_areas_.emplace_back(monitor, area);
    return area;
  }

  // On X11 only: elsewhere there is no root window to watch, and every call asks again.
  void watch_work_areas(GdkDisplay* display) {
    if (work_areas_display_ || !GDK_IS_X11_DISPLAY(display)) return;
    work_areas_display_ = display;
    GdkScreen* screen = gdk_display_get_default_screen(display);
    work_areas_root_ = gdk_screen_get_root_window(screen);
    gdk_window_set_events(work_areas_root_,
                          static_cast<GdkEventMask>(gdk_window_get_events(work_areas_root_) | GDK_PROPERTY_CHANGE_MASK));
    gdk_window_add_filter(work_areas_root_, &GtkShell::on_root_event, this);
    auto forget_display = +[](GdkDisplay*, GdkMonitor*, gpointer self) noexcept {
      static_cast<GtkShell*>(self)->work_areas_.clear();
    };
    auto forget_screen = +[](GdkScreen*, gpointer self) noexcept { static_cast<GtkShell*>(self)->work_areas_.clear(); };
    work_area_signals_.emplace_back(G_OBJECT(display), g_signal_connect(display, "monitor-added", G_CALLBACK(forget_display), this));
    work_area_signals_.emplace_back(G_OBJECT(display), g_signal_connect(display, "monitor-removed", G_CALLBACK(forget_display), this));
    work_area_signals_.emplace_back(G_OBJECT(screen), g_signal_connect(screen, "monitors-changed", G_CALLBACK(forget_screen), this));
    work_area_signals_.emplace_back(G_OBJECT(screen), g_signal_connect(screen, "size-changed", G_CALLBACK(forget_screen), this));
  }

  static GdkFilterReturn on_root_event(GdkXEvent* native, GdkEvent*, gpointer data) noexcept {
    auto* self = static_cast<GtkShell*>(data);
    const auto* event = static_cast<const XEvent*>(native);
    if (event->type != PropertyNotify || self->work_areas_.empty()) return GDK_FILTER_CONTINUE;
    // The names GDK reads the work areas from (the per-desktop _GTK_WORKAREAS_Dn first).
    const char* name = gdk_x11_get_xatom_name_for_display(self->work_areas_display_, event->xproperty.atom);
    if (name && (std::strcmp(name, "_NET_WORKAREA") == 0 || std::strcmp(name, "_NET_CURRENT_DESKTOP") == 0 ||
                 std::strncmp(name, "_GTK_WORKAREAS", 14) == 0))
      self->work_areas_.clear();
    return GDK_FILTER_CONTINUE;
  }

  void forget_work_areas() {
    if (work_areas_root_) gdk_window_remove_filter(work_areas_root_, &GtkShell::on_root_event, this);
    for (auto [object, id] : work_area_signals_) g_signal_handler_disconnect(object, id);
    work_area_signals_.clear();
    work_areas_.clear();
  }

  static void add_script(WebKitUserContentManager* content, const char* source, WebKitUserScriptInjectionTime when) {
    WebKitUserScript* script =
        webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, when, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }

  struct MenuItem {
    GtkShell* shell;
    std::string id;
  };
  static gboolean on_accelerator(GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer data) noexcept {
    auto* item = static_cast<MenuItem*>(data);
    if (item->shell->callbacks_.menu)
      base::runtime::guarded("menu item", [&] { item->shell->callbacks_.menu(item->id); });
    return TRUE;
  }

  // Compositing managers come and go while the application runs (one is started or stopped in the
  // desktop's settings): the transparent windows follow.
  void watch_compositing(GdkScreen* screen) {
    if (compositing_screen_) return;
    compositing_screen_ = screen;
    compositing_signal_ = g_signal_connect(screen, "composited-changed", G_CALLBACK(&GtkShell::on_composited_changed), this);
  }

  static void on_composited_changed(GdkScreen* screen, gpointer data) noexcept {
    auto* shell = static_cast<GtkShell*>(data);
    base::runtime::guarded("compositing change", [&] {
      const bool composited = gdk_screen_is_composited(screen);
      base::log::info(composited ? "the screen is composited now" : "the screen is no longer composited");
      for (auto& [label, w] : shell->windows_)
        if (w->transparent) relook(*w, composited);
    });
  }

  // A window's visual is fixed once it is realised: a window that is on screen is taken down, given
  // its new look and put back where it was, at its size.
  static void relook(Window& w, bool composited) {
    if (!gtk_widget_get_realized(w.window)) {
      look(w, composited);
      return;
    }
    if (w.composited == (composited && gdk_screen_get_rgba_visual(gtk_widget_get_screen(w.window)) != nullptr)) return;
    const bool shown = gtk_widget_get_visible(w.window);
    int x = 0, y = 0;
    gtk_window_get_position(GTK_WINDOW(w.window), &x, &y);
    gtk_widget_hide(w.window);
    gtk_widget_unrealize(w.window);
    look(w, composited);
    gtk_window_move(GTK_WINDOW(w.window), x, y);
    if (shown) show_window(w);
  }

  // A transparent window as the screen can show it: composited, an RGBA visual and a clear page,
  // so the page's own edges and shadows are translucent; otherwise the screen's own visual, the
  // page on the window's background colour, and the window cut to its outline once its page has
  // drawn (map). Before it is realised only.
  static void look(Window& w, bool composited) {
    GdkScreen* screen = gtk_widget_get_screen(w.window);
    GdkVisual* rgba = composited ? gdk_screen_get_rgba_visual(screen) : nullptr;
    w.composited = rgba != nullptr;
    gtk_widget_set_visual(w.window, w.composited ? rgba : gdk_screen_get_system_visual(screen));
    // Painted by the page alone while composited; on the window's background otherwise.
    gtk_widget_set_app_paintable(w.window, w.composited);
    if (!w.composited && w.background) {
      paint_background(w, *w.background);
    } else {
      const GdkRGBA clear{0, 0, 0, 0};
      webkit_web_view_set_background_color(w.view, &clear);
    }
  }

  static Size allocated(Window& w) {
    return Size{gtk_widget_get_allocated_width(w.window), gtk_widget_get_allocated_height(w.window)};
  }

  // The window's shape, for the clicks it takes as well as for what it shows: a single pixel while
  // its page has not drawn; without compositing its outline at `size`; otherwise the whole window.
  static void cut(Window& w, Size size) {
    w.resizing.reset();
    cairo_region_t* region = nullptr;
    if (w.awaiting_frame) {
      // One pixel in its middle rather than nothing: a window with nothing on screen is never
      // drawn, and its page then draws no frame either. The window's size is the one it is about
      // to be mapped at, before the toolkit has allocated it.
      int width = 0, height = 0;
      gtk_window_get_size(GTK_WINDOW(w.window), &width, &height);
      const cairo_rectangle_int_t dot{width / 2, height / 2, 1, 1};
      region = cairo_region_create_rectangle(&dot);
    } else if (!w.composited && w.outline) {
      region = outline_region(w, size);
      w.cut_to = size;
    }
    shape(w, region);
  }
  static cairo_region_t* outline_region(const Window& w, Size size) {
    cairo_region_t* region = cairo_region_create();
    for (const auto& r : outline_rects(*w.outline, size, w.made_height)) {
      const cairo_rectangle_int_t rect{r.x, r.y, r.width, r.height};
      cairo_region_union_rectangle(region, &rect);
    }
    return region;
  }
  // What a window shows of itself at `size` once its page has drawn there: its outline without
  // compositing, otherwise all of it.
  static cairo_region_t* shown_region(const Window& w, Size size) {
    if (!w.composited && w.outline) return outline_region(w, size);
    const cairo_rectangle_int_t all{0, 0, size.width, size.height};
    return cairo_region_create_rectangle(&all);
  }
  // Shows and takes clicks only in `region` (the whole window when null), which it frees. The
  // toolkit applies a shape on a later turn, after a move asked for now (so a window moved and cut
  // at once would show its old shape at its new place for a moment): the server is given it at
  // once too, the same region, in the order of the requests.
  static void shape(Window& w, cairo_region_t* region) {
    gtk_widget_shape_combine_region(w.window, region);
    gtk_widget_input_shape_combine_region(w.window, region);
    GdkWindow* gdk = gtk_widget_get_window(w.window);
    if (gdk && GDK_IS_X11_WINDOW(gdk)) {
      Display* display = GDK_WINDOW_XDISPLAY(gdk);
      const int scale = gdk_window_get_scale_factor(gdk);
      std::vector<XRectangle> rects;
      for (int i = 0, n = region ? cairo_region_num_rectangles(region) : 0; i < n; ++i) {
        cairo_rectangle_int_t r;
        cairo_region_get_rectangle(region, i, &r);
        rects.push_back(XRectangle{static_cast<short>(r.x * scale), static_cast<short>(r.y * scale),
                                   static_cast<unsigned short>(r.width * scale),
                                   static_cast<unsigned short>(r.height * scale)});
      }
      for (int kind : {ShapeBounding, ShapeInput}) {
        if (region) {
          XShapeCombineRectangles(display, GDK_WINDOW_XID(gdk), kind, 0, 0, rects.data(),
                                  static_cast<int>(rects.size()), ShapeSet, YXBanded);
        } else {
          XShapeCombineMask(display, GDK_WINDOW_XID(gdk), kind, 0, 0, None, ShapeSet);
        }
      }
    }
    if (region) cairo_region_destroy(region);
  }
  // A transparent window on screen that is to change size is cut at once to the smaller of its
  // sizes, and shown whole only once it has the new size and its page has drawn a frame there. The
  // new size comes on a later turn, once the window manager has agreed to it, and the page draws at
  // it after that: meanwhile a window growing would show its new part with nothing of the page in
  // it (its background, or with compositing whatever the server had there), and one shrinking its
  // old outline past its new edge.
  static void cut_for_resize(Window& w, Size size) {
    if (!w.transparent || w.awaiting_frame || !gtk_widget_get_mapped(w.window)) return;
    const Size now = allocated(w);
    if (size == now && !w.resizing) return;
    const Size from = w.resizing.value_or(now);
    const Size box{std::min(from.width, size.width), std::min(from.height, size.height)};
    shape(w, shown_region(w, box));
    w.resizing = box;
    w.resize_to = size;
    // Given back the size it has: no new size will come to wait for.
    if (size == now) await_frame(w);
  }

  static void on_size_allocate(GtkWidget*, GdkRectangle* allocation, gpointer data) noexcept {
    auto* w = static_cast<Window*>(data);
    base::runtime::guarded("window resized", [&] {
      const Size size{allocation->width, allocation->height};
      if (w->place_at && size == *w->place_at) {
        w->place_at.reset();
        int x = 0, y = 0;
        gtk_window_get_position(GTK_WINDOW(w->window), &x, &y);
        if (w->moved_to && *w->moved_to != std::pair{x, y})
          gtk_window_move(GTK_WINDOW(w->window), w->moved_to->first, w->moved_to->second);
      }
      if (w->resizing) {
        if (size == w->resize_to) await_frame(*w);
        return;
      }
      if (!w->awaiting_frame && !w->composited && w->outline && size != w->cut_to) cut(*w, size);
    });
  }

  struct FrameWait {
    Window* window;
    GCancellable* cancellable;  // a reference of its own: it tells whether the window is still there
  };

  // Asks the page to say when it has drawn a frame; a page still loading is asked once it has
  // loaded, since the ask would go with the document the load replaces. A concealed window waits
  // to be revealed instead, and a page that ended has no frame to tell of.
  static void await_frame(Window& w) {
    if (w.frame_wait) {
      g_cancellable_cancel(w.frame_wait);
      g_clear_object(&w.frame_wait);
    }
    if (w.concealed || w.page_ended || webkit_web_view_is_loading(w.view)) return;
    w.frame_wait = g_cancellable_new();
    const Size size = w.resizing ? w.resize_to : Size{};
    GVariantBuilder sizes;
    g_variant_builder_init(&sizes, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&sizes, "{sv}", "width", g_variant_new_int32(size.width));
    g_variant_builder_add(&sizes, "{sv}", "height", g_variant_new_int32(size.height));
    webkit_web_view_call_async_javascript_function(w.view, kFrameScript, -1, g_variant_builder_end(&sizes), nullptr,
                                                   nullptr, w.frame_wait,
                                                   &GtkShell::on_frame,
                                                   new FrameWait{&w, G_CANCELLABLE(g_object_ref(w.frame_wait))});
  }

  static void on_frame(GObject* source, GAsyncResult* result, gpointer data) noexcept {
    std::unique_ptr<FrameWait> wait(static_cast<FrameWait*>(data));
    GError* error = nullptr;
    if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error))
      g_object_unref(value);
    const bool cancelled = g_cancellable_is_cancelled(wait->cancellable);
    g_object_unref(wait->cancellable);
    // Cancelled: the window has gone, or a later ask replaced this one.
    if (!cancelled) {
      base::runtime::guarded("page frame", [&] {
        Window& w = *wait->window;
        g_clear_object(&w.frame_wait);
        if (!error) {
          // A frame drawn before the window had the size it waits for does not show it whole.
          if (w.resizing && allocated(w) != w.resize_to) return;
          return uncover(w);
        }
        if (webkit_web_view_is_loading(w.view)) return;  // asked again once loaded
        // The ask fails as the page's process ends, before WebKit tells that it ended: whether it
        // did is known once that news is through, on a later turn of the loop.
        w.frame_wait = g_cancellable_new();
        auto* later = new FrameWait{&w, G_CANCELLABLE(g_object_ref(w.frame_wait))};
        g_idle_add_full(G_PRIORITY_LOW, &GtkShell::after_failed_frame, later, &GtkShell::forget_frame_wait);
      });
    }
    g_clear_error(&error);
  }
  // What a cut uncovers, or a window's growth, is drawn by the toolkit on its next turn, which a
  // busy machine delays: the server is told not to fill it with the window's background
  // meanwhile, so the desktop stays there until the page's frame does. With compositing, where
  // nothing stays there, it is filled with clear pixels instead.
  static void bare_background(Window& w) {
    GdkWindow* gdk = gtk_widget_get_window(w.window);
    if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return;
    if (w.composited) {
      XSetWindowBackground(GDK_WINDOW_XDISPLAY(gdk), GDK_WINDOW_XID(gdk), 0);
    } else {
      XSetWindowBackgroundPixmap(GDK_WINDOW_XDISPLAY(gdk), GDK_WINDOW_XID(gdk), None);
    }
  }

  // A page whose process ended shows nothing, so its window stays cut to its pixel until a page
  // loads there again; one that cannot answer for another reason is shown as it is rather than
  // kept off screen.
  static gboolean after_failed_frame(gpointer data) noexcept {
    auto* wait = static_cast<FrameWait*>(data);
    if (g_cancellable_is_cancelled(wait->cancellable)) return G_SOURCE_REMOVE;
    base::runtime::guarded("page frame", [&] {
      Window& w = *wait->window;
      g_clear_object(&w.frame_wait);
      if (w.page_ended) {
        base::log::info("window " + w.label + ": its page ended before it drew; kept to a pixel");
        return;
      }
      base::log::warning("window " + w.label + ": its page did not tell of a frame; shown as it is");
      uncover(w);
    });
    return G_SOURCE_REMOVE;
  }

  static void forget_frame_wait(gpointer data) noexcept {
    auto* wait = static_cast<FrameWait*>(data);
    g_object_unref(wait->cancellable);
    delete wait;
  }

  static void uncover(Window& w) {
    w.awaiting_frame = false;
    bare_background(w);
    cut(w, allocated(w));
  }

  static void paint_background(Window& w, Rgb c) {
    const GdkRGBA page{c.red / 255.0, c.green / 255.0, c.blue / 255.0, 1.0};
    webkit_web_view_set_background_color(w.view, &page);
    if (!w.css) {
      w.css = gtk_css_provider_new();
      gtk_style_context_add_provider(gtk_widget_get_style_context(w.window), GTK_STYLE_PROVIDER(w.css),
                                     GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }
    char css[64];
    std::snprintf(css, sizeof css, "window { background-color: #%02x%02x%02x; }", c.red, c.green, c.blue);
    gtk_css_provider_load_from_data(w.css, css, -1, nullptr);
  }

  // Disconnects the window's handlers first, then lets its widgets go.
  static void release(Window& w) {
    if (w.move_source) g_source_remove(w.move_source);
    if (w.frame_wait) {
      g_cancellable_cancel(w.frame_wait);
      g_object_unref(w.frame_wait);
    }
    for (auto id : w.view_signals) g_signal_handler_disconnect(w.view, id);
    for (auto id : w.window_signals) g_signal_handler_disconnect(w.window, id);
    if (w.message_signal) g_signal_handler_disconnect(w.content, w.message_signal);
    gtk_widget_destroy(w.window);
    g_object_unref(w.content);
    if (w.css) g_object_unref(w.css);
    if (w.accels) g_object_unref(w.accels);
  }

  Window* find(std::string_view label) {
    auto it = windows_.find(std::string(label));
    return it == windows_.end() ? nullptr : it->second.get();
  }

  std::optional<std::string> read_url(std::string_view label) {
    auto* w = find(label);
    if (!w) return std::nullopt;
    const char* uri = webkit_web_view_get_uri(w->view);
    if (!uri) return std::nullopt;
    return std::string(uri);
  }

  Window* window_of(WebKitWebView* view) {
    for (auto& [label, w] : windows_) {
      if (w->view == view) return w.get();
    }
    return nullptr;
  }

  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer data) noexcept {
    // Handled whatever happens: a call that fails here is never answered, and the page's promise
    // stays pending rather than WebKit answering it a second time.
    base::runtime::guarded("ipc call", [&] { take_message(static_cast<Window*>(data), value, reply); });
    return TRUE;
  }

  // The window drag a page's drag region asks for: granted to the shell's own pages only, whatever
  // a page that got in some other way might send.
  static bool take_drag(Window* w, JSCValue* value, WebKitScriptMessageReply* reply) {
    if (!jsc_value_is_object(value)) return false;
    JSCValue* drag = jsc_value_object_get_property(value, "drag");
    const bool asked = jsc_value_is_boolean(drag) && jsc_value_to_boolean(drag);
    g_object_unref(drag);
    if (!asked) return false;
    const bool local = text_of(webkit_web_view_get_uri(w->view)).starts_with(w->shell->options_.scheme + "://localhost/");
    if (local) w->shell->begin_drag(w->label);
    JSCValue* result = jsc_value_new_string(jsc_value_get_context(value), local ? "1null" : "0Untrusted document.");
    webkit_script_message_reply_return_value(reply, result);
    g_object_unref(result);
    return true;
  }

  static void take_message(Window* w, JSCValue* value, WebKitScriptMessageReply* reply) {
    if (take_drag(w, value, reply)) return;
    std::string command, args;
    if (jsc_value_is_object(value)) {
      JSCValue* c = jsc_value_object_get_property(value, "c");
      JSCValue* a = jsc_value_object_get_property(value, "a");
      if (jsc_value_is_string(c)) {
        gchar* text = jsc_value_to_string(c);
        command = text;
        g_free(text);
      }
      if (jsc_value_is_string(a)) {
        gchar* text = jsc_value_to_string(a);
        args = text;
        g_free(text);
      }
      g_object_unref(c);
      g_object_unref(a);
    }
    webkit_script_message_reply_ref(reply);
    JSCContext* context = jsc_value_get_context(value);
    g_object_ref(context);
    // The reply and the script context belong to the main thread, but the last holder of a reply
    // may be a runtime thread: the command's task, which lets go of it after posting the answer.
    // Letting them go there would finalize WebKit's objects off their thread (an unanswered
    // reply's default answer, the context itself), which corrupts the page's script state; so the
    // release always runs on the main thread. Once the shell is gone it is dropped with the rest.
    struct Pending {
      Pending(WebKitScriptMessageReply* r, JSCContext* c, MainThread m) : reply(r), context(c), main(std::move(m)) {}
      Pending(const Pending&) = delete;
      Pending& operator=(const Pending&) = delete;
      WebKitScriptMessageReply* reply;
      JSCContext* context;
      MainThread main;
      ~Pending() {
        auto release = [reply = reply, context = context] {
          webkit_script_message_reply_unref(reply);
          g_object_unref(context);
        };
        if (main.is_current()) {
          release();
        } else {
          (void)main.post(std::move(release));
        }
      }
    };
    auto pending = std::make_shared<Pending>(reply, context, w->shell->main_);
    auto answered = std::make_shared<std::atomic<bool>>(false);
    IpcReply respond = [pending, answered, main = w->shell->main_](IpcAnswer answer) {
      if (answered->exchange(true)) return;
      auto send = [pending, answer = std::move(answer)] {
        const std::string text = (answer.ok ? "1" : "0") + answer.text;
        JSCValue* result = jsc_value_new_string(pending->context, text.c_str());
        webkit_script_message_reply_return_value(pending->reply, result);
        g_object_unref(result);
      };
      // Main-thread commands answer inside the handler: no hop, so no wait for the loop's next turn.
      if (main.is_current()) {
        send();
      } else {
        (void)main.post(std::move(send));
      }
    };
    if (!w->shell->callbacks_.invoke) {
      respond({false, "Untrusted document."});
      return;
    }
    w->shell->callbacks_.invoke(w->label, std::move(command), std::move(args), std::move(respond));
  }

  // The pages drive dictations while their windows are hidden (the main window usually is, and the
  // tray menu and panel most of the time): the web view would otherwise slow a hidden page's
  // timers to about one a second, holding back every poll of a dictation in progress.
  static void keep_timers_on_time(WebKitSettings* settings) {
#if WEBKIT_CHECK_VERSION(2, 42, 0)
    WebKitFeatureList* features = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
      WebKitFeature* feature = webkit_feature_list_get(features, i);
      if (g_strcmp0(webkit_feature_get_identifier(feature), "HiddenPageDOMTimerThrottling") == 0)
        webkit_settings_set_feature_enabled(settings, feature, FALSE);
    }
    webkit_feature_list_unref(features);
#else
    (void)settings;
#endif
  }

  static void on_scheme(WebKitURISchemeRequest* request, gpointer data) noexcept {
    auto* shell = static_cast<GtkShell*>(data);
    const bool taken = base::runtime::guarded("scheme request", [&] { shell->take_request(request); });
    if (!taken) {
      GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "The request could not be taken.");
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
    }
  }

  // Hands the request on at once, its body (if any) to be read as the application asks for it.
  void take_request(WebKitURISchemeRequest* request) {
    GtkShell* shell = this;
    SchemeRequest r;
    Window* w = shell->window_of(webkit_uri_scheme_request_get_web_view(request));
    r.label = w ? w->label : std::string();
    r.method = text_of(webkit_uri_scheme_request_get_http_method(request));
    if (r.method.empty()) r.method = "GET";
    r.uri = text_of(webkit_uri_scheme_request_get_uri(request));
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
      soup_message_headers_foreach(
          headers,
          +[](const char* name, const char* value, gpointer list) {
            static_cast<HeaderList*>(list)->emplace_back(name, value);
          },
          &r.headers);
    }
    g_object_ref(request);
    auto held = std::make_shared<MainObjectRef>(request, main_);
    auto answered = std::make_shared<std::atomic<bool>>(false);
    SchemeResponder respond = [held, answered, main = main_](SchemeResponse response) {
      if (answered->exchange(true)) return;
      (void)main.post([held, response = std::move(response)]() mutable {
        finish(static_cast<WebKitURISchemeRequest*>(held->get()), std::move(response));
      });
    };
    // An upload may be large or slow to arrive: it is read as the application pulls it, off the
    // main thread, instead of being gathered here first.
    if (GInputStream* body = webkit_uri_scheme_request_get_http_body(request))
      r.body = std::make_unique<RequestBody>(body, main_);
    if (!shell->callbacks_.scheme) {
      respond(SchemeResponse{404, {}, "Not found."});
      return;
    }
    shell->callbacks_.scheme(std::move(r), std::move(respond));
  }

  static void finish(WebKitURISchemeRequest* request, SchemeResponse response) {
    GInputStream* stream = nullptr;
    gint64 length = -1;
    if (response.stream) {
      stream = pull_stream(std::move(response.stream));
      if (response.length) length = static_cast<gint64>(*response.length);
    } else {
      // The bytes move into the GBytes rather than being copied.
      auto* bytes = new std::string(std::move(response.body));
      length = static_cast<gint64>(bytes->size());
      GBytes* view = g_bytes_new_with_free_func(bytes->data(), bytes->size(),
                                                [](gpointer data) noexcept { delete static_cast<std::string*>(data); }, bytes);
      stream = g_memory_input_stream_new_from_bytes(view);
      g_bytes_unref(view);
    }
    WebKitURISchemeResponse* answer = webkit_uri_scheme_response_new(stream, length);
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(answer, static_cast<guint>(response.status), nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : response.headers) {
      if (g_ascii_strcasecmp(name.c_str(), "content-type") == 0)
        webkit_uri_scheme_response_set_content_type(answer, value.c_str());
      soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(answer, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, answer);
    g_object_unref(answer);
  }

  static gboolean on_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                            gpointer data) noexcept {
    gboolean handled = FALSE;
    if (base::runtime::guarded("navigation policy", [&] { handled = decide(static_cast<Window*>(data), decision, type); }))
      return handled;
    webkit_policy_decision_ignore(decision);  // a decision that failed is a refusal
    return TRUE;
  }

  // A blob the page made itself (its saves and exports); never another origin's.
  bool own_blob(const std::string& uri) const { return uri.starts_with("blob:" + options_.scheme + "://"); }

  // Whether the decision was taken here; false leaves it to WebKit.
  static gboolean decide(Window* w, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
      // A page's own blob is only ever saved, never shown in place of the page.
      WebKitURIResponse* response = webkit_response_policy_decision_get_response(WEBKIT_RESPONSE_POLICY_DECISION(decision));
      if (!w->shell->own_blob(text_of(webkit_uri_response_get_uri(response)))) return FALSE;
      webkit_policy_decision_download(decision);
      return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const std::string uri = text_of(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
    if (w->shell->own_blob(uri)) {
      // A link with a download name becomes a download under that name.
      webkit_policy_decision_use(decision);
      return TRUE;
    }
    bool allowed = false;
    if (w->shell->callbacks_.navigate) allowed = w->shell->callbacks_.navigate(w->label, uri);
    if (allowed) {
      webkit_policy_decision_use(decision);
    } else {
      webkit_policy_decision_ignore(decision);
    }
    return TRUE;
  }

  // Downloads are saved in the user's download folder under the page's suggested name, never over
  // an existing file.
  static void on_download(WebKitWebContext*, WebKitDownload* download, gpointer) noexcept {
    base::runtime::guarded("download", [&] {
      g_signal_connect(download, "decide-destination", G_CALLBACK(&GtkShell::on_destination), nullptr);
    });
  }

  static gboolean on_destination(WebKitDownload* download, gchar* suggested, gpointer) noexcept {
    gboolean decided = FALSE;
    base::runtime::guarded("download destination", [&] {
      const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
      const std::filesystem::path base = folder ? folder : std::filesystem::path(g_get_home_dir()) / "Downloads";
      g_mkdir_with_parents(base.c_str(), 0700);
      const auto target = download_destination(base, text_of(suggested), [](const std::filesystem::path& p) {
        return g_file_test(p.c_str(), G_FILE_TEST_EXISTS) == TRUE;
      });
      gchar* uri = g_filename_to_uri(target.c_str(), nullptr, nullptr);
      if (uri == nullptr) {
        webkit_download_cancel(download);
      } else {
        webkit_download_set_allow_overwrite(download, FALSE);
        webkit_download_set_destination(download, uri);
        g_free(uri);
        base::log::info("saving a page download as " + target.string());
      }
      decided = TRUE;
    });
    return decided;
  }

  static void on_load(WebKitWebView*, WebKitLoadEvent event, gpointer data) noexcept {
    auto* w = static_cast<Window*>(data);
    if (event == WEBKIT_LOAD_STARTED) w->page_ended = false;
    if (event == WEBKIT_LOAD_STARTED && w->shell->callbacks_.page_load_started)
      base::runtime::guarded("page load", [&] { w->shell->callbacks_.page_load_started(w->label); });
    if (event == WEBKIT_LOAD_FINISHED) {
      base::runtime::guarded("page loaded", [&] {
        for (const auto& script : std::exchange(w->after_load, {}))
          webkit_web_view_evaluate_javascript(w->view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
        // A frame asked of the document this load replaced never comes.
        if (w->awaiting_frame || w->resizing) await_frame(*w);
      });
    }
  }

  static void on_page_ended(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) noexcept {
    auto* w = static_cast<Window*>(data);
    const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "crashed"
                      : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "over its memory limit"
                                                                           : "ended on request";
    base::log::warning("window " + w->label + ": its page's web process ended (" + why + ")");
    w->page_ended = true;
    if (w->shell->callbacks_.page_ended)
      base::runtime::guarded("page ended", [&] { w->shell->callbacks_.page_ended(w->label); });
  }

  static WindowEvent event_of(Window* w, WindowEvent::Kind kind) {
    WindowEvent e;
    e.kind = kind;
    if (auto frame = w->shell->window_frame(w->label)) e.frame = *frame;
    if (GdkWindow* gdk = gtk_widget_get_window(w->window)) {
      const auto state = gdk_window_get_state(gdk);
      e.maximized = state & GDK_WINDOW_STATE_MAXIMIZED;
      e.minimized = state & GDK_WINDOW_STATE_ICONIFIED;
    }
    return e;
  }

  static bool deliver(Window* w, const WindowEvent& e) {
    bool keep = false;
    if (w->shell->callbacks_.window_event)
      base::runtime::guarded("window event", [&] { keep = w->shell->callbacks_.window_event(w->label, e); });
    return keep;
  }

  static gboolean on_press(GtkWidget*, GdkEventButton* event, gpointer data) noexcept {
    if (event->button == GDK_BUTTON_PRIMARY && event->type == GDK_BUTTON_PRESS) {
      static_cast<Window*>(data)->pressed_at = std::pair{event->x_root, event->y_root};
    }
    return FALSE;  // the page gets the press as ever
  }
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) noexcept {
    auto* w = static_cast<Window*>(data);
    // Windows are only ever hidden by the application; a close it does not keep is hidden too.
    base::runtime::guarded("window close", [&] {
      if (!deliver(w, event_of(w, WindowEvent::Kind::close_requested))) gtk_widget_hide(w->window);
    });
    return TRUE;
  }
  // A move is reported once the window has stood still for a moment, with the place read then:
  // around a map the window manager reparents and places the window in steps, and a report taken
  // in between gives a place the window never settles at (its frame's origin, 0,0).
  static gboolean on_configure(GtkWidget*, GdkEvent*, gpointer data) noexcept {
    auto* w = static_cast<Window*>(data);
    if (w->move_source) g_source_remove(w->move_source);
    w->move_source = g_timeout_add(kMoveSettleMs, +[](gpointer settled) noexcept -> gboolean {
      auto* window = static_cast<Window*>(settled);
      window->move_source = 0;
      base::runtime::guarded("window moved", [&] { deliver(window, event_of(window, WindowEvent::Kind::moved)); });
      return G_SOURCE_REMOVE;
    }, w);
    return FALSE;
  }
  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) noexcept {
    auto* w = static_cast<Window*>(data);
    base::runtime::guarded("focus lost", [&] { deliver(w, event_of(w, WindowEvent::Kind::focus_lost)); });
    return FALSE;
  }

  const Options options_;
  const Callbacks callbacks_;
  GApplication* app_ = nullptr;
  gulong activate_signal_ = 0;
  WebKitWebContext* context_ = nullptr;
  std::map<std::string, WebKitWebContext*> own_contexts_;  // by data folder, for windows with their own
  std::string test_script_;
  std::vector<guint> signal_sources_;
  std::map<std::string, std::unique_ptr<Window>> windows_;  // main thread only
  // The monitors' work areas as last read, and what tells when they change (main thread only).
  std::vector<std::pair<GdkMonitor*, GdkRectangle>> work_areas_;
  GdkDisplay* work_areas_display_ = nullptr;  // set once the areas are watched
  GdkWindow* work_areas_root_ = nullptr;
  std::vector<std::pair<GObject*, gulong>> work_area_signals_;
  GdkScreen* compositing_screen_ = nullptr;  // set once a transparent window is made
  gulong compositing_signal_ = 0;
  std::mutex labels_lock_;
  std::set<std::string> labels_;  // the windows' labels, for emit from any thread
  std::atomic<bool> exiting_{false};
  std::atomic<int> status_{0};
  const MainThread main_;  // closed first when the shell goes
};

}  // namespace

std::expected<std::unique_ptr<WindowShell>, std::string> create_gtk_shell(const Options& options, Callbacks callbacks) {
  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected("No display is available.");
  auto shell = std::make_unique<GtkShell>(options, std::move(callbacks));
  auto started = shell->start();
  if (!started) return std::unexpected(started.error());
  if (!*started) return std::unique_ptr<WindowShell>();
  return std::unique_ptr<WindowShell>(std::move(shell));
}

void gtk_alert(std::string_view title, std::string_view text) {
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(title.size()), title.data(), static_cast<int>(text.size()),
                 text.data());
    return;
  }
  const std::string t(title), body(text);
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s", t.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", body.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), t.c_str());
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  while (gtk_events_pending()) gtk_main_iteration();
}

}  // namespace platform::shell
