/*
 * Tracks the current record per thread: a scope saves the outer record, installs its own and
 * restores the outer one on destruction, so nested scopes must end in reverse order on the thread
 * that opened them.
 */
#include "apps/api/cleanup/interfaces/text_facts.h"

namespace cleanup {
namespace {
thread_local std::shared_ptr<SharedFacts> current;
}  // namespace

FactsScope::FactsScope(std::shared_ptr<SharedFacts> record) : previous_(std::move(current)) {
  current = std::move(record);
}

FactsScope::~FactsScope() { current = std::move(previous_); }

void note_facts(const std::function<void(TextFacts&)>& change) {
  if (current) current->update(change);
}

}  // namespace cleanup
