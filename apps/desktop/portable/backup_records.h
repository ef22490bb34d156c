// The arguments of the backup commands, each record named after its command and declaring its
// keys in the schema's order, with the schema types their own readers stand for: the categories a
// list, the mode any text (read by its names), the choices a record of UUID keys. Pure; any thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "apps/api/account_sync/local/records.h"
#include "apps/desktop/ipc/records.h"

namespace shell::portable {

// The initializer gives `mode` a defined value before parsing; both keys are listed as fields of
// the record below.
struct ImportPreviewArgs {
  std::vector<account_sync::wire::Category> categories;
  account_sync::local::Mode mode = account_sync::local::Mode::merge;
};
// `choices` maps an entry's id to the side that wins its conflict, for example {"<id of Alpha>":
// "incoming"}. An empty record is well formed: the apply then answers the reason "conflict" if the
// preview has an undecided conflict.
struct ImportApplyArgs {
  base::Uuid import_id;
  std::map<base::Uuid, account_sync::local::Choice> choices;
};
struct ImportDiscardArgs {
  base::Uuid import_id;
};
// All three values are taken from an earlier exchange: the snapshot id and the revision come from
// the receipt of the apply being undone. A rollback's own receipt carries the same two, so it can
// be undone in turn under the same import id.
struct RollbackArgs {
  base::Uuid import_id;
  base::Uuid rollback_snapshot_id;
  std::uint64_t expected_local_revision = 0;
};
struct ThemeArgs {
  std::string id;
  std::string kind;
};

}  // namespace shell::portable

template <>
struct base::json::Record<shell::portable::ImportPreviewArgs> {
  using T = shell::portable::ImportPreviewArgs;
  static constexpr std::string_view name = "portable_import_preview";
  static constexpr auto fields = std::make_tuple(field("categories", &T::categories), field("mode", &T::mode));
};
template <>
struct base::json::Record<shell::portable::ImportApplyArgs> {
  using T = shell::portable::ImportApplyArgs;
  static constexpr std::string_view name = "portable_import_apply";
  static constexpr auto fields = std::make_tuple(field("importId", &T::import_id), field("choices", &T::choices));
};
template <>
struct base::json::Record<shell::portable::ImportDiscardArgs> {
  using T = shell::portable::ImportDiscardArgs;
  static constexpr std::string_view name = "portable_import_discard";
  static constexpr auto fields = std::make_tuple(field("importId", &T::import_id));
};
template <>
struct base::json::Record<shell::portable::RollbackArgs> {
  using T = shell::portable::RollbackArgs;
  static constexpr std::string_view name = "portable_rollback";
  // The quoted camel-case keys are what the page sends, so renaming a member leaves the wire
  // format alone, while changing a string here breaks the page's call.
  static constexpr auto fields =
      std::make_tuple(field("importId", &T::import_id), field("rollbackSnapshotId", &T::rollback_snapshot_id),
                      field("expectedLocalRevision", &T::expected_local_revision));
};
template <>
struct base::json::Record<shell::portable::ThemeArgs> {
  using T = shell::portable::ThemeArgs;
  static constexpr std::string_view name = "portable_theme";
  static constexpr auto fields = std::make_tuple(field("id", &T::id), field("kind", &T::kind));
};

// The three specialisations below derive from Slot<void> and set only `types`, the word under
// which the schema knows the C++ type.
template <>
struct shell::records::detail::Slot<std::vector<account_sync::wire::Category>> : Slot<void> {
  static constexpr std::string_view types[] = {"list"};
};
template <>
struct shell::records::detail::Slot<account_sync::local::Mode> : Slot<void> {
  static constexpr std::string_view types[] = {"any"};
};
template <>
struct shell::records::detail::Slot<std::map<base::Uuid, account_sync::local::Choice>> : Slot<void> {
  static constexpr std::string_view types[] = {"record"};
};
