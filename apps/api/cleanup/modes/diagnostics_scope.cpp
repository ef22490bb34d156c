#include "apps/api/cleanup/modes/diagnostics_scope.h"

#include "apps/api/cleanup/interfaces/text_facts.h"

namespace cleanup::modes::diagnostics {
namespace {

thread_local std::shared_ptr<Shared> in_scope;

// Copies what the text client learnt into the record; an unset fact leaves the field alone.
void fold(const TextFacts& facts, Diagnostics& d) {
  if (facts.local_capacity_exhausted) d.local_capacity_exhausted = *facts.local_capacity_exhausted;
  if (facts.first_response_ms) d.first_response_ms = facts.first_response_ms;
  if (facts.response_complete_ms) d.response_complete_ms = facts.response_complete_ms;
  if (facts.input_tokens) d.input_tokens = facts.input_tokens;
  if (facts.output_tokens) d.output_tokens = facts.output_tokens;
  if (facts.thought_tokens) d.thought_tokens = facts.thought_tokens;
  if (facts.served_by) d.served_by = facts.served_by;
}

}  // namespace

// The text client records into a facts scope of its own (it knows nothing of modes); what it
// learnt is folded into the record when the scope ends, before `measure_into` takes its copy.
struct Scope::Facts {
  std::shared_ptr<SharedFacts> facts = std::make_shared<SharedFacts>();
  FactsScope scope{facts};
};

Scope::Scope(std::shared_ptr<Shared> record)
    : previous_(std::move(in_scope)), facts_(record ? std::make_unique<Facts>() : nullptr) {
  in_scope = std::move(record);
}

Scope::~Scope() {
  if (facts_) {
    const TextFacts learnt = facts_->facts->copy();
    if (!(learnt == TextFacts{})) in_scope->update([&](Diagnostics& d) { fold(learnt, d); });
    facts_.reset();
  }
  in_scope = std::move(previous_);
}

std::shared_ptr<Shared> current() { return in_scope; }

void update(const std::function<void(Diagnostics&)>& change) {
  if (auto record = in_scope) record->update(change);
}

std::uint64_t whole_ms(base::Clock::Duration d) {
  if (d.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

}  // namespace cleanup::modes::diagnostics
