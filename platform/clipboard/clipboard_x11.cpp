/*
 * Owns and reads the X11 CLIPBOARD selection through an unmapped window on a private display
 * connection. Between construction and destruction one helper thread makes the X calls: public
 * methods queue a task with run(), wake the thread through an eventfd and block on a future.
 * loop() alternates between pump(), which handles events, and the queued tasks, so the count and
 * the offers need no lock and the mutex covers just the queue. The change count rests on XFixes
 * owner notices, which is why the factory refuses a display without that extension.
 */
#include "platform/clipboard/clipboard_x11.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include "platform/x11/errors.h"

namespace platform::clipboard {
namespace {

using namespace std::chrono_literals;
using Deadline = std::chrono::steady_clock::time_point;

// Applied anew to each chunk of an incremental transfer, so a large read may take longer in total.
constexpr auto kReadWait = 1s;  // for each answer of another owner

// Takes over the display connection and the eventfd, and closes both in its destructor.
class X11Clipboard final : public Clipboard {
 public:
  X11Clipboard(Display* display, int fixes_event, int wake)
      : display_(display), fixes_event_(fixes_event), wake_(wake) {
    x11::trap_errors(display_);
    const Window root = DefaultRootWindow(display_);
    window_ = XCreateSimpleWindow(display_, root, 0, 0, 1, 1, 0, 0, 0);
    // Incremental transfers announce their chunks through PropertyNotify, which the server sends
    // only with this mask.
    XSelectInput(display_, window_, PropertyChangeMask);
    clipboard_ = atom("CLIPBOARD");
    targets_ = atom("TARGETS");
    incr_ = atom("INCR");
    property_ = atom("PZ_CLIPBOARD_READ");
    // Targets that are requests or metadata rather than content. read_here() must not convert to
    // DELETE, for instance, because that asks the owner to delete the selected data.
    skipped_ = {targets_, atom("TIMESTAMP"), atom("MULTIPLE"), atom("SAVE_TARGETS"), atom("DELETE")};
    // The two extra masks report an owner that vanished without a successor, so that counts as a
    // change too.
    XFixesSelectSelectionInput(display_, root, clipboard_,
                               XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                   XFixesSelectionClientCloseNotifyMask);
    XSync(display_, False);
    const long limit = XExtendedMaxRequestSize(display_) ? XExtendedMaxRequestSize(display_) : XMaxRequestSize(display_);
    // The server's limit is in units of four bytes; 4096 bytes stay free for the request itself. A
    // limit of 65535 units gives 262140 - 4096 = 258044 bytes.
    max_bytes_ = static_cast<std::size_t>(limit) * 4 - 4096;
    // Started last, because loop() reads the window, the atoms and the limit without a lock.
    thread_ = std::jthread([this](std::stop_token stop) { loop(stop); });
  }

  ~X11Clipboard() override {
    // The stop request comes before the wake-up, so the loop sees it as soon as pump() returns.
    // The join comes before the X teardown because the helper thread uses the display until it
    // ends.
    thread_.request_stop();
    wake();
    thread_.join();
    x11::release_errors(display_);
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
    ::close(wake_);
  }

  std::uint64_t change_count() override {
    return run([this] {
      catch_up();
      return count_;
    });
  }

  std::pair<bool, std::uint64_t> replace(std::vector<Offer> offers) override {
    return run([this, offers = std::move(offers)]() mutable {
      // Earlier owner changes must be counted before `kept` is fixed, or they would look like a
      // lost race. A pending SelectionClear must also be handled now, since later it would wipe
      // the new offers.
      catch_up();
      // From a count of 7, kept is 8. The notice of our own take is ignored, but another owner's
      // moves the count to 9 and the result is {false, 8}.
      const auto kept = ++count_;
      offers_ = std::move(offers);
      XSetSelectionOwner(display_, clipboard_, window_, CurrentTime);
      // XSetSelectionOwner reports no failure, so the server is asked who owns the selection.
      const bool owner = XGetSelectionOwner(display_, clipboard_) == window_;
      catch_up();  // another owner that came in between moves the count past `kept`
      if (!owner) offers_.clear();
      return std::pair(owner && count_ == kept, kept);
    });
  }

