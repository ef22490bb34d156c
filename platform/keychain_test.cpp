// The keychain's behaviour, checked alike on the in-memory fake and on a real Secret Service:
// gnome-keyring-daemon on a private D-Bus session bus that this test starts and stops itself.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>

#include "base/testing/temp_dir.h"
#include "platform/keychain_fake.h"
#include "platform/keychain_secret.h"

namespace {

using platform::Keychain;
using platform::KeychainFailure;

struct GObjectUnref {
  void operator()(gpointer p) const { g_object_unref(p); }
};
template <class T>
using Owned = std::unique_ptr<T, GObjectUnref>;

std::string describe(GError* error) {
  std::string text = error ? error->message : "unknown error";
  if (error) g_error_free(error);
  return text;
}

// A session bus with a Secret Service on it, the login keyring created and unlocked with a test
// password. The process's session bus address points at it from then on.
class SecretSession {
 public:
  // `dir` is private to this run and short enough to hold a socket's name.
  static std::expected<std::unique_ptr<SecretSession>, std::string> start(const std::filesystem::path& dir) {
    for (const char* program : {"dbus-daemon", "gnome-keyring-daemon"}) {
      gchar* found = g_find_program_in_path(program);
      if (!found) return std::unexpected(std::string(program) + " is not installed");
      g_free(found);
    }
    auto session = std::unique_ptr<SecretSession>(new SecretSession(dir));
    auto started = session->launch();
    if (!started) return std::unexpected(started.error());
    return session;
  }

  ~SecretSession() {
    connection_.reset();
    for (auto* process : {keyring_.get(), bus_.get()}) {
      if (!process) continue;
      g_subprocess_send_signal(process, SIGTERM);
      g_subprocess_wait(process, nullptr, nullptr);
    }
  }

 private:
  explicit SecretSession(std::filesystem::path dir) : dir_(std::move(dir)) {}

  std::expected<void, std::string> launch() {
    // Our own bus configuration: no service activation, so nothing but our daemon can answer.
    std::ofstream(dir_ / "bus.conf")
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
           "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>session</type><listen>unix:dir="
        << dir_.string()
        << "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" "
           "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
    const std::string config = "--config-file=" + (dir_ / "bus.conf").string();
    GError* error = nullptr;
    const auto bus_flags =
        static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_SILENCE);
    bus_.reset(
        g_subprocess_new(bus_flags, &error, "dbus-daemon", config.c_str(), "--nofork", "--print-address=1", nullptr));
    if (!bus_) return std::unexpected("dbus-daemon did not start: " + describe(error));
    Owned<GDataInputStream> out(g_data_input_stream_new(g_subprocess_get_stdout_pipe(bus_.get())));
    gchar* line = g_data_input_stream_read_line(out.get(), nullptr, nullptr, &error);
    if (!line) return std::unexpected("dbus-daemon gave no address: " + describe(error));
    address_ = line;
    g_free(line);

    std::filesystem::create_directories(dir_ / "run");
    std::filesystem::permissions(dir_ / "run", std::filesystem::perms::owner_all);
    Owned<GSubprocessLauncher> launcher(g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_STDIN_PIPE));
    g_subprocess_launcher_setenv(launcher.get(), "HOME", dir_.c_str(), TRUE);
    g_subprocess_launcher_setenv(launcher.get(), "XDG_RUNTIME_DIR", (dir_ / "run").c_str(), TRUE);
    g_subprocess_launcher_setenv(launcher.get(), "XDG_DATA_HOME", (dir_ / "data").c_str(), TRUE);
    g_subprocess_launcher_setenv(launcher.get(), "XDG_CONFIG_HOME", (dir_ / "config").c_str(), TRUE);
    g_subprocess_launcher_setenv(launcher.get(), "DBUS_SESSION_BUS_ADDRESS", address_.c_str(), TRUE);
    keyring_.reset(g_subprocess_launcher_spawn(launcher.get(), &error, "gnome-keyring-daemon", "--foreground",
                                               "--unlock", "--components=secrets", nullptr));
    if (!keyring_) return std::unexpected("gnome-keyring-daemon did not start: " + describe(error));
    // --unlock reads the login keyring's password up to the end of its input.
    GOutputStream* in = g_subprocess_get_stdin_pipe(keyring_.get());
    const char password[] = "test-password";
    if (!g_output_stream_write_all(in, password, sizeof password - 1, nullptr, nullptr, &error) ||
        !g_output_stream_close(in, nullptr, &error))
      return std::unexpected("gnome-keyring-daemon took no password: " + describe(error));

