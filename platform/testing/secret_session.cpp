/*
 * Runs a private message bus and a keyring daemon as child processes, so that tests can use a real
 * Secret Service kept apart from the user's own. start() builds the object and launch() brings the
 * parts up in order: bus, bus address, keyring, connection, service name. lock_login(), store()
 * and locked_items() are blocking D-Bus calls over connection_, so they need a session that
 * start() returned. Failures come back as text in the std::expected.
 */
#include "platform/testing/secret_session.h"

#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <string_view>

namespace platform::testing {
namespace {

// Takes over the error: the message is copied before the error is freed, so callers must not touch
// it afterwards. Null is a real case, since reading a line at end of input returns null without
// setting an error.
std::string describe(GError* error) {
  std::string text = error ? error->message : "unknown error";
  if (error) g_error_free(error);
  return text;
}

}  // namespace

std::expected<std::unique_ptr<SecretSession>, std::string> SecretSession::start(const std::filesystem::path& dir) {
  for (const char* program : {"dbus-daemon", "gnome-keyring-daemon"}) {
    gchar* found = g_find_program_in_path(program);
    if (!found) return std::unexpected(std::string(program) + " is not installed");
    g_free(found);
  }
  // Owned before launch() runs, so an early failure goes through the destructor and stops
  // whichever daemons had already started.
  auto session = std::unique_ptr<SecretSession>(new SecretSession(dir));
  auto started = session->launch();
  if (!started) return std::unexpected(started.error());
  return session;
}

// The order matters: our connection goes first, then the keyring, and last the bus both of them
// use. A process is null here when launch() failed before spawning it.
SecretSession::~SecretSession() {
  connection_.reset();
  for (auto* process : {keyring_.get(), bus_.get()}) {
    if (!process) continue;
    g_subprocess_send_signal(process, SIGTERM);
    // Waiting reaps the child, so neither daemon is still running in the test's directory once the
    // destructor returns.
    g_subprocess_wait(process, nullptr, nullptr);
  }
}

std::expected<void, std::string> SecretSession::launch() {
  // Our own bus configuration: no service activation, so nothing but our daemon can answer.
  std::ofstream(dir_ / "bus.conf")
      << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
         "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
         "<busconfig><type>session</type><listen>unix:dir="
      << dir_.string()
      << "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" "
         "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
  // The stream above is a temporary, destroyed at the end of its statement, so the file is flushed
  // and closed before the daemon reads it.
  const std::string config = "--config-file=" + (dir_ / "bus.conf").string();
  // Shared by the calls below. GLib needs it null on entry, which holds because each failure
  // returns at once.
  GError* error = nullptr;
  const auto bus_flags =
      static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_SILENCE);
  // --nofork keeps the daemon as the very process that bus_ tracks, so the destructor's signal
  // reaches it. The address is printed to descriptor 1, the pipe read below.
  bus_.reset(
      g_subprocess_new(bus_flags, &error, "dbus-daemon", config.c_str(), "--nofork", "--print-address=1", nullptr));
  if (!bus_) return std::unexpected("dbus-daemon did not start: " + describe(error));
  Owned<GDataInputStream> out(g_data_input_stream_new(g_subprocess_get_stdout_pipe(bus_.get())));
  // Blocks until the daemon prints its address; the keyring and our connection both need it.
  gchar* line = g_data_input_stream_read_line(out.get(), nullptr, nullptr, &error);
  if (!line) return std::unexpected("dbus-daemon gave no address: " + describe(error));
  address_ = line;
  g_free(line);

  std::filesystem::create_directories(dir_ / "run");
  // The runtime directory must be open to its owner alone (mode 0700), as the XDG rules ask.
  std::filesystem::permissions(dir_ / "run", std::filesystem::perms::owner_all);
  Owned<GSubprocessLauncher> launcher(g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_STDIN_PIPE));
  // These variables are set for the child only. They send the keyring's files below dir_ and
  // connect it to our bus instead of the user's.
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
  // The size leaves out the terminating zero, which would otherwise count as part of the password:
  // 13 of the array's 14 bytes are sent. Closing the pipe is what marks the end of the input.
  if (!g_output_stream_write_all(in, password, sizeof password - 1, nullptr, nullptr, &error) ||
      !g_output_stream_close(in, nullptr, &error))
    return std::unexpected("gnome-keyring-daemon took no password: " + describe(error));

  // A connection of our own, opened by address, because the process environment does not name this
  // bus yet. The message bus flag makes GDBus register with the bus, without which no calls could
  // be routed.
  connection_.reset(g_dbus_connection_new_for_address_sync(
      address_.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error));
  if (!connection_) return std::unexpected("the test bus refused a connection: " + describe(error));
  auto ready = wait_for_service();
  if (!ready) return ready;
  // Done last, so the environment changes only once the service answers. It applies to the whole
  // process and replaces any earlier value.
  setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
  return {};
}

