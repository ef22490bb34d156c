#include "platform/keychain_secret.h"

#include <fmt/format.h>

#include <cstring>
#include <mutex>
#include <set>
#include <utility>
// For the search that answers item paths rather than item objects.
#define SECRET_API_SUBJECT_TO_CHANGE
#include <libsecret/secret.h>

#include "base/log/log.h"

namespace platform {

// The items the store was last seen not to hold. Every read of an absent item is a round trip to
// the store, and the settings read every provider's key every few seconds, most of them never
// stored. An item is absent whether its collection is locked or not, so the answer can be kept for
// as long as the store does not change: every signal the store sends (an item made, changed or
// deleted, a collection locked, the service itself gone) forgets all of it, and so does every
// write of ours. The signals are seen on the bus connection's own thread as they arrive, and
// nothing is kept before they are known to reach us. A read that overlapped a change keeps nothing:
// every change raises the generation, and an answer is kept only under the one its read began in.
struct KeychainAbsences {
  using Key = std::pair<std::string, std::string>;

  // The generation a read begins in, or nothing when its answer may not be kept; true in `held`
  // when the item is known to be absent.
  std::optional<std::uint64_t> begin(const Key& key, bool& held) {
    std::lock_guard lock(mutex);
    held = watching && absent.contains(key);
    if (!watching) return std::nullopt;
    return generation;
  }
  void keep(Key key, std::uint64_t began) {
    std::lock_guard lock(mutex);
    if (watching && began == generation) absent.insert(std::move(key));
  }
  void forget() {
    std::lock_guard lock(mutex);
    ++generation;
    absent.clear();
  }

  std::mutex mutex;
  bool watching = false;
  std::uint64_t generation = 0;
  std::set<Key> absent;
  // Set once, by the first read that reaches the store; left alone after that.
  std::once_flag watch_once;
  GDBusConnection* connection = nullptr;
  guint filter = 0;
};

namespace {

// Signals of the store's objects, and the store's name changing hands (a restarted keyring may
// hold other items).
constexpr const char* kStoreSignals =
    "type='signal',sender='org.freedesktop.secrets',path_namespace='/org/freedesktop/secrets'";
constexpr const char* kOwnerSignals =
    "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',member='NameOwnerChanged',"
    "arg0='org.freedesktop.secrets'";

bool from_store(GDBusMessage* message) {
  const char* path = g_dbus_message_get_path(message);
  if (path &&
      (std::strcmp(path, "/org/freedesktop/secrets") == 0 || g_str_has_prefix(path, "/org/freedesktop/secrets/")))
    return true;
  if (g_strcmp0(g_dbus_message_get_member(message), "NameOwnerChanged") != 0) return false;
  GVariant* body = g_dbus_message_get_body(message);
  const gchar* name = nullptr;
  if (body && g_variant_is_of_type(body, G_VARIANT_TYPE("(sss)"))) g_variant_get_child(body, 0, "&s", &name);
  return g_strcmp0(name, "org.freedesktop.secrets") == 0;
}

// GDBus hands a filter its data under the connection's lock, a GMutex that GLib builds on futexes
// of its own, which ThreadSanitizer cannot see. Taken also where the data is made, read and freed,
// this lock states the same order where the sanitizer sees it, so that its reports stay about us.
std::mutex filter_data_mutex;

using FilterData = std::shared_ptr<KeychainAbsences>;

// Runs on the connection's worker thread for every message it receives; never waits for long.
GDBusMessage* on_bus_message(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer data) {
  if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_SIGNAL || !from_store(message))
    return message;
  FilterData absences;
  {
    std::lock_guard lock(filter_data_mutex);
    absences = *static_cast<FilterData*>(data);
  }
  absences->forget();
  return message;
}

bool add_match(GDBusConnection* connection, const char* rule) {
  GError* raw = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "AddMatch", g_variant_new("(s)", rule), nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &raw);
  if (reply) g_variant_unref(reply);
  if (raw) {
    base::log::warning(fmt::format("keychain: the store's signals cannot be followed: {}", raw->message));
    g_error_free(raw);
    return false;
  }
  return true;
}

