// The outbox operations the history queues for an account (an upload of a catalogue record, a
// user's edit, a deletion) and the family of a transcript record. For the history's own use. Pure;
// any thread.
#pragma once

#include "apps/api/account_sync/history/state.h"
#include "apps/api/account_sync/sync/remote.h"
#include "apps/api/account_sync/wire/operation.h"
#include "apps/api/account_sync/wire/record.h"

namespace account_sync::history {

// The record's transcript, or nothing for settings, dictionary entries and deletion markers.
const history_wire::Transcript* transcript_of(const wire::Record& record);
// A derived transcript's original; any other record's own id.
base::Uuid family_root(const wire::Record& record);
// Whether the operation uploads a user's edit (an "edited" transcript).
bool uploads_edit(const wire::Operation& op);

// An operation bound to the account and the state's enrolment, from `device`, with a fresh id,
// writing `content` to `record_id` over `base_revision`.
wire::Operation operation(const sync::AccountRef& account, const State& state, const base::Uuid& device,
                          const base::Uuid& record_id, const base::Uuid& origin_device_id,
                          std::uint64_t base_revision, wire::Content content);
// The upload of a record as this device holds it: a new record in the cloud.
inline wire::Operation upload(const sync::AccountRef& account, const State& state, const base::Uuid& device,
                              const wire::Record& record) {
  return operation(account, state, device, record.id, record.origin_device_id, 0, record.content);
}

}  // namespace account_sync::history
