// The window shell: native windows that each show one embedded web page, served from a custom
// scheme the shell registers, with IPC calls from the pages, named events to them, navigation and
// new-window policy and window events. The application gives its callbacks at creation and picks
// the implementation at start: window_shell_gtk.h on Linux, window_shell_fake.h in tests.
//
// Threads: callbacks run on the main thread (the thread that calls run()). A scheme request and an
// IPC call are answered once through their responder, from any thread; the shell hops back to the
// main thread itself. Bodies stream both ways: a request body is read as it is asked for, and an
// answer's body may be a stream the shell pulls while the page reads, so neither has to sit in
// memory whole. emit, evaluate, current_url, post, main_thread and exit may be called from any
// thread; every other call (windows, monitors, the pointer) only on the main thread. Positions and
// sizes are physical pixels unless a field says logical; a monitor's scale factor converts.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/shell/main_thread.h"

namespace platform::shell {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// Bytes passed on in chunks as they are asked for. Read by one thread at a time, never the main
// thread (a read may block); dropping the stream abandons the rest.
class BodyStream {
 public:
  virtual ~BodyStream() = default;
  // The next bytes: a non-empty chunk, an empty one at the end (and after it), or why the body
  // broke off. Blocks until one of them is there.
  virtual std::expected<std::string, std::string> read() = 0;
};

// A stream over bytes already in memory: one chunk, then the end.
std::unique_ptr<BodyStream> bytes_stream(std::string bytes);
// Reads the stream to its end; the reason when it broke off.
std::expected<std::string, std::string> read_all(BodyStream& stream);

// A request a page made to the shell's own scheme.
struct SchemeRequest {
  std::string label;   // the window whose page asked
  std::string method;  // "GET", "POST", ...
  std::string uri;     // the full address, scheme and host included
  HeaderList headers;
  // The request's body as the page sends it; none when it has none.
  std::unique_ptr<BodyStream> body;
};

struct SchemeResponse {
  SchemeResponse() = default;
  // A constructor rather than aggregate initialisation, so {status, headers, body} stays the short
  // way to write an answer held in memory (-Wmissing-field-initializers).
  SchemeResponse(int status_code, HeaderList header_list, std::string body_bytes)
      : status(status_code), headers(std::move(header_list)), body(std::move(body_bytes)) {}

