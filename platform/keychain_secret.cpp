#include "platform/keychain_secret.h"

#include <fmt/format.h>
// For the search that answers item paths rather than item objects.
#define SECRET_API_SUBJECT_TO_CHANGE
#include <libsecret/secret.h>

#include "base/log/log.h"

namespace platform {
namespace {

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
std::optional<std::expected<std::optional<std::string>, KeychainFailure>> searched(std::string_view service,
                                                                                   std::string_view account) {
  GError* raw = nullptr;
  std::unique_ptr<SecretService, ObjectUnref> store(
      secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &raw));
  ErrorPtr error(raw);
  if (error) return std::unexpected(classify("read", error.get()));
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

std::expected<std::optional<std::string>, KeychainFailure> SecretKeychain::get(std::string_view service,
                                                                               std::string_view account) {
  if (auto answer = searched(service, account)) return std::move(*answer);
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
  ErrorPtr error(raw);
  if (error) return std::unexpected(classify("removal", error.get()));
  return {};
}

}  // namespace platform