  std::optional<Content> read(std::size_t max_bytes) override {
    return run([this, max_bytes] { return read_here(max_bytes); });
  }

 private:
  Atom atom(const char* name) { return XInternAtom(display_, name, False); }
  std::string atom_name(Atom a) {
    char* name = XGetAtomName(display_, a);
    std::string out = name ? name : "";
    if (name) XFree(name);
    return out;
  }

  // Blocks until the helper thread has run `f`, and passes on its result or exception. It must not
  // be called from that thread, for example by a provider: the thread would wait for a task that
  // it has to run itself.
  template <class F>
  auto run(F f) -> decltype(f()) {
    std::packaged_task<decltype(f())()> task(std::move(f));
    auto answer = task.get_future();
    {
      std::lock_guard lock(mutex_);
      // std::function needs a copyable target and a packaged_task can only be moved, hence the
      // shared pointer.
      tasks_.emplace_back([task = std::make_shared<decltype(task)>(std::move(task))] { (*task)(); });
    }
    wake();
    return answer.get();
  }

  void wake() {
    const std::uint64_t one = 1;
    (void)!::write(wake_, &one, sizeof one);  // raw-fs: an eventfd, not a file
  }

  void loop(std::stop_token stop) {
    while (!stop.stop_requested()) {
      pump(std::chrono::steady_clock::now() + 1s, nullptr);
      std::deque<std::function<void()>> tasks;
      {
        std::lock_guard lock(mutex_);
        // Taking the whole queue lets one wake-up stand for several tasks, and running them
        // unlocked lets other threads queue more meanwhile.
        tasks.swap(tasks_);
      }
      for (auto& task : tasks) task();
    }
  }

  // Handles events until `want` matches one (returned) or the deadline passes or a task arrives
  // (when not waiting for a particular event).
  std::optional<XEvent> pump(Deadline deadline, const std::function<bool(const XEvent&)>& want) {
    for (;;) {
      // The queue is drained before polling, since Xlib may already have read events off the
      // socket and poll() would not report those.
      while (XPending(display_)) {
        XEvent event;
        XNextEvent(display_, &event);
        // Events that do not match are still handled, so other applications are served while a
        // read waits for its answer.
        if (want && want(event)) return event;
        handle(event);
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      // Tested after the drain, so even a deadline of now handles what is queued; catch_up()
      // relies on this.
      if (left <= 0ms) return std::nullopt;
      // During a wait for a particular event the eventfd is left out. Its signal stays set, and
      // the next plain pump() finds it.
      pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {wake_, POLLIN, 0}};
      ::poll(fds, want ? 1 : 2, static_cast<int>(left.count()));
      if (!want && (fds[1].revents & POLLIN)) {
        // Resets the counter; otherwise each later poll() would return at once.
        std::uint64_t n;
        (void)!::read(wake_, &n, sizeof n);  // raw-fs: an eventfd, not a file
        return std::nullopt;
      }
    }
  }

  // Counts every owner change the server has reported so far.
  void catch_up() {
    // The round trip brings in the events the server sent before its reply, and pump() then
    // handles them without waiting.
    XSync(display_, False);
    pump(std::chrono::steady_clock::now(), [](const XEvent&) { return false; });
  }

  void handle(const XEvent& event) {
    if (event.type == fixes_event_ + XFixesSelectionNotify) {
      const auto& notice = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event);
      // Our own takes were counted when made.
      if (notice.selection == clipboard_ && notice.owner != window_) ++count_;
    } else if (event.type == SelectionClear && event.xselectionclear.selection == clipboard_) {
      // Ownership is lost, so the data and whatever the providers hold are released.
      offers_.clear();
    } else if (event.type == SelectionRequest) {
      serve(event.xselectionrequest);
    }
  }

