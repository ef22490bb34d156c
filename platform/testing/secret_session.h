// A real Secret Service for tests: gnome-keyring-daemon on a private D-Bus session bus of the
// test's own, the login keyring created and unlocked with a test password. Once started, the
// process's session bus address points at it, so libsecret (and the keychain layer) find it. The
// daemons are stopped when the session is destroyed. Not thread-safe: start and lock it from the
// test's main thread, before the keychain is used from others.
#pragma once

#include <gio/gio.h>

#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace platform::testing {

class SecretSession {
 public:
  // `dir` is private to this run and short enough to hold a socket's name. Fails with the reason
  // when a daemon is not installed, does not start or the Secret Service never appears.
  static std::expected<std::unique_ptr<SecretSession>, std::string> start(const std::filesystem::path& dir);
  ~SecretSession();
  SecretSession(const SecretSession&) = delete;
  SecretSession& operator=(const SecretSession&) = delete;

  // Locks the login collection, where the keychain keeps its items: they stay, and nobody can read
  // them until it is unlocked again (which needs a prompt that no test can answer).
  std::expected<void, std::string> lock_login();
  // Stores an item in the login collection as another program would, over the session's own
  // connection: this process's keychain hears of it only through the service's signals.
  std::expected<void, std::string> store(const std::map<std::string, std::string>& attributes,
                                         const std::string& secret);
  // How many locked items carry these attributes, asked of the service itself, which lists locked
  // items without opening them.
  std::expected<std::size_t, std::string> locked_items(const std::map<std::string, std::string>& attributes);

 private:
  struct Unref {
    void operator()(gpointer p) const { g_object_unref(p); }
  };
  template <class T>
  using Owned = std::unique_ptr<T, Unref>;

  explicit SecretSession(std::filesystem::path dir) : dir_(std::move(dir)) {}
  std::expected<void, std::string> launch();
  std::expected<void, std::string> wait_for_service();

  std::filesystem::path dir_;
  std::string address_;
  Owned<GSubprocess> bus_;
  Owned<GSubprocess> keyring_;
  Owned<GDBusConnection> connection_;
};

}  // namespace platform::testing