    connection_.reset(g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error));
    if (!connection_) return std::unexpected("the test bus refused a connection: " + describe(error));
    auto ready = wait_for_service();
    if (!ready) return ready;
    setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
    return {};
  }

  // Waits on bus events until the Secret Service owns its name, the daemon exits, or a generous
  // guard time passes.
  std::expected<void, std::string> wait_for_service() {
    enum class Outcome { waiting, ready, exited, timed_out };
    Outcome outcome = Outcome::waiting;
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    guint watch = g_bus_watch_name_on_connection(
        connection_.get(), "org.freedesktop.secrets", G_BUS_NAME_WATCHER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, gpointer data) {
          *static_cast<Outcome*>(data) = Outcome::ready;
        },
        nullptr, &outcome, nullptr);
    g_subprocess_wait_async(
        keyring_.get(), nullptr,
        [](GObject*, GAsyncResult*, gpointer data) {
          auto* o = static_cast<Outcome*>(data);
          if (*o == Outcome::waiting) *o = Outcome::exited;
        },
        &outcome);
    GSource* guard = g_timeout_source_new_seconds(30);
    g_source_set_callback(
        guard,
        [](gpointer data) {
          *static_cast<Outcome*>(data) = Outcome::timed_out;
          return G_SOURCE_REMOVE;
        },
        &outcome, nullptr);
    g_source_attach(guard, context);
    while (outcome == Outcome::waiting) g_main_context_iteration(context, TRUE);
    g_source_destroy(guard);
    g_source_unref(guard);
    g_bus_unwatch_name(watch);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    // The pending wait is left to finish with the daemon; its callback never runs again.
    if (outcome == Outcome::exited) return std::unexpected(std::string("gnome-keyring-daemon exited at start"));
    if (outcome == Outcome::timed_out) return std::unexpected(std::string("the Secret Service never appeared"));
    return {};
  }

  std::filesystem::path dir_;
  std::string address_;
  Owned<GSubprocess> bus_;
  Owned<GSubprocess> keyring_;
  Owned<GDBusConnection> connection_;
};

// One session for the whole run, started by the first test that needs it and stopped when the
// tests end. Its folder is made before any test runs, so it is not named after a test: a socket's
// path must stay short.
std::unique_ptr<base::testing::TempDir> session_dir;
std::unique_ptr<SecretSession> session;
std::string session_failure;

class SessionEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { session_dir = std::make_unique<base::testing::TempDir>("keychain"); }
  void TearDown() override {
    session.reset();
    session_dir.reset();
  }
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new SessionEnvironment);

using Read = std::expected<std::optional<std::string>, KeychainFailure>;
Read found(std::string secret) { return Read(std::move(secret)); }
Read missing() { return Read(std::nullopt); }

struct Implementation {
  const char* name;
  // The keychain, or why it cannot be tested here.
  std::function<std::expected<std::shared_ptr<Keychain>, std::string>()> open;
};

void PrintTo(const Implementation& implementation, std::ostream* out) { *out << implementation.name; }

const Implementation kImplementations[] = {
    {"Fake",
     [] { return std::expected<std::shared_ptr<Keychain>, std::string>(std::make_shared<platform::KeychainFake>()); }},
    {"SecretService",
     []() -> std::expected<std::shared_ptr<Keychain>, std::string> {
       if (!session && session_failure.empty()) {
         auto started = SecretSession::start(session_dir->path());
         if (started)
           session = std::move(*started);
         else
           session_failure = started.error();
       }
       if (!session) return std::unexpected("no Secret Service to test against: " + session_failure);
       return std::make_shared<platform::SecretKeychain>();
     }},
};

