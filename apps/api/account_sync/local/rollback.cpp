// Undoing the last applied change from its rollback point, and dropping a pending import.
#include <algorithm>
#include <utility>

#include "apps/api/account_sync/local/service.h"
#include "base/result.h"

namespace account_sync::local {

namespace {

bool touched(const Snapshot& snapshot, wire::Category category) {
  return std::ranges::find(snapshot.touched, category) != snapshot.touched.end();
}

}  // namespace

Result<Receipt> Service::rollback(const base::Uuid& import_id, const base::Uuid& snapshot_id,
                                  std::uint64_t expected_local_revision) {
  auto held = lock();
  State state = TRY(read_state());
  // Must come before the snapshot check: a completed rollback has replaced the snapshot, so a
  // repeat of the same request would otherwise be answered with `invalid`.
  for (const auto& stored : state.receipts)
    if (stored.key == snapshot_id) return stored.receipt;
  if (!state.snapshot || state.snapshot->id != snapshot_id || state.snapshot->import_id != import_id)
    return receipt::NotApplied{import_id, NotApplied::invalid};
  // Refreshing can move the revision when the stores have changed, so the comparison with the
  // expected revision has to follow it.
  const portable::Local current_local = TRY(refresh(*held, state));
  if (state.local_revision != expected_local_revision)
    return receipt::NotApplied{import_id, NotApplied::stale_preview};

  const Snapshot point = *state.snapshot;
  const Image current{current_local, state.theme, state.shadow, state.origins};
  // Starts from the current data, so a category that was not touched passes through unaltered.
  Image target = current;
  if (touched(point, wire::Category::settings)) {
    target.local.settings = point.before.local.settings;
    // Only the choice of active mode returns, and only to a mode that still exists.
    if (target.local.modes && point.before.local.modes) {
      const std::string& active = point.before.local.modes->active;
      auto& modes = *target.local.modes;
      if (std::ranges::any_of(modes.profiles, [&](const auto& profile) { return profile.first == active; }))
        modes.active = active;
    }
    target.theme = point.before.theme;
    target.shadow = point.before.shadow;
  }
  if (touched(point, wire::Category::dictionary)) {
    target.local.vocabulary = point.before.local.vocabulary;
    target.origins = point.before.origins;
  }

  const base::Uuid next_point = base::Uuid::v4();
  const std::uint64_t revision = state.local_revision + 1;
  std::optional<portable::Theme> theme;
  // Reported only when a theme is in force afterwards and differs: dark to light gives light,
  // while dark to dark or to no theme gives nothing.
  if (target.theme && current.theme != target.theme) theme = target.theme;
  receipt::Applied answer{.import_id = import_id,
                          .local_revision = revision,
                          .rollback_snapshot_id = next_point,
                          .outcomes = {},
                          .theme = std::move(theme)};
  // The new snapshot holds the current image as its `before`, which makes the rollback itself
  // undoable. At revision 7, the change, its receipt and its snapshot all speak of revision 8.
  Change change{.key = snapshot_id,
                .before = current,
                .after = std::move(target),
                .snapshot = Snapshot{next_point, import_id, revision, point.touched, current},
                .receipt = answer};
  if (!commit(*held, state, change)) return receipt::NotApplied{import_id, NotApplied::storage_failed};
  return Receipt{std::move(answer)};
}

Result<void> Service::discard_preview(const base::Uuid& import_id) {
  auto held = lock();
  State state = TRY(read_state());
  // An unknown or already discarded import counts as success and writes nothing, so the call can
  // be repeated.
  if (!state.preview || state.preview->view.import_id != import_id) return {};
  state.preview.reset();
  return write_state(state);
}

}  // namespace account_sync::local
