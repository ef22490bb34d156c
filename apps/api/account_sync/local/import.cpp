// Imports: the preview of incoming records against the refreshed local data, kept as the pending
// import, and its apply as one journaled commit with a rollback point.
#include <algorithm>
#include <set>
#include <utility>

#include "apps/api/account_sync/local/service.h"
#include "apps/api/account_sync/portable/apply.h"
#include "apps/api/vocabulary/validate.h"
#include "base/result.h"

namespace account_sync::local {

namespace {

using base::sync::Gate;

bool has(const std::vector<wire::Category>& categories, wire::Category category) {
  return std::ranges::find(categories, category) != categories.end();
}

// The `value` member of an encoded setting; null when it has none.
json::Value value_of(const json::Value& encoded) {
  auto it = encoded.find("value");
  return it == encoded.end() ? json::Value(nullptr) : *it;
}

// A list is in sort_entries' order when no entry with an id is followed by one without, or by a
// smaller id.
template <class List>
bool sorted(const List& list) {
  // Starting at 1 lets empty and one-item lists pass. Ids [none, A, B] are in order, [A, none] and
  // [B, A] are not; two equal ids in a row pass, since only a smaller successor fails.
  for (std::size_t i = 1; i < list.size(); ++i) {
    const auto& previous = list[i - 1].id;
    const auto& next = list[i].id;
    if (previous && (!next || *next < *previous)) return false;
  }
  return true;
}

// Looser than the == that decides `unchanged`: whatever else an entry holds is left out here, so
// entries that differ only there still count as the same text.
bool same_texts(const wire::Entry& a, const wire::Entry& b) {
  return a.kind == b.kind && a.first == b.first && a.second == b.second;
}

// A refusal is a value, not an error: the caller gets a successful Result holding NotApplied,
// while a failed read or refresh travels as the Result's error.
receipt::NotApplied refused(const base::Uuid& import_id, NotApplied reason) { return {import_id, reason}; }

// The after theme, reported only when the change brought one the before image did not hold.
std::optional<portable::Theme> reported_theme(const std::optional<portable::Theme>& before,
                                              const std::optional<portable::Theme>& after) {
  // A theme that is absent afterwards also gives nullopt, so the receipt cannot tell "unchanged"
  // from "gone".
  if (after && before != after) return after;
  return std::nullopt;
}

// The key of an apply is its import id, which is how a repeated request finds the answer it got
// the first time.
std::optional<Receipt> stored_receipt(const State& state, const base::Uuid& key) {
  for (const auto& stored : state.receipts)
    if (stored.key == key) return stored.receipt;
  return std::nullopt;
}

}  // namespace

// The category is read on its own first because the record's decoder has to be told which kind of
// data to expect. An unknown category and a record that does not decode both end as nullopt.
std::optional<wire::ExportRecord> decode_export(const json::Value& value) {
  auto category_text = value.find("category");
  if (!value.is_object() || category_text == value.end() || !category_text->is_string()) return std::nullopt;
  auto category = wire::parse_category(category_text->get_ref<const std::string&>());
  if (!category) return std::nullopt;
  auto record = wire::ExportRecord::decode(value, *category);
  if (!record) return std::nullopt;
  return std::move(*record);
}

// Works on the refreshed state and data it is given and stores nothing itself. Each setting's id
// lands in apply_ids or preserve_ids, and each entry's id in apply_ids or conflict_ids.
Preview Service::compute(const State& state, const portable::Local& local,
                         const std::vector<wire::ExportRecord>& records, const std::vector<wire::Category>& categories,
                         Mode mode, Disposition disposition, const base::Uuid& export_id) const {
  Preview out;
  out.import_id = base::Uuid::v4();
  out.export_id = export_id;
  out.mode = mode;
  out.categories = categories;
  out.disposition = disposition;
  // The apply compares this with the revision it finds after its own refresh, and refuses the
  // import when the two differ.
  out.expected_local_revision = state.local_revision;

  // Settings: the outcome of each from a trial run whose data is dropped.
  std::vector<wire::Setting> incoming_settings;
  for (const auto& record : records)
    if (const auto* setting = std::get_if<wire::Setting>(&record.data.value)) incoming_settings.push_back(*setting);
  const portable::Applied trial =
      portable::apply_settings(local, state.theme, state.shadow, incoming_settings, *capabilities_);
  const portable::Projection current = portable::project(local, state.theme, state.shadow);
  for (const auto& setting : incoming_settings) {
    // The id is derived from the key rather than taken from the record, so it matches the ids
    // under which the projection holds the local settings.
    const base::Uuid id = wire::setting_id(setting.key);
    auto found = trial.outcomes.find(setting.key);
    // A setting the trial gave no outcome for is treated as unchanged, which puts its id in
    // apply_ids.
    const portable::Outcome outcome =
        found == trial.outcomes.end() ? portable::Outcome{portable::Outcome::Kind::unchanged, std::nullopt} : found->second;
    (outcome.kind == portable::Outcome::Kind::preserved ? out.preserve_ids : out.apply_ids).push_back(id);
    const json::Value incoming = setting.encode();
    auto held = current.find(id);
    std::optional<json::Value> local_encoded;
    if (held != current.end()) local_encoded = held->second.encode();
    // An incoming setting equal to the projected local one gets no row, but its id has already
    // been listed above.
    if (local_encoded && *local_encoded == incoming) continue;
    std::optional<json::Value> current_value;
    if (local_encoded) {
      // A local value of null is shown the same way as a setting that is not held: `current` stays
      // empty.
      json::Value value = value_of(*local_encoded);
      if (!value.is_null()) current_value = std::move(value);
    }
    out.settings.push_back(SettingChange{id, setting.key, std::move(current_value), value_of(incoming), outcome.encode()});
  }

  // Dictionary: the local entries by id (in UUID order, which `removed` follows).
  const auto local_entries = portable::entries(local.vocabulary);
  // Entries without an id are left out, so they can neither match an incoming record nor be listed
  // as removed.
  std::map<base::Uuid, wire::Entry> by_id;
  for (const auto& [id, entry] : local_entries)
    if (id) by_id.insert_or_assign(*id, entry);
  std::set<base::Uuid> incoming_ids;
  for (const auto& record : records) incoming_ids.insert(record.id);
  for (const auto& record : records) {
    const auto* entry = std::get_if<wire::Entry>(&record.data.value);
    if (entry == nullptr) continue;
    auto held = by_id.find(record.id);
    if (held == by_id.end()) {
      // A duplicate under another id is shown as such; the apply still adds it.
      if (std::ranges::any_of(by_id, [&](const auto& local_entry) { return same_texts(local_entry.second, *entry); }))
        ++out.dictionary.overlapping;
      out.dictionary.added.push_back(EntryView{record.id, entry->encode()});
      out.apply_ids.push_back(record.id);
    } else if (held->second == *entry) {
      ++out.dictionary.unchanged;
      // An unchanged entry is still applied: its text stays the same, but the apply records the
      // exporting device as its origin.
      out.apply_ids.push_back(record.id);
    } else {
      out.dictionary.conflicts.push_back(EntryConflict{record.id, held->second.encode(), entry->encode()});
      // A conflicting id goes into neither of the other lists; the apply demands a choice for it.
      out.conflict_ids.push_back(record.id);
    }
  }
  // With settings alone no incoming entry was kept, so without this check replace_selected would
  // list the whole local dictionary as removed.
  if (has(categories, wire::Category::dictionary)) {
    if (mode == Mode::replace_selected)
      for (const auto& [id, entry] : by_id)
        if (!incoming_ids.contains(id)) out.dictionary.removed.push_back(EntryView{id, entry.encode()});
    const auto& doc = local.vocabulary;
    // The apply sorts the lists after writing, so a list out of order now will move. An added or
    // removed entry counts as a reordering even if the others keep their relative order.
    out.dictionary.reordered = !out.dictionary.added.empty() || !out.dictionary.removed.empty() ||
                               !sorted(doc.hints) || !sorted(doc.corrections) || !sorted(doc.snippets);
  }
  return out;
}

Result<Preview> Service::preview(const std::vector<wire::ExportRecord>& records,
                                 const std::vector<wire::Category>& categories, Mode mode, Disposition disposition,
                                 const base::Uuid& export_id, const Source& source) {
  std::vector<wire::Category> chosen;
  // Walking a fixed list gives one order and drops repeats: {dictionary, settings, dictionary}
  // becomes {settings, dictionary}. A category that is not in the list is ignored, so transcripts
  // alone leaves nothing chosen.
  for (auto category : {wire::Category::settings, wire::Category::dictionary})
    if (has(categories, category)) chosen.push_back(category);
  if (chosen.empty()) return std::unexpected(invalid(std::string(kChooseCategories)));

  // Taken only after the categories are accepted, and held to the end so that the read, the
  // refresh and the write belong together.
  auto held = lock();
  State state = TRY(read_state());
  // Must come before compute: the refresh can move the local revision, and the preview has to
  // carry the revision of the data it shows.
  const portable::Local local = TRY(refresh(*held, state));
  std::vector<wire::ExportRecord> kept_records;
  for (const auto& record : records)
    if (has(chosen, record.data.category())) kept_records.push_back(record);

  Preview view = compute(state, local, kept_records, chosen, mode, disposition, export_id);
  Pending pending{view, source, {}};
  for (const auto& record : kept_records) pending.records.push_back(record.encode());
  // There is one pending import at a time. A new preview replaces the previous one, whose id is
  // then answered as stale.
  state.preview = std::move(pending);
  TRY(write_state(state));
  return view;
}

// Looks only at the stored state, without a refresh, so a source can be returned for an import
// that an apply would already find stale.
Result<std::optional<Source>> Service::pending_source(const base::Uuid& import_id) {
  auto held = lock();
  const State state = TRY(read_state());
  if (state.preview && state.preview->view.import_id == import_id) return std::optional<Source>(state.preview->source);
  return std::optional<Source>{};
}

// Checks run from the cheapest answer to the final write: a stored receipt, the pending id, the
// revision, the choices, then the resulting document. A refusal at any of them comes before the
// commit.
Result<Receipt> Service::apply(const base::Uuid& import_id, const std::map<base::Uuid, Choice>& choices) {
  auto held = lock();
  State state = TRY(read_state());
  // Has to precede the pending check, because a successful apply clears the preview and a repeat
  // would otherwise look stale. The choices of a repeated request are not looked at.
  if (auto replay = stored_receipt(state, import_id)) return *replay;
  if (!state.preview || state.preview->view.import_id != import_id)
    return refused(import_id, NotApplied::stale_preview);
  const portable::Local before = TRY(refresh(*held, state));
  // A copy, so that `view` does not refer into the state whose preview is reset before the commit.
  const Pending pending = *state.preview;
  const Preview& view = pending.view;
  if (state.local_revision != view.expected_local_revision) return refused(import_id, NotApplied::stale_preview);
  for (const auto& id : view.conflict_ids)
    if (!choices.contains(id)) return refused(import_id, NotApplied::conflict);

  std::vector<wire::ExportRecord> records;
  for (const auto& value : pending.records) {
    auto record = decode_export(value);
    if (!record) continue;
    auto choice = choices.find(record->id);
    // A local choice drops the record even when it had no conflict. In replace mode the local
    // entry still stays, since `removed` holds only ids the import lacks.
    if (choice != choices.end() && choice->second == Choice::local) continue;
    records.push_back(std::move(*record));
  }

  std::vector<wire::Setting> settings;
  for (const auto& record : records)
    if (const auto* setting = std::get_if<wire::Setting>(&record.data.value)) settings.push_back(*setting);
  portable::Applied applied = portable::apply_settings(before, state.theme, state.shadow, settings, *capabilities_);

  // Edited as a copy because the before image below still needs the origins as they were.
  Origins origins = state.origins;
  if (has(view.categories, wire::Category::dictionary)) {
    auto& doc = applied.local.vocabulary;
    for (const auto& removed : view.dictionary.removed) portable::remove_entry(doc, removed.id);
    for (const auto& record : records)
      if (const auto* entry = std::get_if<wire::Entry>(&record.data.value)) {
        // Written by id: a conflicting entry is replaced in place, while an entry with the same
        // text under another id becomes a second one.
        portable::upsert_entry(doc, record.id, *entry);
        origins.insert_or_assign(record.id, record.origin_device_id);
      }
    portable::sort_entries(doc);
    // The limits apply to the merged document, not to the records alone, so this can be judged
    // only after the removals and additions.
    if (!vocabulary::validate_document(doc)) return refused(import_id, NotApplied::invalid);
  }
  for (const auto& record : records)
    if (std::holds_alternative<wire::Setting>(record.data.value))
      origins.insert_or_assign(record.id, record.origin_device_id);

  Image before_image{before, state.theme, state.shadow, state.origins};
  Image after_image{std::move(applied.local), applied.theme, std::move(applied.shadow), std::move(origins)};
  const base::Uuid snapshot_id = base::Uuid::v4();
  const std::uint64_t revision = state.local_revision + 1;
  receipt::Applied answer{.import_id = import_id,
                          .local_revision = revision,
                          .rollback_snapshot_id = snapshot_id,
                          .outcomes = {},
                          .theme = reported_theme(before_image.theme, after_image.theme)};
  for (const auto& [key, outcome] : applied.outcomes) answer.outcomes.emplace(key, outcome.encode());
  // Members are initialized in the order written, so `.before` copies before_image first and the
  // snapshot may then take it by move.
  Change change{.key = import_id,
                .before = before_image,
                .after = std::move(after_image),
                .snapshot = Snapshot{snapshot_id, import_id, revision, view.categories, std::move(before_image)},
                .receipt = answer};
  // The commit builds the new state from this copy: the applied import is no longer pending. On a
  // failure nothing of it is written.
  state.preview.reset();
  // A failed commit becomes a receipt too. The stored state still holds the pending import, so the
  // same id can be applied again.
  auto committed = commit(*held, state, change);
  if (!committed) return refused(import_id, NotApplied::storage_failed);
  return *committed;
}

}  // namespace account_sync::local