// Starts following the store's signals on the connection `store` talks over; until that has
// worked, no answer is kept.
void watch(const std::shared_ptr<KeychainAbsences>& absences, SecretService* store) {
  std::call_once(absences->watch_once, [&] {
    GDBusConnection* connection = g_dbus_proxy_get_connection(G_DBUS_PROXY(store));
    if (!connection) return;
    // The filter may still run on the worker thread after it is removed: it holds its own share.
    guint filter = 0;
    {
      std::lock_guard registering(filter_data_mutex);
      filter = g_dbus_connection_add_filter(connection, on_bus_message, new FilterData(absences), [](gpointer data) {
        std::lock_guard lock(filter_data_mutex);
        delete static_cast<FilterData*>(data);
      });
    }
    if (!add_match(connection, kStoreSignals) || !add_match(connection, kOwnerSignals)) {
      g_dbus_connection_remove_filter(connection, filter);
      return;
    }
    std::lock_guard lock(absences->mutex);
    absences->connection = G_DBUS_CONNECTION(g_object_ref(connection));
    absences->filter = filter;
    absences->watching = true;
  });
}

const SecretSchema* schema() {
  static const SecretSchema kSchema = {"com.pellwick.dictate.Keychain",
                                       SECRET_SCHEMA_NONE,
                                       {
                                           {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                           {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                           {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       },
                                       0,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr};
  return &kSchema;
}

struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;
struct ValueUnref {
  void operator()(SecretValue* v) const { secret_value_unref(v); }
};

// Not reaching a store is told apart from a store that refused: the first means no keychain at all.
KeychainFailure classify(const char* operation, const GError* error) {
  bool unreachable = error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR;
  // The message names the D-Bus object or error, never the item's attributes or secret.
  base::log::warning(fmt::format("keychain {} failed: {}", operation, error->message));
  return unreachable ? KeychainFailure::unavailable : KeychainFailure::failed;
}

// libsecret takes attribute values as NUL-terminated strings.
std::string text(std::string_view v) { return std::string(v); }

// Whether the store holds an item with these attributes that it keeps locked. Searching this way
// never unlocks, so it never prompts.
std::expected<bool, KeychainFailure> locked_match(std::string_view service, std::string_view account) {
  GError* raw = nullptr;
  GList* found = secret_password_search_sync(schema(), SECRET_SEARCH_ALL, nullptr, &raw, "service",
                                             text(service).c_str(), "account", text(account).c_str(), nullptr);
  ErrorPtr error(raw);
  if (error) return std::unexpected(classify("search", error.get()));
  bool locked = false;
  for (GList* each = found; each; each = each->next) {
    // Items of the Secret Service proxy report their lock; a retrievable that is not one has none.
    if (SECRET_IS_ITEM(each->data) && secret_item_get_locked(SECRET_ITEM(each->data))) locked = true;
  }
  g_list_free_full(found, g_object_unref);
  return locked;
}

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct TableUnref {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct PathsFree {
  void operator()(gchar** paths) const { g_strfreev(paths); }
};
using Paths = std::unique_ptr<gchar*, PathsFree>;

// One search of the store, which settles most reads: nothing stored, or an unlocked item, whose
// secret is then asked for by its path. Keys are read every few seconds while the settings are
// shown, and an absent one took the lookup and a lock check where this takes one round trip; the
// search answers paths, so no item objects are made for it. Nothing when only a locked item
// matched: the lookup then asks the user to unlock it.
std::optional<std::expected<std::optional<std::string>, KeychainFailure>> searched(
    const std::shared_ptr<KeychainAbsences>& absences, std::string_view service, std::string_view account) {
  GError* raw = nullptr;
  std::unique_ptr<SecretService, ObjectUnref> store(
      secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &raw));
  ErrorPtr error(raw);
  if (error) return std::unexpected(classify("read", error.get()));
  watch(absences, store.get());
  std::unique_ptr<GHashTable, TableUnref> attributes(
      secret_attributes_build(schema(), "service", text(service).c_str(), "account", text(account).c_str(), nullptr));
  gchar** unlocked_raw = nullptr;
  gchar** locked_raw = nullptr;
  secret_service_search_for_dbus_paths_sync(store.get(), schema(), attributes.get(), nullptr, &unlocked_raw,
                                            &locked_raw, &raw);
  Paths unlocked(unlocked_raw);
  Paths locked(locked_raw);
  error.reset(raw);
  if (error) return std::unexpected(classify("search", error.get()));
  const bool any_unlocked = unlocked && unlocked.get()[0];
  if (!any_unlocked) {
    if (locked && locked.get()[0]) return std::nullopt;
    return std::optional<std::string>();
  }
  std::unique_ptr<SecretValue, ValueUnref> value(
      secret_service_get_secret_for_dbus_path_sync(store.get(), unlocked.get()[0], nullptr, &raw));
  error.reset(raw);
  if (error) return std::unexpected(classify("read", error.get()));
  // Removed since the search: the lookup tells what is there now.
  if (!value) return std::nullopt;
  gsize length = 0;
  const gchar* bytes = secret_value_get(value.get(), &length);
  return std::optional<std::string>(std::string(bytes, length));
}

}  // namespace

SecretKeychain::SecretKeychain() : absences_(std::make_shared<KeychainAbsences>()) {}

SecretKeychain::~SecretKeychain() {
  if (!absences_->connection) return;
  g_dbus_connection_remove_filter(absences_->connection, absences_->filter);
  // Not waited for: the rules only decide which signals reach this connection.
  for (const char* rule : {kStoreSignals, kOwnerSignals})
    g_dbus_connection_call(absences_->connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                           "org.freedesktop.DBus", "RemoveMatch", g_variant_new("(s)", rule), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
  g_object_unref(absences_->connection);
}

std::expected<std::optional<std::string>, KeychainFailure> SecretKeychain::get(std::string_view service,
                                                                               std::string_view account) {
  KeychainAbsences::Key key{std::string(service), std::string(account)};
  bool held = false;
  const auto began = absences_->begin(key, held);
  if (held) return std::optional<std::string>();
  auto answer = read(service, account);
  if (began && answer && !*answer) absences_->keep(std::move(key), *began);
  return answer;
}

std::expected<std::optional<std::string>, KeychainFailure> SecretKeychain::read(std::string_view service,
                                                                                std::string_view account) {
  if (auto answer = searched(absences_, service, account)) return std::move(*answer);
  GError* raw = nullptr;
  std::unique_ptr<SecretValue, ValueUnref> value(secret_password_lookup_binary_sync(
      schema(), nullptr, &raw, "service", text(service).c_str(), "account", text(account).c_str(), nullptr));
  ErrorPtr error(raw);
  if (error) return std::unexpected(classify("read", error.get()));
  if (!value) {
    // A lookup answers nothing both for an absent item and for one in a collection that stays
    // locked (no prompt answered). Only the first is "no item": a caller that took a locked item
    // for an absent one would treat a saved secret as never stored.
    auto locked = locked_match(service, account);
    if (!locked) return std::unexpected(locked.error());
    if (*locked) {
      base::log::warning("keychain read failed: the item's collection is locked");
      return std::unexpected(KeychainFailure::failed);
    }
    return std::optional<std::string>();
  }
  gsize length = 0;
  const gchar* bytes = secret_value_get(value.get(), &length);
  return std::optional<std::string>(std::string(bytes, length));
}

std::expected<void, KeychainFailure> SecretKeychain::set(std::string_view service, std::string_view account,
                                                         std::string_view secret) {
  std::unique_ptr<SecretValue, ValueUnref> value(
      secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
  const std::string label = fmt::format("{} {}", service, account);
  GError* raw = nullptr;
  gboolean stored =
      secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.get(), nullptr, &raw,
                                        "service", text(service).c_str(), "account", text(account).c_str(), nullptr);
  // Whatever the answer, the item may be there now.
  absences_->forget();
  ErrorPtr error(raw);
  if (error) return std::unexpected(classify("write", error.get()));
  if (!stored) return std::unexpected(KeychainFailure::failed);
  return {};
}

std::expected<void, KeychainFailure> SecretKeychain::remove(std::string_view service, std::string_view account) {
  GError* raw = nullptr;
  // False without an error means there was nothing to remove.
  secret_password_clear_sync(schema(), nullptr, &raw, "service", text(service).c_str(), "account",
                             text(account).c_str(), nullptr);
  absences_->forget();
  ErrorPtr error(raw);
  if (error) return std::unexpected(classify("removal", error.get()));
  return {};
}

}  // namespace platform