class KeychainContract : public ::testing::TestWithParam<Implementation> {
 protected:
  void SetUp() override {
    auto opened = GetParam().open();
    if (!opened) GTEST_SKIP() << opened.error();
    keychain_ = *opened;
    // The real keyring outlives each test: every test works under a service of its own.
    service_ = std::string("pz-test.") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }
  std::shared_ptr<Keychain> keychain_;
  std::string service_;
};

TEST_P(KeychainContract, MissingItemReadsAsNothingAndRemovesQuietly) {
  auto read = keychain_->get(service_, "/root:openai");
  ASSERT_TRUE(read.has_value());
  EXPECT_FALSE(*read);
  EXPECT_TRUE(keychain_->remove(service_, "/root:openai").has_value());
}

TEST_P(KeychainContract, SetReplacesAndRemoveDeletes) {
  ASSERT_TRUE(keychain_->set(service_, "/root:openai", "first").has_value());
  EXPECT_EQ(keychain_->get(service_, "/root:openai"), found("first"));
  ASSERT_TRUE(keychain_->set(service_, "/root:openai", "second").has_value());
  EXPECT_EQ(keychain_->get(service_, "/root:openai"), found("second"));
  ASSERT_TRUE(keychain_->remove(service_, "/root:openai").has_value());
  EXPECT_EQ(keychain_->get(service_, "/root:openai"), missing());
}

TEST_P(KeychainContract, ItemsAreToldApartByServiceAndAccount) {
  const std::string other_service = service_ + ".other";
  ASSERT_TRUE(keychain_->set(service_, "/root:openai", "a").has_value());
  ASSERT_TRUE(keychain_->set(service_, "/root:gemini", "b").has_value());
  ASSERT_TRUE(keychain_->set(other_service, "/root:openai", "c").has_value());
  ASSERT_TRUE(keychain_->remove(service_, "/root:openai").has_value());
  EXPECT_EQ(keychain_->get(service_, "/root:openai"), missing());
  EXPECT_EQ(keychain_->get(service_, "/root:gemini"), found("b"));
  EXPECT_EQ(keychain_->get(other_service, "/root:openai"), found("c"));
  EXPECT_EQ(keychain_->get(service_, "/other-root:gemini"), missing());
}

// Readers judge what was stored (a key store refuses what is not printable text), so nothing may
// be trimmed, decoded or refused on the way.
TEST_P(KeychainContract, SecretBytesComeBackUnchanged) {
  const std::string secret = "  sk-\tkey with \xff\xfe bytes \xd7\x90\n";
  ASSERT_TRUE(keychain_->set(service_, "/r\xc3\xa9sum\xc3\xa9:grok", secret).has_value());
  EXPECT_EQ(keychain_->get(service_, "/r\xc3\xa9sum\xc3\xa9:grok"), found(secret));
}

INSTANTIATE_TEST_SUITE_P(Keychain, KeychainContract, ::testing::ValuesIn(kImplementations),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(KeychainFake, InjectedFailureStopsEveryCallButKeepsItems) {
  platform::KeychainFake keychain;
  ASSERT_TRUE(keychain.set("s", "a", "key").has_value());
  keychain.fail_with(KeychainFailure::unavailable);
  EXPECT_EQ(keychain.get("s", "a").error(), KeychainFailure::unavailable);
  EXPECT_EQ(keychain.set("s", "a", "new").error(), KeychainFailure::unavailable);
  EXPECT_EQ(keychain.remove("s", "a").error(), KeychainFailure::unavailable);
  EXPECT_EQ(keychain.item("s", "a"), std::optional<std::string>("key"));
}

// Without a session bus there is no keychain at all, which callers tell from a refused operation.
// Run in a fresh process: the bus connection is made once per process.
TEST(SecretKeychain, NoSessionBusIsUnavailable) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  base::testing::TempDir dir;
  const std::string address = "unix:path=" + (dir / "no-bus").string();
  EXPECT_EXIT(
      {
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        platform::SecretKeychain keychain;
        auto read = keychain.get("pz-test", "/root:openai");
        auto stored = keychain.set("pz-test", "/root:openai", "key");
        std::_Exit(!read && read.error() == KeychainFailure::unavailable && !stored &&
                           stored.error() == KeychainFailure::unavailable
                       ? 0
                       : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
