// The records the transcript history is made of: the history state of one account on this device
// (`history.json`), the device catalogue (`catalog.json`), the enrolment preview, and the two
// replies that carry history to the main window (status and page). The state and the catalogue
// are stored documents: their headers go to the document's header, their collections to entries.
// Reading ignores members it does not know; a repeated member or a value of the wrong type makes
// the document unreadable. Pure; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <tuple>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/api/account_sync/history_disk/collections.h"
#include "apps/api/account_sync/history_disk/store.h"
#include "apps/api/account_sync/sync/remote.h"
#include "apps/api/account_sync/wire/history_mode.h"
#include "base/json/codec.h"
#include "base/uuid.h"

namespace account_sync::history {

// The trust marker the user accepts at enrolment; no other value is ever accepted or stored.
inline constexpr std::string_view kTrustMarker = "firebase-service-readable-v1";

// The offer the user confirms; the state keeps at most one.
struct Preview {
  base::Uuid id;
  history_wire::HistoryMode mode = history_wire::HistoryMode::future_only;
  std::uint64_t local_records = 0;
  std::string trust;
  std::vector<base::Uuid> attempts;  // ascending, no repeats
  std::uint64_t epoch = 0;
  std::uint64_t revision = 0;
  friend bool operator==(const Preview&, const Preview&) = default;
};

struct State {
  std::uint64_t epoch = 0;
  std::uint64_t generation = 0;
  std::optional<base::Uuid> enrollment;
  bool joined = false;
  std::optional<std::string> trust;
  history_disk::Ids excluded_attempts;
  history_disk::Ids eligible;
  history_disk::Rows rows;
  history_disk::Queue outbox;
  history_disk::Ids hidden;
  // The user's edits the cloud refused for good (their family is full, or a record they hang from
  // is missing there): their rows stay here unsent, and the status counts them apart from the
  // jobs that never passed validation.
  // Only ids that still have a row; `drop_refused_edits_without_row` keeps it so.
  history_disk::Ids refused_edits;
  std::optional<Preview> preview;
  std::optional<std::uint64_t> last_success_ms;
  std::optional<sync::RemoteError> error;
  std::optional<base::Uuid> poll_cursor;
  std::int64_t catalog_cursor = 0;

  // The header: the ten header members in declared order, every one present (null when absent).
  std::string header() const;
  // From a stored header or a whole JSON form; nothing when it cannot be read.
  [[nodiscard]] static std::optional<State> from_json(const json::Value& form);
  // Forgets refused edits whose row has gone (deleted, with its family or with all rows).
  void drop_refused_edits_without_row();
};

// The device catalogue: this device's id in the history (nil until given), the transcript records
// projected from its finished jobs, and the ids kept beside them.
struct Catalog {
  base::Uuid device;
  history_disk::Rows records;
  history_disk::Ids skipped;

  // The projection's indexes, never stored: attempt id text to original record id, and (kind,
  // original record id text, text) to derived record id. `indexed` says they describe `records`.
  std::map<std::string, base::Uuid> attempt_index;
  std::map<std::tuple<std::string, std::string, std::string>, base::Uuid> derivation_index;
  bool indexed = false;

  std::string header() const;
  [[nodiscard]] static std::optional<Catalog> from_json(const json::Value& form);
};

// The reply of `transcript_status`.
struct Status {
  bool joined = false;
  std::uint64_t pending = 0;
  std::uint64_t copies = 0;
  std::optional<std::uint64_t> last_success_ms;
  std::optional<sync::RemoteError> error;
  // Finished jobs whose transcript did not pass validation.
  std::uint64_t not_synced = 0;
  // The user's edits the cloud refused for good; the page words them apart from `not_synced`,
  // whose sentence speaks of text limits and model identifiers.
  std::uint64_t refused_edits = 0;
  friend bool operator==(const Status&, const Status&) = default;

  std::string to_json() const;
};

// One page of history records for the main window; `next` is the record id it ended at.
struct Page {
  std::vector<json::Value> records;
  std::optional<base::Uuid> next;

  // The IPC response body: compact JSON.
  std::string body() const;
};

}  // namespace account_sync::history

template <>
struct base::json::Record<account_sync::history::Preview> {
  using P = account_sync::history::Preview;
  static constexpr std::string_view name = "Preview";
  static constexpr bool skip_unknown = true;
  static constexpr auto fields =
      std::make_tuple(field("id", &P::id), field("mode", &P::mode), field("local_records", &P::local_records),
                      field("trust", &P::trust), field("attempts", &P::attempts), field("epoch", &P::epoch),
                      field("revision", &P::revision));
};

template <>
struct account_sync::history_disk::DocumentType<account_sync::history::State> {
  using State = account_sync::history::State;
  static Collections collections();
  static DocumentChanges changes(const State& state);
  static void clean(State& state);
  static std::string header(const State& state) { return state.header(); }
  static std::optional<State> from_json(const json::Value& form) { return State::from_json(form); }
};

template <>
struct account_sync::history_disk::DocumentType<account_sync::history::Catalog> {
  using Catalog = account_sync::history::Catalog;
  static Collections collections();
  static DocumentChanges changes(const Catalog& catalog) {
    return {{"records", catalog.records.changes()}, {"skipped", catalog.skipped.changes()}};
  }
  static void clean(Catalog& catalog) {
    catalog.records.clean();
    catalog.skipped.clean();
  }
  static std::string header(const Catalog& catalog) { return catalog.header(); }
  static std::optional<Catalog> from_json(const json::Value& form) { return Catalog::from_json(form); }
};
