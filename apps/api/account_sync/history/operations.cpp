/*
 * Finds the transcript and family of a wire record and builds the operations that go into an
 * account's outbox. Each operation copies the epoch, generation and enrolment id from the state it
 * is given, so it stays bound to that enrolment even if the state changes while it is queued.
 */
#include "apps/api/account_sync/history/operations.h"

namespace account_sync::history {

const history_wire::Transcript* transcript_of(const wire::Record& record) {
  if (!record.content) return nullptr;
  return std::get_if<history_wire::Transcript>(&record.content->value);
}

// One hop is enough: a derived record names its original directly, even when its parent is itself
// derived.
base::Uuid family_root(const wire::Record& record) {
  const auto* transcript = transcript_of(record);
  if (transcript != nullptr && transcript->derived() != nullptr) return transcript->derived()->original_record_id;
  return record.id;
}

bool uploads_edit(const wire::Operation& op) {
  const auto* transcript = op.content ? std::get_if<history_wire::Transcript>(&op.content->value) : nullptr;
  return transcript != nullptr && transcript->kind() == "edited";
}

wire::Operation operation(const sync::AccountRef& account, const State& state, const base::Uuid& device,
                          const base::Uuid& record_id, const base::Uuid& origin_device_id,
                          std::uint64_t base_revision, wire::Content content) {
  wire::Operation op;
  op.uid = account.uid;
  op.account_epoch = state.epoch;
  op.consent_generation = state.generation;
  op.history_enrollment_id = state.enrollment;
  op.category = wire::Category::transcripts;
  op.operation_id = base::Uuid::v4();
  op.device_id = device;
  op.record_id = record_id;
  op.origin_device_id = origin_device_id;
  op.base_revision = base_revision;
  op.content = std::move(content);
  return op;
}

}  // namespace account_sync::history