  int status = 200;
  HeaderList headers;  // "content-type" among them
  // The body when it is held in memory; empty when `stream` is set.
  std::string body;
  // Set when the body is pulled in chunks while the page reads it instead; a stream that breaks off
  // fails the page's load rather than ending it short.
  std::unique_ptr<BodyStream> stream;
  // The streamed body's length, when known up front.
  std::optional<std::uint64_t> length;
};

using SchemeResponder = std::move_only_function<void(SchemeResponse)>;

// The answer to one IPC call: a JSON text on success, else the refusal sentence.
struct IpcAnswer {
  bool ok = false;
  std::string text;
};
using IpcReply = std::move_only_function<void(IpcAnswer)>;

struct Rgb {
  std::uint8_t red = 0, green = 0, blue = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

struct Size {
  int width = 0, height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

struct Point {
  int x = 0, y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

// The part of a window that its page paints, as a rounded rectangle `inset` logical pixels inside
// the window's edges with corners of `radius`. A radius larger than half the rectangle's shorter
// side makes its ends round, as CSS does, so a pill can say 999.
struct Outline {
  double inset = 0;
  double radius = 0;
  // Both grow with the window's height from the height it was made with: the page draws its
  // shape in proportion when the application resizes the window by a scale of its own.
  bool scales = false;
  friend bool operator==(const Outline&, const Outline&) = default;
};

// How the window manager is asked to treat a window.
// popup_menu: a menu of the application's own, which the window manager keeps above and frameless.
enum class WindowType { normal, notification, popup_menu };

struct WindowSpec {
  std::string label;
  std::string page;  // path under the scheme's root, e.g. "index.html"
  std::string title;
  int width = 800;   // logical pixels
  int height = 600;
  bool visible = true;
  bool decorated = true;
  // False for a window that must never take the keyboard focus (the floating panel): it neither
  // accepts the focus nor takes it when mapped, it is shown without being activated, and its page
  // takes no focus either.
  bool focusable = true;
  bool resizable = true;
  // Only what the page paints is seen. While a compositing manager runs, that is an RGBA visual
  // and a transparent page; without one an RGBA window is black wherever the page is clear, so the
  // window is then opaque, cut to `outline` and filled with `background` where the page has not
  // painted, and when it comes on screen it shows no more than a pixel until its page has drawn a
  // frame for it. The window follows compositing managers as they start and stop.
  bool transparent = false;
  bool keep_above = false;
  bool skip_taskbar = false;  // and the pager
  WindowType type = WindowType::normal;
  // Logical pixels; none: no minimum, or the window manager's choice of place.
  std::optional<Size> min_size = std::nullopt;
  std::optional<Point> position = std::nullopt;
  bool maximized = false;
  // For a transparent window, what its page paints; none: the whole window.
  std::optional<Outline> outline = std::nullopt;
  // The window's and the page's colour before the page paints; none: the toolkit's. For a
  // transparent window, the colour under its page only while the screen is not composited.
  std::optional<Rgb> background = std::nullopt;
  // A web-view data folder of the window's own; empty: the shell's.
  std::string data_dir = {};
  // The label of an existing window with the same data folder whose web process this window's
  // page shares, so that a small page costs no process of its own; empty, or no such window: a
  // process of its own.
  std::string shares_process_with = {};
  // Key chords (the toolkit's accelerator text, e.g. "<Control>comma") that raise menu events with
  // the given id while the window has the focus.
  std::vector<std::pair<std::string, std::string>> accelerators = {};
};

struct Frame {
  int x = 0, y = 0, width = 0, height = 0;  // physical pixels
  friend bool operator==(const Frame&, const Frame&) = default;
};

// A connected display: its whole area and its work area (without panels and docks), physical.
struct Monitor {
  Frame frame;
  Frame work_area;
  double scale = 1.0;
  friend bool operator==(const Monitor&, const Monitor&) = default;
};

struct WindowEvent {
  enum class Kind { moved, resized, close_requested, focus_lost };
  Kind kind = Kind::moved;
  Frame frame;
  bool maximized = false;
  bool minimized = false;
};

struct Callbacks {
  std::function<void(SchemeRequest, SchemeResponder)> scheme;
  std::function<void(std::string label, std::string command, std::string args_json, IpcReply)> invoke;
  // Whether a page may navigate to `url` (the first load included). New windows are always denied.
  std::function<bool(std::string_view label, std::string_view url)> navigate;
  std::function<void(std::string_view label)> page_load_started;
  // The page's web process ended (it crashed, was killed or ended itself): the page is blank and
  // answers nothing until it is loaded again.
  std::function<void(std::string_view label)> page_ended;
  // True keeps a requested close from happening.
  std::function<bool(std::string_view label, const WindowEvent&)> window_event;
  // A second launch of the application, or the user asking for the window again.
  std::function<void()> reopen;
  // The user or the system asks the application to quit (a signal, the session ending).
  std::function<void()> exit_requested;
  // A menu item or its accelerator was chosen: the item's id.
  std::function<void(std::string_view id)> menu;
};

// How the application wants its shell.
struct Options {
  std::string app_id;        // names the single instance
  bool single_instance = true;
  std::string scheme;        // the custom scheme serving the pages, with host "localhost"
  std::string data_dir;      // the web views' storage folder
  // A script run in every page after it loads, with the pages' console written to standard
  // output; only a test run gives one.
  std::string test_script;
  // The folder of the modules WebKit loads into every page process; empty: none.
  std::string web_process_modules;
};

class WindowShell {
 public:
  virtual ~WindowShell() = default;