  void serve(const XSelectionRequestEvent& request) {
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.time = request.time;
    // None means refusal. It is replaced only where data was stored, so an unknown type, an empty
    // provider or oversized data still gets an answer and the requestor is not left waiting.
    reply.xselection.property = None;
    // Older clients may send no property; the convention is then to use the target's name.
    const Atom property = request.property == None ? request.target : request.property;
    if (request.selection == clipboard_ && request.owner == window_) {
      if (request.target == targets_) {
        std::vector<Atom> atoms{targets_};
        for (const auto& offer : offers_) atoms.push_back(atom(offer.type.c_str()));
        // Xlib takes format 32 data as an array of longs, which is how Atom values are laid out.
        XChangeProperty(display_, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
        reply.xselection.property = property;
      } else {
        const std::string type = atom_name(request.target);
        for (const auto& offer : offers_) {
          if (offer.type != type) continue;
          std::string bytes;
          if (auto* data = std::get_if<std::string>(&offer.data)) bytes = *data;
          else if (const auto& provider = std::get<Provider>(offer.data)) bytes = provider(type);
          else break;
          // The data goes out in a single request, so anything above the limit is refused.
          if (bytes.size() > max_bytes_) break;
          XChangeProperty(display_, request.requestor, property, request.target, 8, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
          reply.xselection.property = property;
          break;
        }
      }
    }
    XSendEvent(display_, request.requestor, False, NoEventMask, &reply);
    XFlush(display_);
    (void)x11::take_errors(display_);  // a reader that vanished meanwhile
  }

  // The whole property, deleted once read; nothing when absent.
  std::optional<std::pair<Atom, std::string>> take_property() {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The length counts four-byte units, enough to take the property in one call. True deletes it
    // after the read, which also tells an incremental owner to send the next chunk.
    if (XGetWindowProperty(display_, window_, property_, 0, 0x1fffffff, True, AnyPropertyType, &type, &format, &count,
                           &after, &data) != Success) {
      return std::nullopt;
    }
    std::optional<std::pair<Atom, std::string>> out;
    if (type != None) {
      // Xlib returns format 32 items as longs, so three atoms fill 24 bytes where a long has 8.
      // Formats 8 and 16 take 1 and 2 bytes an item.
      const std::size_t unit = format == 32 ? sizeof(long) : static_cast<std::size_t>(format / 8);
      out.emplace(type, std::string(reinterpret_cast<char*>(data), count * unit));
    }
    if (data) XFree(data);
    return out;
  }

  // One conversion of the selection to `target`, waiting for the owner's answer.
  std::optional<std::string> convert(Atom target, std::size_t max_bytes) {
    // Removes what a late answer to an earlier conversion may have left.
    XDeleteProperty(display_, window_, property_);
    XConvertSelection(display_, clipboard_, target, property_, window_, CurrentTime);
    XFlush(display_);
    auto notice = pump(std::chrono::steady_clock::now() + kReadWait, [&](const XEvent& e) {
      // Comparing the target keeps a late answer for another type from being taken for this one.
      return e.type == SelectionNotify && e.xselection.requestor == window_ && e.xselection.target == target;
    });
    if (!notice || notice->xselection.property == None) return std::nullopt;
    auto value = take_property();
    if (!value) return std::nullopt;
    // A direct answer is returned whatever its size; add() in read_here() checks it against the
    // limit.
    if (value->first != incr_) return std::move(value->second);
    // Incremental: each new value of the property is the next chunk; an empty one ends it.
    std::string whole;
    for (;;) {
      // Our own deletions raise PropertyNotify as well, so only new values count as chunks.
      auto change = pump(std::chrono::steady_clock::now() + kReadWait, [&](const XEvent& e) {
        return e.type == PropertyNotify && e.xproperty.window == window_ && e.xproperty.atom == property_ &&
               e.xproperty.state == PropertyNewValue;
      });
      if (!change) return std::nullopt;
      auto chunk = take_property();
      if (!chunk) return std::nullopt;
      if (chunk->second.empty()) return whole;
      whole += chunk->second;
      if (whole.size() > max_bytes) return std::nullopt;
    }
  }

  std::optional<Content> read_here(std::size_t max_bytes) {
    const Window owner = XGetSelectionOwner(display_, clipboard_);
    if (owner == None) return std::nullopt;
    Content content;
    std::size_t total = 0;
    // Records a type, with or without bytes, and tells whether the total is still within the
    // limit. With 100 allowed, 60 bytes pass and leave 40 for the next type.
    auto add = [&](std::string type, std::optional<std::string> bytes) {
      if (bytes) total += bytes->size();
      content.types.emplace_back(std::move(type), std::move(bytes));
      return total <= max_bytes;
    };
    // Our own offers are read from memory, so the size limit in serve() does not apply to them.
    if (owner == window_) {
      for (const auto& offer : offers_) {
        std::optional<std::string> bytes;
        if (auto* data = std::get_if<std::string>(&offer.data)) bytes = *data;
        else if (const auto& provider = std::get<Provider>(offer.data)) bytes = provider(offer.type);
        if (!add(offer.type, std::move(bytes))) return std::nullopt;
      }
      return content.types.empty() ? std::nullopt : std::optional(content);
    }
    auto list = convert(targets_, max_bytes);
    // The list must be whole longs, the form take_property() gives format 32 data.
    if (!list || list->size() % sizeof(long) != 0) return std::nullopt;
    std::vector<Atom> atoms(list->size() / sizeof(long));
    for (std::size_t i = 0; i < atoms.size(); ++i) atoms[i] = reinterpret_cast<const long*>(list->data())[i];
    for (Atom target : atoms) {
      if (std::find(skipped_.begin(), skipped_.end(), target) != skipped_.end()) continue;
      const auto name = atom_name(target);
      if (name.empty()) continue;
      // A type the owner refuses or answers too late is kept without bytes. The minimum keeps the
      // unsigned subtraction from wrapping.
      if (!add(name, convert(target, max_bytes - std::min(total, max_bytes)))) return std::nullopt;
    }
    (void)x11::take_errors(display_);
    return content.types.empty() ? std::nullopt : std::optional(content);
  }

  Display* display_;
  const int fixes_event_;
  const int wake_;
  Window window_ = None;
  Atom clipboard_ = None, targets_ = None, incr_ = None, property_ = None;
  std::vector<Atom> skipped_;
  // Largest reply serve() sends; reads are bounded by their own argument.
  std::size_t max_bytes_ = 0;
  // Helper thread only:
  std::uint64_t count_ = 1;
  std::vector<Offer> offers_;

  // Guards tasks_.
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  std::jthread thread_;
};

}  // namespace

// Each failure after opening closes the display here; on success the new object owns the display
// and the eventfd.
std::expected<std::shared_ptr<Clipboard>, std::string> x11_clipboard() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return std::unexpected(std::string("Could not open the X display."));
  int event_base = 0, error_base = 0;
  int major = 5, minor = 0;
  // event_base is the offset handle() adds to recognise owner notices. The version has to be
  // negotiated before other XFixes requests are used.
  if (!XFixesQueryExtension(display, &event_base, &error_base) || !XFixesQueryVersion(display, &major, &minor)) {
    XCloseDisplay(display);
    return std::unexpected(std::string("The X display has no XFixes extension."));
  }
  const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) {
    XCloseDisplay(display);
    return std::unexpected(std::string("Could not create the clipboard's wake-up."));
  }
  return std::make_shared<X11Clipboard>(display, event_base, wake);
}

}  // namespace platform::clipboard
