// What the sync engine keeps about one account on this device, as its state file holds it: the
// joined categories, the queued outbox operations, the last synchronised form of every record, open
// conflicts, notices, a cloud preview awaiting confirmation and the outcome of the last cycle; and
// the two read-only views the main page gets from it, the status and the conflict view.
//
// Reading skips members a record does not declare and refuses a repeated one, a missing required
// one and a value of the wrong type; writing lists every member in declaration order. Outbox
// entries, `known` values and conflict sides are kept as the JSON they were stored as, so an entry
// that no longer decodes survives until something removes it on purpose. Pure; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "apps/api/account_sync/local/records.h"
#include "apps/api/account_sync/sync/remote.h"
#include "apps/api/account_sync/wire/consent.h"
#include "apps/api/account_sync/wire/operation.h"
#include "apps/api/account_sync/wire/record.h"
#include "base/json/codec.h"
#include "base/uuid.h"

namespace account_sync::sync {

// A record changed on both sides since it was last synchronised, awaiting the user's choice.
struct ConflictState {
  base::Uuid id;
  wire::Category category = wire::Category::settings;
  // The cloud record in its wire form, or nothing.
  std::optional<json::Value> remote;
  // The local content in its data form, or nothing when the record has no local content.
  std::optional<json::Value> local;
  friend bool operator==(const ConflictState&, const ConflictState&) = default;
};

namespace notice {
struct CategoryStopped {
  wire::Category category = wire::Category::settings;
  friend bool operator==(const CategoryStopped&, const CategoryStopped&) = default;
};
struct AccountReset {
  friend bool operator==(const AccountReset&, const AccountReset&) = default;
};
}  // namespace notice
// A message for the user, tagged by `kind`.
struct Notice : std::variant<notice::CategoryStopped, notice::AccountReset> {
  using variant::variant;
};

// Cloud records fetched by a join preview, awaiting confirmation.
struct PendingCloud {
  base::Uuid import_id;
  std::uint64_t account_epoch = 0;
  std::vector<json::Value> records;
  friend bool operator==(const PendingCloud&, const PendingCloud&) = default;
};

// The content of one account's state file.
struct AccountState {
  std::uint32_t version = 1;
  std::string project_id;
  std::string uid;
  std::optional<std::uint64_t> account_epoch;
  std::optional<wire::Consent> consent;
  // Category to the consent generation it was joined under; written in category order.
  std::map<wire::Category, std::uint64_t> joined;
  bool paused = false;
  bool signed_out = false;
  // Record id to the record's wire form as last synchronised: the common ancestor of the merge.
  std::map<base::Uuid, json::Value> known;
  // Encoded outbox operations, oldest first.
  std::vector<json::Value> outbox;
  std::vector<ConflictState> conflicts;
  std::optional<std::uint64_t> last_success_ms;
  std::optional<RemoteError> last_error;
  std::vector<Notice> notices;
  std::optional<PendingCloud> pending;
  friend bool operator==(const AccountState&, const AccountState&) = default;

  // The state of an account this device never saved one for.
  static AccountState fresh(const AccountRef& account);
};

struct ConflictView {
  base::Uuid id;
  wire::Category category = wire::Category::settings;
  // The setting whose fixed record id is `id`; nothing for any other record.
  std::optional<wire::SettingKey> key;
  std::optional<json::Value> local;
  std::optional<json::Value> remote;
  friend bool operator==(const ConflictView&, const ConflictView&) = default;
};

// The enabled flags of the two categories the page offers.
struct ConsentView {
  bool settings = false;
  bool dictionary = false;
  friend bool operator==(const ConsentView&, const ConsentView&) = default;
};

struct Status {
  std::vector<wire::Category> joined;
  bool paused = false;
  std::optional<ConsentView> consent;
  std::uint64_t pending = 0;
  std::vector<ConflictView> conflicts;
  std::optional<std::uint64_t> last_success_ms;
  std::optional<RemoteError> last_error;
  std::vector<Notice> notices;
  friend bool operator==(const Status&, const Status&) = default;
};

// The outbox entries that decode as operations, in order; the others are skipped.
std::vector<wire::Operation> decode_ops(const std::vector<json::Value>& outbox);
// The pending cloud records that decode, in order; the others are skipped.
std::vector<wire::Record> decode_records(const std::vector<json::Value>& records);
// Removes every outbox entry that decodes as an operation with `operation_id`; entries that do not
// decode stay.
void drop_op(AccountState& state, const base::Uuid& operation_id);
// A setting's value when `value` is a setting's data form ({"kind": "setting", ...}: its "value",
// null when absent); otherwise the whole value.
json::Value view_value(const json::Value& value);
ConflictView view(const ConflictState& conflict);
Status status(const AccountState& state);

// Stops one category on this device: it leaves `joined`, its operations and conflicts go (and
// outbox entries that no longer decode with them), and one category_stopped notice says so.
void stop(AccountState& state, wire::Category category);
// Stops everything on this device: nothing joined, queued, in conflict or known, no epoch; one
// `notice` says why. Consent, pause, sign-out mark, pending preview and last outcome stay.
void stop_all(AccountState& state, const Notice& notice);

}  // namespace account_sync::sync

// ---- stored forms ----