// Waits on bus events until the Secret Service owns its name, the daemon exits, or a generous
// guard time passes.
std::expected<void, std::string> SecretSession::wait_for_service() {
  enum class Outcome { waiting, ready, exited, timed_out };
  Outcome outcome = Outcome::waiting;
  GMainContext* context = g_main_context_new();
  // The name watch and the process wait deliver their callbacks to the context that is the
  // thread's default when they are set up, so this must come before both.
  g_main_context_push_thread_default(context);
  // Also reports a name that is already owned, so a daemon that was quicker than this call is not
  // missed.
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
        // An exit noticed after the name appeared must not overwrite that result.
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
  // Attached to this context explicitly, since the loop below runs no other. Without this source
  // the blocking iteration could sleep forever.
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

std::expected<void, std::string> SecretSession::lock_login() {
  GError* error = nullptr;
  GVariantBuilder objects;
  g_variant_builder_init(&objects, G_VARIANT_TYPE("ao"));
  g_variant_builder_add(&objects, "o", "/org/freedesktop/secrets/collection/login");
  // The call consumes the floating parameters, and with them the builder's contents; only the
  // reply is ours to release.
  GVariant* reply = g_dbus_connection_call_sync(
      connection_.get(), "org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service",
      "Lock", g_variant_new("(ao)", &objects), G_VARIANT_TYPE("(aoo)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  if (!reply) return std::unexpected("the Secret Service did not lock the login collection: " + describe(error));
  // The reply holds the objects locked at once and a prompt path. One object was asked for, so a
  // count of 1 means done and 0 means a prompt is needed first. The child is a new reference,
  // hence the two unrefs.
  GVariant* locked = g_variant_get_child_value(reply, 0);
  const gsize count = g_variant_n_children(locked);
  g_variant_unref(locked);
  g_variant_unref(reply);
  if (count != 1) return std::unexpected(std::string("the Secret Service asked for a prompt to lock"));
  return {};
}

std::expected<void, std::string> SecretSession::store(const std::map<std::string, std::string>& attributes,
                                                      const std::string& secret) {
  GError* error = nullptr;
  // A plain session: the secret travels as it is, over a bus no one else uses.
  GVariant* opened = g_dbus_connection_call_sync(
      connection_.get(), "org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service",
      "OpenSession", g_variant_new("(sv)", "plain", g_variant_new_string("")), G_VARIANT_TYPE("(vo)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  if (!opened) return std::unexpected("the Secret Service opened no session: " + describe(error));
  gchar* session = nullptr;
  // Copies the session path, so it outlives the reply; it is freed after CreateItem has used it.
  g_variant_get(opened, "(vo)", nullptr, &session);
  g_variant_unref(opened);
  GVariantBuilder wanted;
  g_variant_builder_init(&wanted, G_VARIANT_TYPE("a{ss}"));
  for (const auto& [key, value] : attributes) g_variant_builder_add(&wanted, "{ss}", key.c_str(), value.c_str());
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&properties, "{sv}", "org.freedesktop.Secret.Item.Label", g_variant_new_string("test item"));
  g_variant_builder_add(&properties, "{sv}", "org.freedesktop.Secret.Item.Attributes", g_variant_builder_end(&wanted));
  // Sent as a byte array with an explicit length, so zero bytes inside the secret survive.
  GVariant* value = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, secret.data(), secret.size(), 1);
  GVariant* parameters = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, nullptr, 0, 1);
  // The inner tuple is the secret: session, parameters (empty for a plain session), value and
  // content type. The final TRUE replaces an item with the same attributes, so storing twice
  // leaves one.
  GVariant* reply = g_dbus_connection_call_sync(
      connection_.get(), "org.freedesktop.secrets", "/org/freedesktop/secrets/collection/login",
      "org.freedesktop.Secret.Collection", "CreateItem",
      g_variant_new("(a{sv}(o@ay@ays)b)", &properties, session, parameters, value, "text/plain", TRUE),
      G_VARIANT_TYPE("(oo)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  g_free(session);
  if (!reply) return std::unexpected("the Secret Service stored no item: " + describe(error));
  const gchar* prompt = nullptr;
  g_variant_get(reply, "(&o&o)", nullptr, &prompt);
  // The path "/" stands for no prompt. The string is borrowed from the reply, so it is compared
  // before the unref.
  const bool prompted = std::string_view(prompt) != "/";
  g_variant_unref(reply);
  if (prompted) return std::unexpected(std::string("the Secret Service asked for a prompt to store"));
  return {};
}

std::expected<std::size_t, std::string> SecretSession::locked_items(
    const std::map<std::string, std::string>& attributes) {
  GError* error = nullptr;
  GVariantBuilder wanted;
  g_variant_builder_init(&wanted, G_VARIANT_TYPE("a{ss}"));
  for (const auto& [key, value] : attributes) g_variant_builder_add(&wanted, "{ss}", key.c_str(), value.c_str());
  GVariant* reply = g_dbus_connection_call_sync(
      connection_.get(), "org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service",
      "SearchItems", g_variant_new("(a{ss})", &wanted), G_VARIANT_TYPE("(aoao)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
      &error);
  if (!reply) return std::unexpected("the Secret Service did not search: " + describe(error));
  // The reply lists unlocked matches first and locked ones second. With one matching item, the
  // result is 0 while its collection is unlocked and 1 after lock_login(); 0 can also mean that
  // nothing matched.
  GVariant* locked = g_variant_get_child_value(reply, 1);
  const gsize count = g_variant_n_children(locked);
  g_variant_unref(locked);
  g_variant_unref(reply);
  return count;
}

}  // namespace platform::testing
