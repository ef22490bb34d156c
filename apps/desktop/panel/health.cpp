#include "apps/desktop/panel/health.h"

namespace shell::panel_health {

bool Health::visibility(Duration now, bool wanted_now) {
  if (last_pass_at && now - *last_pass_at > kInterruptedGap) {
    pending_nonce.reset();
    unanswered = Duration::zero();
  }
  if (wanted && pending_nonce && since && now > *since) unanswered += now - *since;
  since = now;
  const bool changed = wanted != wanted_now;
  wanted = wanted_now;
  if (!wanted) pending_nonce.reset();
  return changed;
}

Pass Health::pass(Duration now, bool wanted_now) {
  visibility(now, wanted_now);
  last_pass_at = now;
  if (!wanted) return {};
  if (unanswered < kUnansweredLimit) {
    if (!pending_nonce) pending_nonce = ++last_nonce;
    return {Step::challenge, *pending_nonce};
  }
  if (escalations != UINT32_MAX) ++escalations;
  pending_nonce.reset();
  unanswered = Duration::zero();
  return {escalations == 1 ? Step::reload : Step::destroy, 0};
}

void Health::acknowledge(std::uint64_t nonce) {
  if (pending_nonce != nonce) return;
  pending_nonce.reset();
  escalations = 0;
  unanswered = Duration::zero();
}

}  // namespace shell::panel_health