// The consent as the state file keeps it: {"binding": {"uid", "account_epoch"}, "revision",
// "settings" and "dictionary" as {"enabled", "generation"}, "transcripts" as held}. Like the rest of
// the file it skips undeclared members and reads plain u64s: the wire form's stricter rules are for
// what comes from the cloud, and a file this device wrote must not stop syncing over them.
template <>
struct base::json::Record<account_sync::wire::Binding> {
  using T = account_sync::wire::Binding;
  static constexpr std::string_view name = "Binding";
  static constexpr bool skip_unknown = true;
  static constexpr bool object_only = true;
  static constexpr auto fields = std::make_tuple(field("uid", &T::uid), field("account_epoch", &T::account_epoch));
};
template <>
struct base::json::Record<account_sync::wire::Toggle> {
  using T = account_sync::wire::Toggle;
  static constexpr std::string_view name = "Toggle";
  static constexpr bool skip_unknown = true;
  static constexpr bool object_only = true;
  static constexpr auto fields = std::make_tuple(field("enabled", &T::enabled), field("generation", &T::generation));
};
template <>
struct base::json::Record<account_sync::wire::Consent> {
  using T = account_sync::wire::Consent;
  static constexpr std::string_view name = "Consent";
  static constexpr bool skip_unknown = true;
  static constexpr bool object_only = true;
  static constexpr auto fields =
      std::make_tuple(field("binding", &T::binding), field("revision", &T::revision), field("settings", &T::settings),
                      field("dictionary", &T::dictionary), field("transcripts", &T::transcripts));
};
// Earlier builds kept the consent here in its wire form, which never has "binding": such an object
// is read by the wire decoder instead, and the next save writes the stored form.
template <>
struct base::json::Codec<account_sync::wire::Consent> {
  [[nodiscard]] static std::expected<account_sync::wire::Consent, Error> read(Reader& r, Reader::NodeId n);
  template <class W>
  static void write(W& w, const account_sync::wire::Consent& v) {
    w.begin_object();
    detail::write_fields(w, v);
    w.end_object();
  }
};

template <>
struct base::json::Record<account_sync::sync::ConflictState> {
  using T = account_sync::sync::ConflictState;
  static constexpr std::string_view name = "ConflictState";
  static constexpr bool skip_unknown = true;
  static constexpr bool object_only = true;
  static constexpr auto fields =
      std::make_tuple(field("id", &T::id), field("category", &T::category),
                      field("remote", &T::remote, kNullWhenAbsent), field("local", &T::local, kNullWhenAbsent));
};
template <>
struct base::json::Record<account_sync::sync::notice::CategoryStopped> {
  using T = account_sync::sync::notice::CategoryStopped;
  static constexpr std::string_view name = "category_stopped";
  static constexpr bool skip_unknown = true;
  static constexpr auto fields = std::make_tuple(field("category", &T::category));
};
template <>
struct base::json::Record<account_sync::sync::notice::AccountReset> {
  static constexpr std::string_view name = "account_reset";
  static constexpr bool skip_unknown = true;
  static constexpr auto fields = std::make_tuple();
};
template <>
struct base::json::Tagged<account_sync::sync::Notice> {
  using Variant = std::variant<account_sync::sync::notice::CategoryStopped, account_sync::sync::notice::AccountReset>;
  static constexpr std::string_view tag = "kind";
  static constexpr std::string_view name = "Notice";
  static constexpr std::array<std::string_view, 2> names = {"category_stopped", "account_reset"};
};
template <>
struct base::json::Record<account_sync::sync::PendingCloud> {
  using T = account_sync::sync::PendingCloud;
  static constexpr std::string_view name = "PendingCloud";
  static constexpr bool skip_unknown = true;
  static constexpr bool object_only = true;
  static constexpr auto fields = std::make_tuple(field("import_id", &T::import_id),
                                                 field("account_epoch", &T::account_epoch), field("records", &T::records));
};
template <>
struct base::json::Record<account_sync::sync::AccountState> {
  using T = account_sync::sync::AccountState;
  static constexpr std::string_view name = "AccountState";
  static constexpr bool skip_unknown = true;
  static constexpr bool object_only = true;
  static constexpr auto fields = std::make_tuple(
      field("version", &T::version), field("project_id", &T::project_id), field("uid", &T::uid),
      field("account_epoch", &T::account_epoch, kNullWhenAbsent), field("consent", &T::consent, kNullWhenAbsent),
      field("joined", &T::joined), field("paused", &T::paused), field("signed_out", &T::signed_out),
      field("known", &T::known), field("outbox", &T::outbox), field("conflicts", &T::conflicts),
      field("last_success_ms", &T::last_success_ms, kNullWhenAbsent),
      field("last_error", &T::last_error, kNullWhenAbsent), field("notices", &T::notices),
      field("pending", &T::pending, kNullWhenAbsent));
};
template <>
struct base::json::Record<account_sync::sync::ConflictView> {
  using T = account_sync::sync::ConflictView;
  static constexpr std::string_view name = "ConflictView";
  static constexpr auto fields =
      std::make_tuple(field("id", &T::id), field("category", &T::category), field("key", &T::key, kNullWhenAbsent),
                      field("local", &T::local, kNullWhenAbsent), field("remote", &T::remote, kNullWhenAbsent));
};
template <>
struct base::json::Record<account_sync::sync::ConsentView> {
  using T = account_sync::sync::ConsentView;
  static constexpr std::string_view name = "ConsentView";
  static constexpr auto fields = std::make_tuple(field("settings", &T::settings), field("dictionary", &T::dictionary));
};
template <>
struct base::json::Record<account_sync::sync::Status> {
  using T = account_sync::sync::Status;
  static constexpr std::string_view name = "Status";
  static constexpr auto fields = std::make_tuple(
      field("joined", &T::joined), field("paused", &T::paused), field("consent", &T::consent, kNullWhenAbsent),
      field("pending", &T::pending), field("conflicts", &T::conflicts),
      field("last_success_ms", &T::last_success_ms, kNullWhenAbsent),
      field("last_error", &T::last_error, kNullWhenAbsent), field("notices", &T::notices));
};
