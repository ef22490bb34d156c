// The arguments of the sync commands, each record named after its command and declaring its keys
// in the schema's order: the categories a list, the disposition, category and choice any text read
// by their names, the choices a record of UUID keys. Pure; any thread.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "apps/desktop/portable/backup_records.h"

namespace shell::portable {

// Plain structs hold the arguments, and a base::json::Record specialisation for each pairs its
// JSON keys with member pointers. The Slot specialisations at the end give the three enum types
// the slot type "any". The key strings are what callers send, so renaming a member changes only
// its pointer, while changing a string changes the command's interface.
struct SyncPreviewArgs {
  std::vector<account_sync::wire::Category> categories;
  account_sync::local::Disposition disposition = account_sync::local::Disposition::restore_once;
};
struct SyncConfirmArgs {
  // Ties the confirmation to one preview: callers pass back the import_id found in the answer to
  // sync_preview.
  base::Uuid import_id;
  // At most one choice per id; an empty object is accepted when there is nothing to choose.
  std::map<base::Uuid, account_sync::local::Choice> choices;
};
struct SyncControlArgs {
  // Plain text, so this type does not limit which actions can arrive.
  std::string action;
};
struct SyncTurnOffArgs {
  account_sync::wire::Category category = account_sync::wire::Category::settings;
};
struct SyncResolveArgs {
  base::Uuid id;
  // Seen from the device that resolves: if B holds "b's" and A pushed "a's", local on B leaves
  // "b's" on both devices and incoming leaves "a's".
  account_sync::local::Choice choice = account_sync::local::Choice::incoming;
};

}  // namespace shell::portable

// Stands outside shell::portable because a template can be specialised only from a namespace
// enclosing its own.
template <>
struct base::json::Record<shell::portable::SyncPreviewArgs> {
  using T = shell::portable::SyncPreviewArgs;
  static constexpr std::string_view name = "sync_preview";
  static constexpr auto fields =
      std::make_tuple(field("categories", &T::categories), field("disposition", &T::disposition));
};
template <>
struct base::json::Record<shell::portable::SyncConfirmArgs> {
  using T = shell::portable::SyncConfirmArgs;
  static constexpr std::string_view name = "sync_confirm";
  // The key is importId here, though the preview's answer spells it import_id.
  static constexpr auto fields = std::make_tuple(field("importId", &T::import_id), field("choices", &T::choices));
};
template <>
struct base::json::Record<shell::portable::SyncControlArgs> {
  using T = shell::portable::SyncControlArgs;
  static constexpr std::string_view name = "sync_control";
  static constexpr auto fields = std::make_tuple(field("action", &T::action));
};
template <>
struct base::json::Record<shell::portable::SyncTurnOffArgs> {
  using T = shell::portable::SyncTurnOffArgs;
  static constexpr std::string_view name = "sync_turn_off";
  static constexpr auto fields = std::make_tuple(field("category", &T::category));
};
template <>
struct base::json::Record<shell::portable::SyncResolveArgs> {
  using T = shell::portable::SyncResolveArgs;
  static constexpr std::string_view name = "sync_resolve";
  static constexpr auto fields = std::make_tuple(field("id", &T::id), field("choice", &T::choice));
};

// Must be declared before anything instantiates Slot for this type; members other than types come
// from Slot<void>.
template <>
struct shell::records::detail::Slot<account_sync::local::Disposition> : Slot<void> {
  static constexpr std::string_view types[] = {"any"};
};
template <>
struct shell::records::detail::Slot<account_sync::wire::Category> : Slot<void> {
  static constexpr std::string_view types[] = {"any"};
};
template <>
struct shell::records::detail::Slot<account_sync::local::Choice> : Slot<void> {
  static constexpr std::string_view types[] = {"any"};
};