  virtual std::expected<void, std::string> create_window(const WindowSpec& window_spec) = 0;
  virtual void show(std::string_view label) = 0;  // shows, and focuses a focusable window
  // As show, for a window the user asked for with an input event at X server time `time` (0: none
  // known): the window manager's focus-stealing prevention then lets it take the focus.
  virtual void show_at(std::string_view label, std::uint32_t time) = 0;
  virtual void hide(std::string_view label) = 0;
  // The outer frame's position and the content's size.
  virtual std::optional<Frame> window_frame(std::string_view label) = 0;
  // The outer frame, decorations included.
  virtual std::optional<Frame> outer_frame(std::string_view label) = 0;
  // The work area of the monitor that shows the window.
  virtual std::optional<Frame> work_area(std::string_view label) = 0;
  virtual void move(std::string_view label, int x, int y) = 0;
  // Whether the window has the keyboard focus, and whether it is on screen; none when there is no
  // such window.
  virtual std::optional<bool> has_focus(std::string_view label) = 0;
  virtual std::optional<bool> is_visible(std::string_view label) = 0;
  virtual std::optional<bool> is_minimized(std::string_view label) = 0;
  virtual std::optional<bool> is_maximized(std::string_view label) = 0;
  virtual bool exists(std::string_view label) = 0;

  // The connected displays in the toolkit's order; none when they cannot be had.
  virtual std::optional<std::vector<Monitor>> monitors() = 0;
  // The display that shows most of the window; none without the window or a display.
  virtual std::optional<Monitor> window_monitor(std::string_view label) = 0;
  // The pointer on the desktop; none when it cannot be had.
  virtual std::optional<Point> pointer() = 0;

  // Window changes; a window that does not exist is left alone. Sizes are logical pixels.
  virtual void resize(std::string_view label, Size size) = 0;
  virtual void set_keep_above(std::string_view label, bool above) = 0;
  // Keeps a transparent window concealed, or reveals it. While concealed it shows no more than a
  // single pixel when on screen, with a compositing manager as without one (a composited window
  // is clear or black until its page draws): on screen rather than unmapped, since a page that
  // is not on screen draws no frames. Revealed while on screen, it shows once its page has drawn
  // a frame for it. For a window whose page must have drawn something of its own before it is
  // seen, which only the application can tell. Other windows are left alone.
  virtual void set_concealed(std::string_view label, bool concealed) = 0;
  virtual void focus(std::string_view label) = 0;
  virtual void minimize(std::string_view label) = 0;
  virtual void unminimize(std::string_view label) = 0;
  virtual void maximize(std::string_view label) = 0;
  virtual void unmaximize(std::string_view label) = 0;
  // The window's and its page's background (for a transparent window, the colour under its page
  // while the screen is not composited).
  virtual void set_background(std::string_view label, Rgb colour) = 0;
  // Lets the window manager move the window with the pointer, as a drag of a title bar would
  // (from the primary button's press that is under way).
  virtual void begin_drag(std::string_view label) = 0;
  // Loads the page again; false when there is no such window.
  virtual bool reload(std::string_view label) = 0;
  // Destroys the window; its label is free for create_window again. False when there was none.
  virtual bool destroy(std::string_view label) = 0;
  // Ends the process that renders the window's page, as a crash would (tests of the recovery).
  virtual bool terminate_page(std::string_view label) = 0;

  // Sends the event with its JSON payload to the window's page; an empty label sends to every
  // window. False when there is no such window.
  virtual bool emit(std::string_view label, std::string_view event, std::string json_payload) = 0;
  // Runs `script` in the window's page, once a page still loading has loaded (a script run earlier
  // would be lost with the document the load replaces); what it answers or throws is not reported.
  // False when there is no such window.
  virtual bool evaluate(std::string_view label, std::string script) = 0;
  // The page's current address; none when it has none or the main thread does not answer within
  // two seconds.
  virtual std::optional<std::string> current_url(std::string_view label) = 0;
  // Runs `task` on the main thread soon; dropped once the shell is closing.
  virtual void post(std::move_only_function<void()> task) = 0;
  // The handle on the main thread, valid after the shell is gone (it then refuses posts).
  virtual MainThread main_thread() = 0;
  // Ends run() with `status`.
  virtual void exit(int status) = 0;
  // Runs the event loop on the calling thread until exit(); the exit status.
  virtual int run() = 0;
};

}  // namespace platform::shell
