// The local sync state and the records an import passes through: `portable.json` (State), the
// crash journal `journal.json` (Journal), before-images, rollback snapshots, pending previews and
// receipts. Stored forms are compact objects with keys in declaration order and every key written
// (an absent optional as null). Reading ignores keys a record does not declare, refuses a key given
// twice, and lets the documented members take their defaults when absent. Maps keyed by UUID are
// written in UUID order; maps keyed by setting key in the keys' declaration order. Pure; any thread.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "apps/api/account_sync/portable/records.h"
#include "apps/api/account_sync/wire/record.h"
#include "apps/api/account_sync/wire/setting.h"
#include "base/json/codec.h"
#include "base/uuid.h"

namespace account_sync::local {

using Origins = std::map<base::Uuid, base::Uuid>;

// How an import treats the selected categories.
enum class Mode : std::uint8_t { merge, replace_selected };
// Stored by name, with the enumerator's value as the index into the names array of its json::Enum
// below, so enumerators and names must keep the same order. A Preview starts out as restore_once.
enum class Disposition : std::uint8_t { restore_once, restore_and_sync };
// The user's answer for one conflicting entry.
enum class Choice : std::uint8_t { incoming, local };
// Why a change was not applied, in this order.
enum class NotApplied : std::uint8_t { invalid, unsupported_version, conflict, stale_preview, storage_failed };

// Everything a commit changes: the stores' content and the state's theme, shadows and origins.
struct Image {
  // The part that lives in the stores. A rollback copies settings, the active mode and the
  // vocabulary out of it separately, while the three members after it come from State.
  portable::Local local;
  std::optional<portable::Theme> theme;
  // Goes with the settings category: a rollback that touches only the dictionary leaves the
  // shadows as they stand.
  portable::Shadows shadow;
  // Restored together with the vocabulary, so a rollback of settings alone does not change it.
  Origins origins;
  friend bool operator==(const Image&, const Image&) = default;
};

// Carries only the image from before a change and nothing of the one after, so it offers a way
// back, not a way to finish the change.
struct Journal {
  base::Uuid id;
  Image before;
};

// What a rollback restores.
struct Snapshot {
  // The handle a rollback request must name, along with import_id. A rollback stores a new
  // snapshot under a new id and uses the old id as the key of its receipt.
  base::Uuid id;
  base::Uuid import_id;
  // The revision the change produced, not the one `before` was taken at: a rollback made at
  // revision 7 stores 8 here, next to the image of revision 7.
  std::uint64_t revision = 0;
  // Without repeats, in category order.
  std::vector<wire::Category> touched;
  // The whole image, whichever categories were touched. `touched` decides what a rollback takes
  // from it; the rest is kept from the current data.
  Image before;
  friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

// The values are plain JSON, so one record type fits settings whose values have different shapes.
// `current` is the only one that may be missing, and it is then stored as null.
struct SettingChange {
  base::Uuid id;
  wire::SettingKey key = wire::SettingKey::ui_language;
  std::optional<json::Value> current;
  json::Value incoming;
  json::Value outcome;
  friend bool operator==(const SettingChange&, const SettingChange&) = default;
};

// The entry stays JSON beside its id, so hints, corrections and snippets can share one list.
struct EntryView {
  base::Uuid id;
  json::Value entry;
  friend bool operator==(const EntryView&, const EntryView&) = default;
};

// Both versions of one entry under a single id; a Choice of `incoming` or `local` picks between
// them.
struct EntryConflict {
  base::Uuid id;
  json::Value local;
  json::Value incoming;
  friend bool operator==(const EntryConflict&, const EntryConflict&) = default;
};

// Added, removed and conflicting entries are listed in full, while unchanged and overlapping ones
// are only counted. A change of order alone adds, removes and alters no entry, so it needs its own
// flag.
struct DictionaryPreview {
  std::vector<EntryView> added;
  std::uint64_t unchanged = 0;
  std::vector<EntryConflict> conflicts;
  std::vector<EntryView> removed;
  std::uint64_t overlapping = 0;
  bool reordered = false;
  friend bool operator==(const DictionaryPreview&, const DictionaryPreview&) = default;
};

struct Preview {
  base::Uuid import_id;
  base::Uuid export_id;
  Mode mode = Mode::merge;
  std::vector<wire::Category> categories;
  Disposition disposition = Disposition::restore_once;
  // For comparison with State::local_revision. Service::rollback makes the same comparison with
  // the revision its caller passes, and answers stale_preview when the two differ.
  std::uint64_t expected_local_revision = 0;
  std::vector<SettingChange> settings;
  DictionaryPreview dictionary;
  std::vector<base::Uuid> apply_ids;
  std::vector<base::Uuid> preserve_ids;
  std::vector<base::Uuid> conflict_ids;
  friend bool operator==(const Preview&, const Preview&) = default;
};

namespace source {
// Holds nothing, so any two compare equal. The operator is still needed: comparing two Pending
// records compares their Source variants, which requires == of every alternative.
struct File {
  friend bool operator==(const File&, const File&) = default;
};
// Equal only when both members match, so the same uid under epoch 1 and epoch 2 counts as two
// different sources.
struct Cloud {
  std::string uid;
  std::uint64_t account_epoch = 0;
  friend bool operator==(const Cloud&, const Cloud&) = default;
};
}  // namespace source
// Where the records of a pending import came from, tagged by `kind`.
struct Source : std::variant<source::File, source::Cloud> {
  using variant::variant;
};

// The view and the records behind it sit together in State::preview, so clearing that one member
// drops both.
struct Pending {
  Preview view;
  Source source;
  // Each in wire::ExportRecord's encoded form, in incoming order; decoded when applied.
  std::vector<json::Value> records;
  friend bool operator==(const Pending&, const Pending&) = default;
};

namespace receipt {
struct Applied {
  base::Uuid import_id;
  std::uint64_t local_revision = 0;
  // The id of the snapshot stored with the same change. Passed to Service::rollback with
  // import_id, it asks for this change to be undone; it stops matching once a later change has
  // replaced the snapshot.
  base::Uuid rollback_snapshot_id;
  // A rollback leaves this empty, even when it restores settings.
  std::map<wire::SettingKey, json::Value> outcomes;
  // The theme now in force, only when the change altered it.
  std::optional<portable::Theme> theme;
  friend bool operator==(const Applied&, const Applied&) = default;
};
// Inside this struct the bare name NotApplied means the struct itself, so the enumeration of the
// same name has to be written local::NotApplied. In the enclosing account_sync::local it is the
// other way round: the bare name is the enumeration, and the struct needs receipt:: in front.
struct NotApplied {
  base::Uuid import_id;
  local::NotApplied reason = local::NotApplied::invalid;
  friend bool operator==(const NotApplied&, const NotApplied&) = default;
};
}  // namespace receipt
// The answer to a request that changes local data, tagged by `state`.
struct Receipt : std::variant<receipt::Applied, receipt::NotApplied> {
  using variant::variant;
};

// Lets a repeated request get its first answer again instead of being carried out twice. For a
// rollback the key is the snapshot id, which Service::rollback looks up before it checks the
// snapshot.
struct StoredReceipt {
  base::Uuid key;
  Receipt receipt;
  friend bool operator==(const StoredReceipt&, const StoredReceipt&) = default;
};

// At most this many receipts are kept, oldest first.
inline constexpr std::size_t kMaxReceipts = 32;

// One setting value kept beside the local one, as the status command lists it.
struct Kept {
  // ui_language is just the initial value of a default-constructed record, not a marker for a
  // missing key.
  wire::SettingKey key = wire::SettingKey::ui_language;
  // The `value` member of the kept setting; null when it has none.
  json::Value value;
  portable::Reason reason = portable::Reason::unsupported;
  friend bool operator==(const Kept&, const Kept&) = default;
};

// The change that can still be rolled back, as the status command shows it.
struct LastImport {
  base::Uuid import_id;
  base::Uuid rollback_snapshot_id;
  // The revision the change produced, and the state's revision now.
  std::uint64_t local_revision = 0;
  // Above local_revision once the data has moved on since the change. With 5 there and 7 here, a
  // rollback would also replace what was altered in the touched categories after revision 5.
  std::uint64_t current_revision = 0;
  std::vector<wire::Category> categories;
  friend bool operator==(const LastImport&, const LastImport&) = default;
};

// The content of `portable.json`.
struct State {
  std::uint32_t version = 1;
  base::Uuid device_id;
  // Grows even when older data returns: a rollback goes from 7 to 8, not back to 6, so a request
  // made against an earlier revision can still be told apart. A refresh that finds nothing changed
  // leaves it alone.
  std::uint64_t local_revision = 0;
  std::string digest;
  // Origins, shadow and theme are kept here, but the settings, modes and vocabulary are not:
  // Service::refresh returns those as a portable::Local, and Image joins the two halves.
  Origins origins;
  portable::Shadows shadow;
  std::optional<portable::Theme> theme;
  // At most one import can be pending. Service::discard_preview clears it only when the import id
  // matches.
  std::optional<Pending> preview;
  // Just one step deep, so only the latest change can be undone. A rollback puts its own snapshot
  // here, so rolling back twice brings the undone data back.
  std::optional<Snapshot> snapshot;
  std::vector<StoredReceipt> receipts;
  std::optional<base::Uuid> committed;
  friend bool operator==(const State&, const State&) = default;

