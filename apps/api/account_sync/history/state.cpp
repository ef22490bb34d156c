/*
 * Turns the history state, the catalogue, the status and a page into JSON, and reads the two
 * stored documents back. A stored document is split in two: its scalar members form a header text,
 * and its collections are handed to the store as named changes. Reading goes the other way, from
 * one form that may hold both, and gives either a complete object or nothing. For the state, the
 * scalars pass through a private `Header` whose codec is declared between the two halves of the
 * namespace, because a specialisation of `base::json::Record` cannot be written inside it.
 */
#include "apps/api/account_sync/history/state.h"

#include "base/json/writer.h"

namespace account_sync::history {

namespace {

// The header members of a State, in the order a save writes them.
struct Header {
  // `State::header` fills these members by position. Swapping two of the same type, such as
  // `epoch` and `generation`, would still compile and store each value under the other's name.
  std::uint64_t epoch = 0;
  std::uint64_t generation = 0;
  std::optional<base::Uuid> enrollment;
  bool joined = false;
  std::optional<std::string> trust;
  std::optional<Preview> preview;
  std::optional<std::uint64_t> last_success_ms;
  std::optional<sync::RemoteError> error;
  std::optional<base::Uuid> poll_cursor;
  std::int64_t catalog_cursor = 0;
};

// A new collection also needs an entry in `State::from_json`, `changes` and `clean`, under the
// same name in each, or it would be lost on saving or loading.
constexpr std::array<history_disk::Collection, 6> kStateCollections = {
    history_disk::Collection{"rows", history_disk::Kind::map},
    history_disk::Collection{"outbox", history_disk::Kind::list},
    history_disk::Collection{"excluded_attempts", history_disk::Kind::list},
    history_disk::Collection{"eligible", history_disk::Kind::list},
    history_disk::Collection{"hidden", history_disk::Kind::list},
    // Files written before this collection existed hold no entries of it: nothing refused.
    history_disk::Collection{"refused_edits", history_disk::Kind::list},
};

constexpr std::array<history_disk::Collection, 2> kCatalogCollections = {
    history_disk::Collection{"records", history_disk::Kind::map},
    history_disk::Collection{"skipped", history_disk::Kind::list},
};

// A collection member of a whole JSON form, built with `build`; an absent member is empty.
template <class C, class Build>
bool read_collection(const json::Value& form, std::string_view name, C& out, Build build) {
  auto member = form.find(std::string(name));
  // Absence counts as success and leaves `out` untouched, which is empty because callers pass
  // members of a newly made object. A member that is present but null is not absent and goes to
  // `build`.
  if (member == form.end()) return true;
  auto built = build(*member);
  if (!built) return false;
  out = std::move(*built);
  return true;
}

}  // namespace

}  // namespace account_sync::history

template <>
struct base::json::Record<account_sync::history::Header> {
  using H = account_sync::history::Header;
  static constexpr std::string_view name = "State";
  // `State::from_json` decodes the header from the whole form, which can also hold `rows`,
  // `outbox` and the other collections. They are unknown to this codec and have to be passed over.
  static constexpr bool skip_unknown = true;
  static constexpr bool object_only = true;
  // Plain values fall back to their defaults and optional ones to null, so an empty object reads
  // as a state that has not joined, with its catalogue cursor at 0.
  static constexpr auto fields = std::make_tuple(
      field("epoch", &H::epoch, kDefaultWhenAbsent), field("generation", &H::generation, kDefaultWhenAbsent),
      field("enrollment", &H::enrollment, kNullWhenAbsent), field("joined", &H::joined, kDefaultWhenAbsent),
      field("trust", &H::trust, kNullWhenAbsent), field("preview", &H::preview, kNullWhenAbsent),
      field("last_success_ms", &H::last_success_ms, kNullWhenAbsent), field("error", &H::error, kNullWhenAbsent),
      field("poll_cursor", &H::poll_cursor, kNullWhenAbsent),
      field("catalog_cursor", &H::catalog_cursor, kDefaultWhenAbsent));
};

template <>
struct base::json::Record<account_sync::history::Status> {
  using S = account_sync::history::Status;
  static constexpr std::string_view name = "Status";
  static constexpr auto fields = std::make_tuple(
      field("joined", &S::joined), field("pending", &S::pending), field("copies", &S::copies),
      field("last_success_ms", &S::last_success_ms, kNullWhenAbsent), field("error", &S::error, kNullWhenAbsent),
      field("not_synced", &S::not_synced),
      // Absent from replies written before edits could be refused: none then.
      field("refused_edits", &S::refused_edits, kDefaultWhenAbsent | kMayOmitInArray));
};

