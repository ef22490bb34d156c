// The AT-SPI2 layer against another process's GTK text entry on the accessibility bus of a display
// the test wrapper starts: the selection and its range, an empty selection, a password field, a
// peer that stops answering, and calls made while a main loop reads the process's own AT-SPI
// connection, as in the application.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atspi/atspi.h>
#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/accessibility/accessibility_atspi.h"

namespace platform::accessibility {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The entry program (see its usage), stopped and reaped at the end.
class Entry {
 public:
  explicit Entry(std::vector<std::string> args) : args_(std::move(args)) {
    std::vector<char*> argv{const_cast<char*>(PZ_TEXT_ENTRY_TARGET)};
    for (auto& a : args_) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    if (posix_spawn(&pid_, PZ_TEXT_ENTRY_TARGET, &actions, nullptr, argv.data(), environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    out_ = out[0];
  }
  ~Entry() {
    if (pid_ > 0) {
      ::kill(pid_, SIGCONT);
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
  }
  // Its "ready" line arrived within 20 s: the window has the focus and the entry is set up.
  bool ready() {
    std::string seen;
    const auto deadline = Clock::now() + 20s;
    while (pid_ > 0 && seen.find("ready\n") == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      pollfd fd{out_, POLLIN, 0};
      if (left <= 0 || ::poll(&fd, 1, static_cast<int>(left)) <= 0) return false;
      char buffer[256];
      const ssize_t n = ::read(out_, buffer, sizeof buffer);
      if (n <= 0) return false;
      seen.append(buffer, static_cast<std::size_t>(n));
    }
    return pid_ > 0;
  }
  pid_t pid() const { return pid_; }

 private:
  std::vector<std::string> args_;
  pid_t pid_ = 0;
  int out_ = -1;
};

// A monitor of the accessibility bus: every method call on it, with who sent it, to whom, and when
// it passed. A request timed out by its caller leaves nothing on the bus, so where it was given up
// on shows as the next call its sender makes.
class BusMonitor {
 public:
  BusMonitor() {
    GError* error = nullptr;
    GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!session) {
      g_clear_error(&error);
      return;
    }
    GVariant* address = g_dbus_connection_call_sync(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus",
                                                    "GetAddress", nullptr, G_VARIANT_TYPE("(s)"),
                                                    G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, &error);
    g_object_unref(session);
    if (!address) {
      g_clear_error(&error);
      return;
    }
    const gchar* text = nullptr;
    g_variant_get(address, "(&s)", &text);
    connection_ = g_dbus_connection_new_for_address_sync(
        text,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_variant_unref(address);
    if (!connection_) {
      g_clear_error(&error);
      return;
    }
    filter_ = g_dbus_connection_add_filter(connection_, &BusMonitor::filter, this, nullptr);
    const gchar* rules[] = {"type='method_call'", nullptr};  // ^as reads up to the null
    GVariant* became = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.Monitoring",
        "BecomeMonitor", g_variant_new("(^asu)", rules, 0u), nullptr, G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, &error);
    g_clear_error(&error);
    if (became) g_variant_unref(became);
    started_ = became != nullptr;
  }
  ~BusMonitor() {
    if (!connection_) return;
    // The filter may still be running on GDBus's thread after its removal; the close is done on
    // that thread too, so once it has returned the filter is no longer using this object.
    g_dbus_connection_remove_filter(connection_, filter_);
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
  }
  BusMonitor(const BusMonitor&) = delete;
  BusMonitor& operator=(const BusMonitor&) = delete;

  bool started() const { return started_; }

  // For each call to `destination` so far, in order, how long its sender waited before its next
  // call; once every such call has been followed by one (up to 10 s for it), else nothing.
  std::optional<std::vector<Clock::duration>> waits_on(const std::string& destination) {
    std::unique_lock lock(mutex_);
    std::vector<Clock::duration> waits;
    const bool all = seen_.wait_for(lock, 10s, [&] {
      waits.clear();
      for (std::size_t i = 0; i < calls_.size(); ++i) {
        if (calls_[i].destination != destination) continue;
        std::size_t next = i + 1;
        while (next < calls_.size() && calls_[next].sender != calls_[i].sender) ++next;
        if (next == calls_.size()) return false;
        waits.push_back(calls_[next].at - calls_[i].at);
      }
      return true;
    });
    if (!all) return std::nullopt;
    return waits;
  }

 private:
  struct Call {
    std::string sender;
    std::string destination;
    Clock::time_point at;
  };

  // On GDBus's thread. Every call is dropped here: a monitor must never answer one.
  static GDBusMessage* filter(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer self) {
    if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) return message;
    auto& monitor = *static_cast<BusMonitor*>(self);
    const gchar* sender = g_dbus_message_get_sender(message);
    const gchar* destination = g_dbus_message_get_destination(message);
    {
      std::lock_guard lock(monitor.mutex_);
      monitor.calls_.push_back(Call{sender ? sender : "", destination ? destination : "", Clock::now()});
    }
    monitor.seen_.notify_all();
    g_object_unref(message);
    return nullptr;
  }

  GDBusConnection* connection_ = nullptr;
  guint filter_ = 0;
  bool started_ = false;
  std::mutex mutex_;
  std::condition_variable seen_;
  std::vector<Call> calls_;
};

class AtspiTest : public testing::Test {
 protected:
  std::shared_ptr<AtspiAccessibility> ax_ = AtspiAccessibility::connect();
};

TEST_F(AtspiTest, ReadsTheSelectionOfAnotherProcessesFocusedEntry) {
  // Offsets count characters, so the selection ends inside the multi-byte text where it should.
  Entry entry({"select", "Grüße an alle", "0", "5"});
  ASSERT_TRUE(entry.ready());
  EXPECT_TRUE(ax_->trusted());
  auto element = ax_->focused_element(entry.pid());
  ASSERT_TRUE(element.has_value()) << element.error();
  EXPECT_FALSE(ax_->secure_text(*element));
  EXPECT_FALSE(secure_field(*ax_, entry.pid()));
  auto text = ax_->selected_text(*element);
  ASSERT_TRUE(text.has_value()) << text.error();
  EXPECT_EQ(*text, "Grüße");
  auto range = ax_->selected_range(*element);
  ASSERT_TRUE(range.has_value()) << range.error();
  EXPECT_EQ(*range, (Range{0, 5}));
  // Asked again, the focused element is the same element: what the check before replacing a
  // selection compares.
  auto again = ax_->focused_element(entry.pid());
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_EQ(*again, *element);
}

TEST_F(AtspiTest, NothingSelectedIsAnEmptyTextAtTheCaret) {
  Entry entry({"select", "no selection here", "3", "3"});
  ASSERT_TRUE(entry.ready());
  auto element = ax_->focused_element(entry.pid());
  ASSERT_TRUE(element.has_value()) << element.error();
  EXPECT_EQ(ax_->selected_text(*element), std::string());
  EXPECT_EQ(ax_->selected_range(*element), (Range{3, 0}));
}

TEST_F(AtspiTest, APasswordEntryIsASecureField) {
  Entry entry({"password", "hunter2"});
  ASSERT_TRUE(entry.ready());
  EXPECT_TRUE(secure_field(*ax_, entry.pid()));
}

TEST_F(AtspiTest, AProcessNotOnTheBusHasNoApplication) {
  EXPECT_EQ(ax_->focused_element(::getpid()), std::unexpected(std::string(kNoApplication)));
}

TEST_F(AtspiTest, APeerThatStopsAnsweringIsGivenUpOnAfterTheTimeOut) {
  Entry entry({"select", "frozen words", "0", "6"});
  ASSERT_TRUE(entry.ready());
  auto element = ax_->focused_element(entry.pid());
  ASSERT_TRUE(element.has_value()) << element.error();
  // The entry's bus name: an element's identity is its bus name followed by its object path.
  const std::string peer = element->identity.substr(0, element->identity.find('/'));
  BusMonitor monitor;
  ASSERT_TRUE(monitor.started());
  ASSERT_EQ(::kill(entry.pid(), SIGSTOP), 0);

  EXPECT_FALSE(ax_->selected_text(*element).has_value());
  // A call of ours to a peer that answers, after the last one to the frozen peer: the monitor sees
  // where that one's wait ended.
  EXPECT_TRUE(ax_->trusted());
  const auto read = monitor.waits_on(peer);
  EXPECT_FALSE(ax_->focused_element(entry.pid()).has_value());
  EXPECT_TRUE(ax_->trusted());
  auto lookup = monitor.waits_on(peer);
  ASSERT_TRUE(read && lookup);
  ASSERT_GE(lookup->size(), read->size());
  lookup->erase(lookup->begin(), lookup->begin() + static_cast<std::ptrdiff_t>(read->size()));
  // The read asks the peer once (for its selections) and the lookup once (for the application's
  // windows); each request is given up on at its 0.5 s time-out. The upper bound leaves a loaded
  // machine room, the lower one shows the request was waited for and not refused at once.
  EXPECT_EQ(read->size(), 1u);
  EXPECT_EQ(lookup->size(), 1u);
  for (const auto& waits : {*read, *lookup}) {
    for (const auto wait : waits) {
      EXPECT_GE(wait, 450ms);
      EXPECT_LT(wait, 1500ms);
    }
  }
}

// In the application GTK's accessibility bridge keeps the process's AT-SPI connection on the main
// loop. A layer sharing that connection waited its whole 0.5 s time-out whenever the main loop read
// a reply first; before a paste that was one dictation in two.
TEST_F(AtspiTest, CallsFromAnotherThreadAreNotHeldUpByTheMainLoop) {
  Entry entry({"select", "quick words", "0", "5"});
  ASSERT_TRUE(entry.ready());
  atspi_init();
  // A busy main loop, as the application's is while a dictation ends: it reads whatever arrives.
  std::jthread main_loop([](std::stop_token stop) {
    while (!stop.stop_requested()) g_main_context_iteration(nullptr, FALSE);
  });
  int slow = 0;
  for (int i = 0; i < 40; ++i) {
    const auto began = Clock::now();
    EXPECT_FALSE(secure_field(*ax_, entry.pid()));
    if (Clock::now() - began >= 450ms) ++slow;
  }
  main_loop.request_stop();
  main_loop.join();
  // A call to a peer that answers takes milliseconds; one over 0.45 s is let pass for a loaded machine.
  EXPECT_LE(slow, 1);
}

}  // namespace
}  // namespace platform::accessibility