  // A state never written: version 1, a fresh random device id, everything else empty.
  static State fresh();
};

}  // namespace account_sync::local

// ---- stored forms ----

template <>
struct base::json::Enum<account_sync::local::Mode> {
  static constexpr std::array<std::string_view, 2> names = {"merge", "replace_selected"};
};
template <>
struct base::json::Enum<account_sync::local::Disposition> {
  static constexpr std::array<std::string_view, 2> names = {"restore_once", "restore_and_sync"};
};
template <>
struct base::json::Enum<account_sync::local::Choice> {
  static constexpr std::array<std::string_view, 2> names = {"incoming", "local"};
};
template <>
struct base::json::Enum<account_sync::local::NotApplied> {
  // Looked up by enumerator value: conflict has value 2 and must find its text at index 2. A
  // std::array given too few texts still compiles and leaves the remaining names empty, so change
  // the size and the list together.
  static constexpr std::array<std::string_view, 5> names = {"invalid", "unsupported_version", "conflict",
                                                            "stale_preview", "storage_failed"};
};

// Maps keyed by UUID: an object whose names are the UUID texts, written in UUID order.
template <class T>
struct base::json::Codec<std::map<base::Uuid, T>> {
  // Fills a local map and returns at the first bad entry, so the caller gets the whole map or an
  // error, never a part. An empty object gives an empty map; null is refused like every other kind
  // that is not an object.
  [[nodiscard]] static std::expected<std::map<base::Uuid, T>, Error> read(Reader& r, Reader::NodeId n) {
    const Document& d = r.doc();
    if (d.kind(n) != Kind::object)
      return std::unexpected(r.error(n, fmt::format("invalid type: {}, expected a map", r.describe(n))));
    std::map<base::Uuid, T> out;
    for (std::uint32_t i = 0; i < d.size(n); ++i) {
      // Checked before the key is pushed, so the error is raised at the object itself and the
      // message has to quote the key.
      auto key = base::Uuid::parse(d.key(n, i));
      if (!key) return std::unexpected(r.error(n, fmt::format("invalid key `{}`, expected a UUID", d.key(n, i))));
      // The key stays pushed while its value is read. A failure returns without the pop, since
      // reading ends there.
      r.push_key(d.key(n, i));
      auto v = read_node<T>(r, d.element(n, i));
      if (!v) return std::unexpected(std::move(v).error());
      r.pop();
      // Repeats are judged by the parsed UUID, not by its text, so two spellings that parse alike
      // would collide. emplace keeps the first value and reports the clash through `second`.
      if (!out.emplace(*key, std::move(*v)).second)
        return std::unexpected(r.error(n, fmt::format("duplicate key `{}`", d.key(n, i))));
    }
    return out;
  }
  template <class W>
  static void write(W& w, const std::map<base::Uuid, T>& v) {
    w.begin_object();
    // std::map iterates in key order, so equal maps are written alike however they were filled.
    for (const auto& [key, value] : v) {
      w.key(key.to_string());
      json::write(w, value);
    }
    w.end_object();
  }
};

// Maps keyed by an enumeration (setting keys, categories): an object whose names are the values'
// texts, in declaration order.
template <base::json::IsEnum K, class T>
struct base::json::Codec<std::map<K, T>> {
  [[nodiscard]] static std::expected<std::map<K, T>, Error> read(Reader& r, Reader::NodeId n) {
    const Document& d = r.doc();
    if (d.kind(n) != Kind::object)
      return std::unexpected(r.error(n, fmt::format("invalid type: {}, expected a map", r.describe(n))));
    std::map<K, T> out;
    for (std::uint32_t i = 0; i < d.size(n); ++i) {
      const auto& names = Enum<K>::names;
      // The position in the names array becomes the enumerator: a match at index 2 gives
      // static_cast<K>(2). This holds only while K's enumerators count up from 0 without gaps, in
      // the order of the names.
      const auto* name = std::find(names.begin(), names.end(), d.key(n, i));
      // Stricter than the records, which ignore unknown keys: one unknown name fails the whole
      // map, as there is no enumerator to store its value under.
      if (name == names.end()) return std::unexpected(r.error(n, fmt::format("unknown key `{}`", d.key(n, i))));
      r.push_key(d.key(n, i));
      auto v = read_node<T>(r, d.element(n, i));
      if (!v) return std::unexpected(std::move(v).error());
      r.pop();
      out.insert_or_assign(static_cast<K>(name - names.begin()), std::move(*v));
    }
    return out;
  }
  template <class W>
  static void write(W& w, const std::map<K, T>& v) {
    w.begin_object();
    // Sorted by enumerator value. Only the texts are written, so a new enumerator in the middle
    // changes the order of the keys but not the meaning of maps already stored.
    for (const auto& [key, value] : v) {
      w.key(enum_text(key));
      json::write(w, value);
    }
    w.end_object();
  }
};

template <>
struct base::json::Record<account_sync::local::Image> {
  using T = account_sync::local::Image;
  static constexpr std::string_view name = "Image";
  // An ignored key has no member to land in, so it is gone once the record is written again.
  static constexpr bool skip_unknown = true;
  static constexpr bool object_only = true;
  // The tuple's order is the order of the stored keys. Theme is the only member here marked as one
  // that may be absent.
  static constexpr auto fields =
      std::make_tuple(field("local", &T::local), field("theme", &T::theme, kNullWhenAbsent),
                      field("shadow", &T::shadow), field("origins", &T::origins));
};
template <>
struct base::json::Record<account_sync::local::Journal> {
  using T = account_sync::local::Journal;
  static constexpr std::string_view name = "Journal";
  static constexpr bool skip_unknown = true;
  static constexpr bool object_only = true;
  static constexpr auto fields = std::make_tuple(field("id", &T::id), field("before", &T::before));
};
template <>
struct base::json::Record<account_sync::local::Snapshot> {
  using T = account_sync::local::Snapshot;
  static constexpr std::string_view name = "Snapshot";
  static constexpr bool skip_unknown = true;
  static constexpr bool object_only = true;
  static constexpr auto fields =
      std::make_tuple(field("id", &T::id), field("import_id", &T::import_id), field("revision", &T::revision),
                      field("touched", &T::touched), field("before", &T::before));
};
template <>
struct base::json::Record<account_sync::local::SettingChange> {
  using T = account_sync::local::SettingChange;
  static constexpr std::string_view name = "SettingChange";
  static constexpr bool skip_unknown = true;
  static constexpr bool object_only = true;
  static constexpr auto fields =
      std::make_tuple(field("id", &T::id), field("key", &T::key), field("current", &T::current, kNullWhenAbsent),
                      field("incoming", &T::incoming), field("outcome", &T::outcome));
};
template <>
struct base::json::Record<account_sync::local::EntryView> {
  using T = account_sync::local::EntryView;
  static constexpr std::string_view name = "EntryView";
  static constexpr bool skip_unknown = true;
  static constexpr bool object_only = true;
  static constexpr auto fields = std::make_tuple(field("id", &T::id), field("entry", &T::entry));
};
template <>
struct base::json::Record<account_sync::local::EntryConflict> {
  using T = account_sync::local::EntryConflict;
  static constexpr std::string_view name = "EntryConflict";
  static constexpr bool skip_unknown = true;
  static constexpr bool object_only = true;
  static constexpr auto fields =
      std::make_tuple(field("id", &T::id), field("local", &T::local), field("incoming", &T::incoming));
};
template <>
struct base::json::Record<account_sync::local::DictionaryPreview> {
  using T = account_sync::local::DictionaryPreview;
  static constexpr std::string_view name = "DictionaryPreview";
  static constexpr bool skip_unknown = true;
  static constexpr bool object_only = true;
  static constexpr auto fields = std::make_tuple(
      field("added", &T::added), field("unchanged", &T::unchanged), field("conflicts", &T::conflicts),
      field("removed", &T::removed), field("overlapping", &T::overlapping), field("reordered", &T::reordered));
};
template <>
struct base::json::Record<account_sync::local::Preview> {
  using T = account_sync::local::Preview;
  static constexpr std::string_view name = "Preview";
  static constexpr bool skip_unknown = true;
  static constexpr bool object_only = true;
  static constexpr auto fields = std::make_tuple(
      field("import_id", &T::import_id), field("export_id", &T::export_id), field("mode", &T::mode),
      field("categories", &T::categories), field("disposition", &T::disposition),
      field("expected_local_revision", &T::expected_local_revision), field("settings", &T::settings),
      field("dictionary", &T::dictionary), field("apply_ids", &T::apply_ids), field("preserve_ids", &T::preserve_ids),
      field("conflict_ids", &T::conflict_ids));
};
template <>
struct base::json::Record<account_sync::local::source::File> {
  static constexpr std::string_view name = "file";
  static constexpr bool skip_unknown = true;
  // No fields, so the `kind` tag is all there is to store.
  static constexpr auto fields = std::make_tuple();
};
template <>
struct base::json::Record<account_sync::local::source::Cloud> {
  using T = account_sync::local::source::Cloud;
  static constexpr std::string_view name = "cloud";
  static constexpr bool skip_unknown = true;
  static constexpr auto fields = std::make_tuple(field("uid", &T::uid), field("account_epoch", &T::account_epoch));
};
// Source derives from this variant, so the list is spelled out again and has to match the base,
// alternative for alternative. `names` runs parallel to it: index 1 is both the Cloud type and the
// text `cloud`, which Cloud's own Record repeats.
template <>
struct base::json::Tagged<account_sync::local::Source> {
  using Variant = std::variant<account_sync::local::source::File, account_sync::local::source::Cloud>;
  static constexpr std::string_view tag = "kind";
  static constexpr std::string_view name = "Source";
  static constexpr std::array<std::string_view, 2> names = {"file", "cloud"};
};
template <>
struct base::json::Record<account_sync::local::Pending> {
  using T = account_sync::local::Pending;
  static constexpr std::string_view name = "Pending";
  static constexpr bool skip_unknown = true;
  static constexpr bool object_only = true;
  static constexpr auto fields =
      std::make_tuple(field("view", &T::view), field("source", &T::source), field("records", &T::records));
};
template <>
struct base::json::Record<account_sync::local::receipt::Applied> {
  using T = account_sync::local::receipt::Applied;
  static constexpr std::string_view name = "applied";
  static constexpr bool skip_unknown = true;
  // A receipt without `outcomes` reads as one with an empty map, and one without `theme` as one
  // that reports no theme change. The other three fields carry no such mark.
  static constexpr auto fields = std::make_tuple(
      field("import_id", &T::import_id), field("local_revision", &T::local_revision),
      field("rollback_snapshot_id", &T::rollback_snapshot_id), field("outcomes", &T::outcomes, kDefaultWhenAbsent),
      field("theme", &T::theme, kNullWhenAbsent));
};
template <>
struct base::json::Record<account_sync::local::receipt::NotApplied> {
  using T = account_sync::local::receipt::NotApplied;
  static constexpr std::string_view name = "not_applied";
  static constexpr bool skip_unknown = true;
  static constexpr auto fields = std::make_tuple(field("import_id", &T::import_id), field("reason", &T::reason));
};
// Paired by position as for Source: index 0 is Applied with `applied`, index 1 NotApplied with
// `not_applied`. Reordering one list alone would store receipts under the wrong state.
template <>
struct base::json::Tagged<account_sync::local::Receipt> {
  using Variant = std::variant<account_sync::local::receipt::Applied, account_sync::local::receipt::NotApplied>;
  static constexpr std::string_view tag = "state";
  static constexpr std::string_view name = "Receipt";
  static constexpr std::array<std::string_view, 2> names = {"applied", "not_applied"};
};
template <>
struct base::json::Record<account_sync::local::StoredReceipt> {
  using T = account_sync::local::StoredReceipt;
  static constexpr std::string_view name = "StoredReceipt";
  static constexpr bool skip_unknown = true;
  static constexpr bool object_only = true;
  static constexpr auto fields = std::make_tuple(field("key", &T::key), field("receipt", &T::receipt));
};
template <>
struct base::json::Record<account_sync::local::State> {
  using T = account_sync::local::State;
  static constexpr std::string_view name = "State";
  static constexpr bool skip_unknown = true;
  static constexpr bool object_only = true;
  // The first four fields have no mark for absence. Each later one does and becomes empty when its
  // key is missing, so a state without a preview, snapshot or receipts can still be read.
  static constexpr auto fields = std::make_tuple(
      field("version", &T::version), field("device_id", &T::device_id), field("local_revision", &T::local_revision),
      field("digest", &T::digest), field("origins", &T::origins, kDefaultWhenAbsent),
      field("shadow", &T::shadow, kDefaultWhenAbsent), field("theme", &T::theme, kNullWhenAbsent),
      field("preview", &T::preview, kNullWhenAbsent), field("snapshot", &T::snapshot, kNullWhenAbsent),
      field("receipts", &T::receipts, kDefaultWhenAbsent), field("committed", &T::committed, kNullWhenAbsent));
};
// Not a part of State, and unlike the stored records above it does not set skip_unknown.
template <>
struct base::json::Record<account_sync::local::Kept> {
  using T = account_sync::local::Kept;
  static constexpr std::string_view name = "Kept";
  static constexpr bool object_only = true;
  static constexpr auto fields =
      std::make_tuple(field("key", &T::key), field("value", &T::value), field("reason", &T::reason));
};
template <>
struct base::json::Record<account_sync::local::LastImport> {
  using T = account_sync::local::LastImport;
  static constexpr std::string_view name = "LastImport";
  static constexpr bool object_only = true;
  static constexpr auto fields = std::make_tuple(
      field("import_id", &T::import_id), field("rollback_snapshot_id", &T::rollback_snapshot_id),
      field("local_revision", &T::local_revision), field("current_revision", &T::current_revision),
      field("categories", &T::categories));
};