namespace account_sync::history {

// Leaves the collections out; they reach the store through `changes`. The arguments follow the
// member order of `Header`.
std::string State::header() const {
  return base::json::to_text(Header{epoch, generation, enrollment, joined, trust, preview, last_success_ms, error,
                                    poll_cursor, catalog_cursor});
}

// The header is decoded first and copied member by member, so a new header member has to be added
// here as well as in `Header`, its codec and `header`.
std::optional<State> State::from_json(const json::Value& form) {
  if (!form.is_object()) return std::nullopt;
  auto header = base::json::from_value<Header>(form);
  if (!header) return std::nullopt;
  State state;
  state.epoch = header->epoch;
  state.generation = header->generation;
  state.enrollment = header->enrollment;
  state.joined = header->joined;
  state.trust = std::move(header->trust);
  state.preview = std::move(header->preview);
  state.last_success_ms = header->last_success_ms;
  state.error = header->error;
  state.poll_cursor = header->poll_cursor;
  state.catalog_cursor = header->catalog_cursor;
  // The first unreadable collection ends the reading, and the half-filled state is discarded
  // rather than returned.
  if (!read_collection(form, "excluded_attempts", state.excluded_attempts, history_disk::Ids::from_json) ||
      !read_collection(form, "eligible", state.eligible, history_disk::Ids::from_json) ||
      !read_collection(form, "rows", state.rows, history_disk::Rows::from_json) ||
      !read_collection(form, "outbox", state.outbox, history_disk::Queue::from_json) ||
      !read_collection(form, "hidden", state.hidden, history_disk::Ids::from_json) ||
      !read_collection(form, "refused_edits", state.refused_edits, history_disk::Ids::from_json))
    return std::nullopt;
  return state;
}

// Keeps an id only if a row for it is found. With refused edits A and B and a row for B alone,
// only B remains. It has to run after the rows were removed, since it looks at the rows as they
// are now.
void State::drop_refused_edits_without_row() {
  refused_edits.retain([&](const base::Uuid& id) { return rows.find(id) != nullptr; });
}

std::string Catalog::header() const {
  std::string out;
  base::json::TextWriter w(out);
  w.begin_object();
  w.key("device");
  w.string(device.to_string());
  w.end_object();
  return out;
}

// A missing `device` leaves the id nil, while one that is not a string or does not parse makes the
// whole catalogue unreadable. The indexes are not read, and `indexed` stays false, so they have to
// be built again from `records`.
std::optional<Catalog> Catalog::from_json(const json::Value& form) {
  if (!form.is_object()) return std::nullopt;
  Catalog catalog;
  if (auto device = form.find("device"); device != form.end()) {
    if (!device->is_string()) return std::nullopt;
    auto id = base::Uuid::parse(device->get_ref<const std::string&>());
    if (!id) return std::nullopt;
    catalog.device = *id;
  }
  if (!read_collection(form, "records", catalog.records, history_disk::Rows::from_json) ||
      !read_collection(form, "skipped", catalog.skipped, history_disk::Ids::from_json))
    return std::nullopt;
  return catalog;
}

std::string Status::to_json() const { return base::json::to_text(*this); }

// Both members are written even when there is nothing to report: an empty last page gives
// `records` as an empty array and `next` as null. The records are written as the JSON values they
// already are.
std::string Page::body() const {
  std::string out;
  base::json::TextWriter w(out);
  w.begin_object();
  w.key("records");
  w.begin_array();
  for (const auto& record : records) w.value(record);
  w.end_array();
  w.key("next");
  if (next)
    w.string(next->to_string());
  else
    w.null();
  w.end_object();
  return out;
}

}  // namespace account_sync::history

namespace account_sync::history_disk {

Collections DocumentType<history::State>::collections() { return history::kStateCollections; }

// The names have to match `kStateCollections`. The outbox is a queue and goes through
// `queue_changes`, where the others report their own changes.
DocumentChanges DocumentType<history::State>::changes(const history::State& state) {
  return {{"rows", state.rows.changes()},
          {"outbox", queue_changes(state.outbox)},
          {"excluded_attempts", state.excluded_attempts.changes()},
          {"eligible", state.eligible.changes()},
          {"hidden", state.hidden.changes()},
          {"refused_edits", state.refused_edits.changes()}};
}

// Covers the same six collections as `changes`; one left out here would not be cleaned along with
// the rest.
void DocumentType<history::State>::clean(history::State& state) {
  state.rows.clean();
  state.outbox.clean();
  state.excluded_attempts.clean();
  state.eligible.clean();
  state.hidden.clean();
  state.refused_edits.clean();
}

// The names in this list have to match those that the catalogue's `changes` uses, `records` and
// `skipped`.
Collections DocumentType<history::Catalog>::collections() { return history::kCatalogCollections; }

}  // namespace account_sync::history_disk
